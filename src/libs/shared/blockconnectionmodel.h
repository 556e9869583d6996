#pragma once

#include <QString>

class BlockItem;

namespace TQL {

// The connection model text of one block: one device per pin whose "device"
// property holds a usable device full path, named after the pin. The model
// is named "conn".
QString blockConnectionModel(const BlockItem *block);

}  // namespace TQL
