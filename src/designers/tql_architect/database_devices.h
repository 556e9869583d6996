#pragma once
// Device type records (BlockType, <shared/blocktype.h>) and their rows of
// table block_types (columns id, name, data). The record's chunks (value
// kinds of nbqt.h and nbbinarystream.h):
//    1 id (int32)                 12 gateway_plugin (text)
//    2 name (text)                13 packet_plugin (text)
//    3 description (text)         14 properties (storage)
//    4 vendor_id (int32)          15 pins_properties (map of storages by pin)
//    5 vendor_name (text)         16 object (byte block, below)
//    6 vendor_desc (text)         17 flags (uint32, TQL::BlockFlag bits)
//    7 group_id (int32)           18 width (double)
//    8 group_name (text)          19 height (double)
//    9 group_desc (text)          20 pins_margin (double)
//   10 block_plugin (text)        21 color (ARGB word)
//   11 script_plugin (text)       22 model (byte block, the block view's model)
// Chunk 16 holds the object template exactly as its Qt data stream writer
// puts it (one QByteArray with the object's ChunkStream record), the same
// bytes as in server data files. The text variables are not stored.

#include "database_structs.h"
#include <shared/blocktype.h>

#include <QSqlDatabase>

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const BlockType &type);
// Reads into type, which the caller has default-constructed: fields whose
// chunk is absent or damaged keep their value; the text variables are not
// touched.
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, BlockType &type);
// The same, telling whether the record was damaged (read as far as it went).
bool readRecord(NBBinaryStream<> &s, BlockType &type);

// Decodes a row into type (nothing of its earlier content stays): the
// record of column data, or the defaults for empty bytes, then id and name
// from the row's own columns, which win over the record's. A damaged record
// is logged with the row id.
void BlockType_load(BlockType &type, const QSqlRecord &record);
// Replaces the row of the type's id with the type's id, name and record.
// False (logged) when a statement failed or the database is closed.
bool BlockType_save(const BlockType &type, const QSqlDatabase &database);
