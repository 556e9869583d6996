#pragma once
// The column forms of device databases of the old layout, as the
// conversion reads them (database_storage_v0.cpp). Blobs are Qt data
// streams of version 19 (Qt 5.15) of the toolkit's forms: a property list
// (QList<PropertyStorage::Property>), the per-pin lists
// (QMap<QString, PropertyStorage>) and the object template (TQL::Object).
// The earlier generation's packet list is a data stream of the running
// Qt's default version: a 32-bit count, then one ChunkStream record per
// packet (1 flags, 2 name, 3 hex-language template, 5 text; each chunk a
// data stream of version 12).
//
// Each reader takes the bytes as outside input and returns false when they
// do not read whole, with the value as far as it read (an unreadable
// packet list is empty). Empty bytes are the empty value.

#include <kel/propertystorage.h>
#include <shared/tqlobject.h>

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QVector>

namespace OldLayout {

struct Packet
{
    qint32 flags = 0;  // TQL::PacketFlag bits
    QString name;      // the command's key in the object
    QString pattern;   // hex-language template
    QString text;
};

bool readProperties(const QByteArray &bytes, PropertyStorage &properties);
bool readPinsProperties(const QByteArray &bytes, QMap<QString, PropertyStorage> &pins);
bool readObject(const QByteArray &bytes, TQL::Object &object);
bool readPackets(const QByteArray &bytes, QVector<Packet> &packets);
// The command a packet becomes: flags, text, the template under "__text__"
// and the template's user arguments as argument names.
TQL::Command command(const Packet &packet);
// A picture of any format Qt reads; null for empty or unreadable bytes.
QImage readImage(const QByteArray &bytes);

}  // namespace OldLayout
