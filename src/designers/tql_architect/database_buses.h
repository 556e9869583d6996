#pragma once
// Bus type records and their rows of table bus_types (columns id, name,
// data). The record's chunks (value kinds of nbqt.h and nbbinarystream.h):
//    1 id (int32)             6 io_classes (string list)  11 color (ARGB word)
//    2 name (text)            7 width (double)            12 image_bus (PNG block)
//    3 description (text)     8 max_endpoints (int32)     13 image_endpoint (PNG block)
//    4 plugin (text)          9 reserved_int (int32)      14 image_bus_scale (double)
//    5 properties (storage)  10 reserved_flag (bool)      15 image_endpoint_scale (double)

#include "database_structs.h"

#include <QSqlDatabase>

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const BusType &type);
// Reads into type, which the caller has default-constructed: fields whose
// chunk is absent or damaged keep their value.
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, BusType &type);
// The same, telling whether the record was damaged (read as far as it went).
bool readRecord(NBBinaryStream<> &s, BusType &type);

// Decodes a row into type (nothing of its earlier content stays): the
// record of column data, or the defaults for empty bytes, then id and name
// from the row's own columns, which win over the record's. A damaged record
// is logged with the row id.
void BusType_load(BusType &type, const QSqlRecord &record);
// Replaces the row of the type's id with the type's id, name and record.
// False (logged) when a statement failed; nothing happens on a closed
// database, which also gives false.
bool BusType_save(const BusType &type, const QSqlDatabase &database);
