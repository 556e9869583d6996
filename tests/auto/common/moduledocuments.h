#pragma once
// Designer documents of the module families written from their layout, for
// the tests of the block plug-ins and windows that read them: a Qt data
// stream holding one byte array, a version-2 toolkit chunk stream, records
// of several fields as chunks holding a nested chunk stream.
//
//   dry contacts ("tvp"): 0 address, 1 rows, 4 bounce, 5 mode, 6 pins,
//     7 double press, 8 long press, 9 long long press; one 2 per group
//     record {1 has pins, 2 group, 7 mask, 4 type index, 5 name, 6 comment}
//   relays ("rep"): 0 address, 1 rows; one 2 per relay {2 index, 3 groups
//     (16 bits), 4 type, 5 name, 6 comment}; then one 3 per group {1 index,
//     2 name, 3 comment, 4 used}
//
// Chunks may be left out or added (extra, without, inserted) to make
// documents no window writes.

#include <kel/chunkstream.h>

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>

namespace ModuleDocuments {

// Extra chunks: (number, value) written as they stand.
using Extra = QList<QPair<quint32, QVariant>>;

inline void addValue(ChunkStream &s, quint32 id, const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::Bool:
        s.add(id, v.toBool());
        break;
    case QMetaType::Int:
        s.add(id, v.toInt());
        break;
    case QMetaType::Double:
        s.add(id, v.toDouble());
        break;
    case QMetaType::QString:
        s.add(id, v.toString());
        break;
    case QMetaType::UShort:
        s.add(id, quint16(v.toUInt()));
        break;
    default:
        s.add(id, v.toByteArray());
        break;
    }
}

inline QByteArray file(const ChunkStream &record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << record.data();
    return bytes;
}

inline void nested(ChunkStream &outer, quint32 id, const ChunkStream &inner)
{
    outer.add(id, inner.data());
}

struct TavikGroup
{
    int number = 0;
    QString name;
    int typeIndex = 0;  // 0 switch, 1 button
    QByteArray mask;    // pins; has pins when not all zero
    QString comment;
};

inline QByteArray tavik(const QList<TavikGroup> &groups, const Extra &before = {}, int rows = 32)
{
    ChunkStream s;
    s.add(0u, 5);
    s.add(1u, rows);
    for (const auto &e : before)
        addValue(s, e.first, e.second);
    for (const TavikGroup &g : groups) {
        ChunkStream r;
        r.add(1u, g.mask.count('\0') != g.mask.size());
        r.add(2u, g.number);
        r.add(7u, g.mask);
        r.add(4u, g.typeIndex);
        r.add(5u, g.name);
        r.add(6u, g.comment);
        nested(s, 2, r);
    }
    return file(s);
}

struct Relay
{
    int index = 0;
    QString name;
    int type = 1;  // 0 none, 1 normal, 2 inverse
    quint16 groups = 0;
    QString comment;
};

struct RelayGroup
{
    int index = 0;
    QString name;
    bool used = true;
    QString comment;
};

inline QByteArray relays(const QList<Relay> &relays, const QList<RelayGroup> &groups, int rows = -1)
{
    ChunkStream s;
    s.add(0u, 5);
    s.add(1u, rows < 0 ? relays.size() : rows);
    for (const Relay &r : relays) {
        ChunkStream c;
        c.add(2u, r.index);
        c.add(3u, r.groups);
        c.add(4u, r.type);
        c.add(5u, r.name);
        c.add(6u, r.comment);
        nested(s, 2, c);
    }
    for (const RelayGroup &g : groups) {
        ChunkStream c;
        c.add(1u, g.index);
        c.add(2u, g.name);
        c.add(3u, g.comment);
        c.add(4u, g.used);
        nested(s, 3, c);
    }
    return file(s);
}

// The relays and groups of the usual example: relay 0 lamp (normal, groups
// 0 and 2), relay 1 pump (inverse, group 0), relay 2 spare (no type);
// groups 0 all and 2 hall, both used.
inline QByteArray lampPumpSpare()
{
    return relays({{0, QStringLiteral("lamp"), 1, 0x0005, QStringLiteral("hall light")},
                   {1, QStringLiteral("pump"), 2, 0x0001, QString()},
                   {2, QStringLiteral("spare"), 0, 0x0000, QString()}},
                  {{0, QStringLiteral("all"), true, QStringLiteral("everything")},
                   {2, QStringLiteral("hall"), true, QString()}});
}

// The record of a document file; an empty record when the file holds none.
inline ChunkStream record(const QByteArray &file)
{
    QDataStream in(file);
    QByteArray bytes;
    in >> bytes;
    ChunkStream s;
    s.setSource(in.status() == QDataStream::Ok ? bytes : QByteArray());
    return s;
}

// The document without its chunks of number id, as an older writer made
// it.
inline QByteArray without(const QByteArray &document, quint32 id)
{
    ChunkStream out;
    const ChunkStream in = record(document);
    for (const ChunkStream::Chunk &c : in.chunks())
        if (c.id != id)
            out.addRaw(c.id, c.payload);
    return file(out);
}

// The document with a chunk added before its chunk at index, as a later
// writer might make it.
inline QByteArray inserted(const QByteArray &document, int index, quint32 id, const QByteArray &payload)
{
    ChunkStream out;
    const ChunkStream in = record(document);
    const QVector<ChunkStream::Chunk> chunks = in.chunks();
    for (int i = 0; i < chunks.size(); ++i) {
        if (i == index)
            out.addRaw(id, payload);
        out.addRaw(chunks.at(i).id, chunks.at(i).payload);
    }
    return file(out);
}

}  // namespace ModuleDocuments

Q_DECLARE_METATYPE(ModuleDocuments::TavikGroup)
Q_DECLARE_METATYPE(ModuleDocuments::Relay)
Q_DECLARE_METATYPE(ModuleDocuments::RelayGroup)
