/*
 * Stores the object tree with the project and plug-in properties as one chunk record behind a
 * version word. load and save handle the file and the version, and the stream operators below
 * handle the record. A chunk that fails to decode is reported through the stream status, which
 * load checks before it accepts anything.
 */
#include "tqlserverdata.h"

#include "tqlrecord_p.h"
#include <kel/chunkstream.h>

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <neb/nbsavefile.h>

namespace TQL {

// The record is cleared before the file is opened, resourceDir included. As the file does not
// carry that field, it has to be set again after each load.
bool ServerData::load(const QString &path)
{
    *this = ServerData();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[ServerData::load] Can`t open" << path;
        return false;
    }
    QDataStream in(&file);
    TQLRecord::prepare(in);
    qint32 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok || version != FileVersion) {
        qWarning().noquote() << "[ServerData::load] Unknown version" << version << "of" << path;
        return false;
    }
    // Read into a local record, so a half-decoded tree never reaches this object.
    ServerData read;
    in >> read;
    if (in.status() != QDataStream::Ok) {
        // A tree with holes would number and address the wrong devices.
        qWarning().noquote() << "[ServerData::load] Damaged file" << path;
        return false;
    }
    *this = read;
    return true;
}

bool ServerData::save(const QString &path, qint32 version) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[ServerData::save] Can`t open" << path;
        return false;
    }
    QDataStream out(&file);
    TQLRecord::prepare(out);
    // Any version can be written, but load accepts FileVersion only.
    out << version << *this;
    if (out.status() != QDataStream::Ok || !NBSaveFile::commit(file)) {
        qWarning().noquote() << "[ServerData::save] Can`t write" << path;
        return false;
    }
    return true;
}

}  // namespace TQL

QDataStream &operator<<(QDataStream &out, const TQL::ServerData &data)
{
    ChunkStream cs;
    {
        QByteArray root;
        QDataStream s(&root, QIODevice::WriteOnly);
        TQLRecord::prepare(s);
        s << data.root;
        cs.addRaw(1, root);
    }
    cs.add(2, data.projectProperties);
    cs.add(3, data.pluginProperties);
    return out << cs;
}

QDataStream &operator>>(QDataStream &in, TQL::ServerData &data)
{
    data = TQL::ServerData();
    ChunkStream cs;
    in >> cs;
    // Collects failures while the remaining chunks are still decoded; the stream is marked corrupt
    // once, at the end.
    bool ok = true;
    for (const ChunkStream::Chunk &c : cs.chunks()) {
        switch (c.id) {
        case 1:
            ok &= TQLRecord::decode(c.payload, data.root);
            break;
        case 2:
            ok &= TQLRecord::decode(c.payload, data.projectProperties);
            break;
        case 3: {
            // Qt's map reader would keep a repeated id twice; one storage per
            // plug-in is what every user of the map expects.
            QDataStream s(c.payload);
            TQLRecord::prepare(s);
            quint32 count = 0;
            s >> count;
            // Reads the layout of Qt's map, a count and then key and value pairs, but insert lets
            // a later entry replace an earlier one: with id 7 stored twice, the second storage
            // remains.
            for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
                quint32 id = 0;
                PropertyStorage storage;
                s >> id >> storage;
                if (s.status() == QDataStream::Ok)
                    data.pluginProperties.insert(id, storage);
            }
            if (s.status() != QDataStream::Ok) {
                data.pluginProperties.clear();
                ok = false;
            }
            break;
        }
        default:
            break;
        }
    }
    if (!ok && in.status() == QDataStream::Ok)
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}
