/*
 * Lays the values of one key file over a built-in table of defaults. The constructor parses the
 * file line by line and stores only known keys with a non-empty value; value() falls back on the
 * table for the others, so a missing or partly unusable file still leaves each known key with a
 * phrase. instance() does this once per process and warns about the keys left on their defaults.
 */
#include "nbpassphrases.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

struct Default
{
    const char *key;
    const char *value;
};

// This table also decides which keys exist: the constructor rejects a file entry whose name is not
// listed here.
constexpr Default kDefaults[] = {
    {"package_phrase", "QXW_packfile"},
    {"stream_phrase", "GUL_zvy"},
    {"discovery_phrase", "VOX_brdkq"},
    {"cache_phrase", "JOX_tibbu"},
};

// Far more than any keys file needs; a path pointed at something else
// (a device, a huge file) is not read whole.
constexpr qint64 kMaxFileSize = 64 * 1024;

}  // namespace

QStringList NBPassPhrases::keys()
{
    QStringList out;
    for (const auto &d : kDefaults)
        out << QLatin1String(d.key);
    return out;
}

QString NBPassPhrases::defaultValue(const QString &key)
{
    for (const auto &d : kDefaults) {
        if (key == QLatin1String(d.key))
            return QLatin1String(d.value);
    }
    // A null string marks an unknown key; the constructor tests for it with isNull().
    return QString();
}

QString NBPassPhrases::filePath()
{
    const QString env = qEnvironmentVariable("TQL_KEYS_FILE");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/TQL/keys.conf");
}

const NBPassPhrases &NBPassPhrases::instance()
{
    // Initialised once, even when several threads get here first. A file changed later takes
    // effect in the next process.
    static const NBPassPhrases phrases = [] {
        NBPassPhrases p(filePath());
        const QStringList defaulted = p.defaultedKeys();
        if (!defaulted.isEmpty())
            qWarning("[NBPassPhrases::instance] built-in defaults in use for %s: they are the same in "
                     "every installation; set them in %s",
                     qPrintable(defaulted.join(QLatin1String(", "))), qPrintable(filePath()));
        return p;
    }();
    return phrases;
}

NBPassPhrases::NBPassPhrases(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return;  // no file: defaults

    struct stat st
    {};
    // Asked of the open handle, so the mode belongs to the very file being read. 0640 warns
    // because group bit 040 is set; 0600 does not.
    if (::fstat(f.handle(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
        qWarning("[NBPassPhrases::NBPassPhrases] %s is open to group or others (mode %o); "
                 "restrict it to its owner (chmod 600)",
                 qPrintable(file), unsigned(st.st_mode & 0777));

    // The one extra byte tells a full file from an oversized one: 65536 bytes pass, 65537 are
    // refused.
    const QByteArray content = f.read(kMaxFileSize + 1);
    if (content.size() > kMaxFileSize) {
        qWarning("[NBPassPhrases::NBPassPhrases] %s is larger than %lld bytes; ignored", qPrintable(file),
                 kMaxFileSize);
        return;
    }
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        // The first '=' separates, so a value may contain more of them: "k = a=b" gives "a=b".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            qWarning("[NBPassPhrases::NBPassPhrases] %s line %d is not \"key = value\"; ignored",
                     qPrintable(file), i + 1);
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (defaultValue(key).isNull()) {
            qWarning("[NBPassPhrases::NBPassPhrases] %s line %d: unknown key %s; ignored", qPrintable(file),
                     i + 1, qPrintable(key));
            continue;
        }
        if (value.isEmpty()) {
            qWarning("[NBPassPhrases::NBPassPhrases] %s line %d: %s is empty; the default stays",
                     qPrintable(file), i + 1, qPrintable(key));
            continue;
        }
        // When a key is repeated, the last usable line wins.
        m_values.insert(key, value);
    }
}

QString NBPassPhrases::value(const QString &key) const
{
    return m_values.value(key, defaultValue(key));
}

QStringList NBPassPhrases::defaultedKeys() const
{
    QStringList out;
    for (const QString &key : keys()) {
        // Presence in the file counts, not the text: a key set there to the default's own value is
        // not reported.
        if (!m_values.contains(key))
            out << key;
    }
    return out;
}
