/*
 * Loads and saves a project's variables and works out how long the history of each is kept. Both
 * loaders finish a variable with parseStore, so the keep text decides and the millisecond number
 * is derived from it. The binary form passes through the stream operators at the end, one chunk
 * record per variable, while the text form passes through QNBConfig and splitVar. Code that
 * changes storeText itself has to call parseStore afterwards.
 */
#include "tqlscriptvariable.h"

#include "tqlrecord_p.h"
#include <kel/chunkstream.h>
#include <kel/qnbconfig.h>

#include <QDebug>
#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <limits>
#include <neb/nbsavefile.h>

namespace {

double unitMs(QChar unit)
{
    // Case matters: "5 m" is five minutes, "5 M" is 150 days.
    switch (unit.unicode()) {
    case 's':
        return 1000.0;
    case 'm':
        return 60000.0;
    case 'h':
        return 3600000.0;
    case 'd':
        return 86400000.0;
    case 'M':
        return 2592000000.0;  // 30 days
    case 'y':
        return 31104000000.0;  // 12 months of 30 days
    default:
        return 1.0;
    }
}

}  // namespace

namespace TQL {

void ScriptVariable::parseStore()
{
    storeMs = 0;
    if (storeText == QLatin1String("inf"))
        return;
    const QStringList parts = storeText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Set before the shape check, so empty text or "2d" without the space ends as 1 ms and not as
    // 0, which would keep the history for ever.
    storeMs = 1;
    if (parts.size() != 2)
        return;
    bool ok = false;
    double count = parts.at(0).toDouble(&ok);
    if (!ok)
        count = 0;
    // "2 d" gives 2 * 86400000 = 172800000, and fractions work too: "1.5 h" gives 5400000. Only
    // the first character of the unit is read, so "2 days" equals "2 d"; SkipEmptyParts guarantees
    // that this character exists.
    const double ms = count * unitMs(parts.at(1).at(0));
    // A negative keep time has no meaning: like a count that is not a number
    // it gives 0 (for ever). Converting it, or an overflowing product, to the
    // unsigned field unchecked would be undefined behaviour.
    if (!(ms >= 0) || std::isnan(ms))
        storeMs = 0;
    else if (ms >= 18446744073709551615.0)
        storeMs = std::numeric_limits<quint64>::max();
    else
        storeMs = quint64(ms);
}

bool ScriptVariable::operator==(const ScriptVariable &o) const
{
    // The id takes part, so a variable fresh from a file (id -1) differs from the same one
    // numbered by the database.
    return id == o.id && name == o.name && storeText == o.storeText && description == o.description
           && displayName == o.displayName && storeMs == o.storeMs;
}

QList<ScriptVariable> ScriptVariable::loadFromFile(const QString &path, qint32 version)
{
    QList<ScriptVariable> list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    QDataStream in(&file);
    TQLRecord::prepare(in);
    qint32 fileVersion = 0;
    in >> fileVersion;
    if (in.status() != QDataStream::Ok || fileVersion != version)
        return list;
    quint32 count = 0;
    in >> count;
    // The status test also ends the loop early when a damaged count promises more records than the
    // file holds.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        ScriptVariable v;
        in >> v;
        if (in.status() != QDataStream::Ok)
            break;
        v.parseStore();
        list.append(v);
    }
    // All or nothing: if the third of five records breaks the stream, the two already read are
    // dropped as well.
    if (in.status() != QDataStream::Ok) {
        qWarning().noquote() << "[ScriptVariable::loadFromFile] Damaged variables file" << path;
        list.clear();
    }
    return list;
}

bool ScriptVariable::saveToFile(const QString &path, const QList<ScriptVariable> &variables, qint32 version)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[ScriptVariable::saveToFile] Can`t open" << path;
        return false;
    }
    QDataStream out(&file);
    TQLRecord::prepare(out);
    out << version << quint32(variables.size());
    for (const ScriptVariable &v : variables)
        out << v;
    // The status is tested first, so a failed write never reaches the commit; an uncommitted
    // QSaveFile discards its temporary file and the old one stays.
    if (out.status() != QDataStream::Ok || !NBSaveFile::commit(file)) {
        qWarning().noquote() << "[ScriptVariable::saveToFile] Can`t write" << path;
        return false;
    }
    return true;
}

bool ScriptVariable::isTextForm(const QByteArray &bytes)
{
    return !bytes.isEmpty() && (bytes.at(0) == '\n' || bytes.at(0) == '\r');
}

QPair<QString, QString> ScriptVariable::splitVar(const QString &value)
{
    const int open = value.indexOf(QLatin1Char('{'));
    if (open < 0 || !value.contains(QLatin1Char('}')))
        return qMakePair(value, QStringLiteral("inf"));
    const int close = value.lastIndexOf(QLatin1Char('}'));
    // "Boiler{2 d}" has its braces at 6 and 10, so three characters from 7 give "2 d". When the
    // last "}" stands before the "{", everything after the "{" is taken.
    QString store = close > open ? value.mid(open + 1, close - open - 1) : value.mid(open + 1);
    if (store.isEmpty())
        store = QStringLiteral("inf");
    return qMakePair(value.left(open), store);
}

QList<ScriptVariable> ScriptVariable::loadFromText(const QByteArray &bytes)
{
    QList<ScriptVariable> list;
    if (!isTextForm(bytes))
        return list;
    QNBConfig config;
    config.parse(QString::fromUtf8(bytes));
    const QList<QNBConfig::Entry> leaves = config.root().leaves();
    for (const QNBConfig::Entry &entry : leaves) {
        const QPair<QString, QString> parts = splitVar(entry.value());
        ScriptVariable v;
        v.name = entry.name();
        v.description = parts.first;
        v.storeText = parts.second;
        v.parseStore();
        list.append(v);
    }
    return list;
}

}  // namespace TQL

QDataStream &operator<<(QDataStream &out, const TQL::ScriptVariable &v)
{
    ChunkStream cs;
    cs.add(1, v.name).add(2, v.storeText).add(3, v.description).add(4, v.storeMs).add(5, v.displayName);
    return out << cs;
}

QDataStream &operator>>(QDataStream &in, TQL::ScriptVariable &v)
{
    v = TQL::ScriptVariable();
    ChunkStream cs;
    in >> cs;
    // A missing or undecodable chunk leaves its field at the default without failing the stream,
    // and unknown ids are skipped.
    for (const ChunkStream::Chunk &c : cs.chunks()) {
        switch (c.id) {
        case 1:
            TQLRecord::decode(c.payload, v.name);
            break;
        case 2:
            TQLRecord::decode(c.payload, v.storeText);
            break;
        case 3:
            TQLRecord::decode(c.payload, v.description);
            break;
        case 4:
            TQLRecord::decode(c.payload, v.storeMs);
            break;
        case 5:
            TQLRecord::decode(c.payload, v.displayName);
            break;
        default:
            break;
        }
    }
    return in;
}
