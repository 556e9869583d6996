#pragma once
// Server data: the project's object tree with the project's and the
// plug-ins' properties, and its file (".dat").
//
// File form: a signed 32-bit version word (1), then one QByteArray holding a
// ChunkStream of version 2: chunk 1 root (object record), 2 projectProperties
// (PropertyStorage), 3 pluginProperties (Qt map: plug-in id to storage).

#include "tqlobject.h"
#include <kel/propertystorage.h>
#include <shared/tql_shared_export.h>

#include <QDataStream>
#include <QMap>
#include <QString>

namespace TQL {

class TQL_SHARED_EXPORT ServerData
{
public:
    Object root;                                           // one top-level object per block of the scheme
    QString resourceDir;                                   // where scripts read resources from; not stored
    PropertyStorage projectProperties;                     // the server reads "name" and "key"
    QMap<unsigned int, PropertyStorage> pluginProperties;  // by plug-in id

    static constexpr qint32 FileVersion = 1;

    // Replaces this record with the file's. When the file cannot be opened,
    // carries another version word or is damaged, the record is left empty
    // and false is returned.
    bool load(const QString &path);
    // Writes the file atomically (the old file stays whole on failure).
    bool save(const QString &path, qint32 version = FileVersion) const;
};

}  // namespace TQL

// The record alone (no version word) as one QByteArray. Reading starts from an
// empty record; a damaged record leaves the stream in an error state.
TQL_SHARED_EXPORT QDataStream &operator<<(QDataStream &out, const TQL::ServerData &data);
TQL_SHARED_EXPORT QDataStream &operator>>(QDataStream &in, TQL::ServerData &data);
