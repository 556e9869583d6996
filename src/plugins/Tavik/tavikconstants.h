#pragma once
// Names and codes the dry-contact plug-ins share with their hosts and with
// the commissioning window: the plug-ins' names, the family's command set,
// the keys of the command templates and the event codes.

#include <QtGlobal>

namespace Tavik {

// Block and packet plug-in share one name, told apart by their kind: a
// pin's "__plugin__" names the packet plug-in.
inline constexpr char PluginName[] = "TavikDesigner";

// The family's own codes (the common ones are in ModuleFrame).
enum Code : quint8 {
    StatusRequest = 0x10,
    Status = 0x11,          // groups offered, groups in use, input pins
    GroupPart = 0x13,       // group, type, part index, mask byte
    WriteGroupPart = 0x14,  // group, type, part index 0..7, mask byte
    PartWritten = 0x15,     // group, status (0 written)
    ClearGroups = 0x16,     // with the clear confirmation pattern
    ReadGroupPart = 0x17,   // group, part index
    SetParameter = 0x18,    // number, value (16 bits, high byte first)
    GetParameter = 0x19,    // number
    ParameterValue = 0x1A,  // number, value
    GetGroupState = 0x1B,   // group
    GroupState = 0x1C,      // group, value
    GroupEvent = 0x31,      // group, event code, value (sent unasked)
    Record = 0x40,          // with the record confirmation pattern
    PinActivated = 0x41,    // pin index from 0
};

// Group type codes (a reader takes 0 and 1 as switch, 2 and above as button).
enum GroupType : quint8 { Switch = 1, Button = 2 };

// Event codes of GroupEvent frames.
enum Event : quint8 {
    Changed = 1,
    Pressed = 2,
    Released = 3,
    DoublePressed = 4,
    LongPressed = 5,
    Clicked = 6,
    LongLongPressed = 7,
};

// Parameters of SetParameter and GetParameter.
enum Parameter : quint8 {
    BounceTime = 1,  // ms
    Mode = 2,        // 1 no events, 2 events, 3 permission signal
    DoublePressDelay = 3,
    LongPressDelay = 4,
    LongLongPressDelay = 5,
};

// Keys of the command templates the block's object tree carries.
inline constexpr char TypeKey[] = "type";
inline constexpr char EventKey[] = "event";
inline constexpr char IdKey[] = "id";
inline constexpr char ValueKey[] = "value";
// Marks a group object (its "id" is the group number).
inline constexpr char GroupMarker[] = "_group";
// On the block object: the name of the object of group %1.
inline constexpr char GroupNameProperty[] = "_idm%1";

// Block type and pins.
inline constexpr char BlockTypeName[] = "Tavik";
inline constexpr char ConfigurationProperty[] = "__configuration__";
inline constexpr char Rs485Pin[] = "485";
inline constexpr char Rs485Bus[] = "RS-485";
inline constexpr char UsbPin[] = "USB";
inline constexpr char UsbBus[] = "USB";

// The designer document ("tvp"): its chunks, and those of a group record
// (one chunk 2 per row, after the others). The long long press delay
// (chunk 9) came later: older readers skip it, older files keep the box's
// value.
namespace Document {
enum Chunk : quint32 {
    Address = 0,
    Rows = 1,
    Group = 2,
    Bounce = 4,
    Mode = 5,
    Pins = 6,
    DoublePress = 7,
    LongPress = 8,
    LongLongPress = 9,
};
enum GroupChunk : quint32 {
    HasPins = 1,
    Number = 2,
    TypeIndex = 4,
    Name = 5,
    Comment = 6,
    Mask = 7,
};
// Type indexes of a group record.
enum TypeIndex { SwitchIndex = 0, ButtonIndex = 1 };
}  // namespace Document

// Groups and pins the frames can address: a group is one byte, a mask has
// eight parts of eight pins.
inline constexpr int MaxGroups = 256;
inline constexpr int MaxPins = 64;
inline constexpr int MaskParts = 8;

}  // namespace Tavik
