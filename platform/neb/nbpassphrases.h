#pragma once
// The pass phrases from which the suite's keys are derived: the project
// package, the TCP packet stream, the discovery channel and the panel's form
// cache. They are settings with the historical values as defaults, read from
// one owner-only file, so an installation can replace the well-known defaults.
// Every program that packs or unpacks a package, and every peer on a
// network, must use the same values, or nothing decrypts.
//
// File: $TQL_KEYS_FILE, else <per-user configuration location>/TQL/keys.conf.
// Lines "key = value"; blank lines and lines starting with '#' or ';' are
// ignored; the value runs to the end of the line, trimmed. Keys:
//     package_phrase    default "QXW_packfile"
//     stream_phrase     default "GUL_zvy"
//     discovery_phrase  default "VOX_brdkq"
//     cache_phrase      default "JOX_tibbu"
// A file that group or others may read or write is still used, with a
// warning. No value is ever logged.

#include <QHash>
#include <QString>
#include <QStringList>
#include <neb/neb_export.h>

class NEB_EXPORT NBPassPhrases
{
public:
    // The phrases of this process, loaded from filePath() on first use.
    static const NBPassPhrases &instance();
    // The phrases from a given file (defaults where it has none).
    explicit NBPassPhrases(const QString &file);

    static QString filePath();
    static QStringList keys();
    static QString defaultValue(const QString &key);

    QString packagePhrase() const { return value(QStringLiteral("package_phrase")); }
    QString streamPhrase() const { return value(QStringLiteral("stream_phrase")); }
    QString discoveryPhrase() const { return value(QStringLiteral("discovery_phrase")); }
    QString cachePhrase() const { return value(QStringLiteral("cache_phrase")); }
    QString value(const QString &key) const;

    // Keys for which the built-in default is in effect.
    QStringList defaultedKeys() const;

private:
    QHash<QString, QString> m_values;
};
