#pragma once

#include <QString>
#include <shared/tql_shared_export.h>

class BlockItem;

namespace TQL {

// The connection model text of one block: one device per pin whose "device"
// property holds a usable device full path, named after the pin. The model
// is named "conn".
TQL_SHARED_EXPORT QString blockConnectionModel(const BlockItem *block);

}  // namespace TQL
