#pragma once
// Names and codes the relay plug-ins share with their hosts and with the
// relay designer window: the plug-ins' names, the family's command set and
// the keys and values of the command templates.

#include <QtGlobal>

namespace Relays {

// Block and packet plug-in share one name, told apart by their kind.
inline constexpr char PluginName[] = "RelaysDesigner";

// The family's own codes (the common ones are in ModuleFrame).
enum Code : quint8 {
    StatusRequest = 0x10,
    Status = 0x11,        // d0 = number of relay outputs
    ReadRelay = 0x12,     // d0 = relay
    RelayConfig = 0x13,   // d1 = type, d2 d3 = group mask
    WriteRelay = 0x14,    // d0 = relay, d1 = type, d2 d3 = group mask
    RelayWritten = 0x15,  // d0 = relay, d1 = 0 when accepted
    ClearRelays = 0x16,   // with the clear confirmation pattern
    ReadState = 0x17,     // d0 = relay (255: every relay)
    State = 0x18,         // d0 = relay, d1 = state (0 off)
    Switch = 0x20,        // d0 = relay or 0x80 + group, d1 = action, d2 d3 = delay ms
};

// d1 of Switch.
enum Action : quint8 { Off = 0, On = 1, OnAndOff = 2 };
// Added to a group index in d0 of Switch.
inline constexpr quint8 GroupFlag = 0x80;
inline constexpr quint8 AllRelays = 0xFF;

// Relay types of RelayConfig and WriteRelay.
enum RelayType : quint8 { NoRelay = 0, NormalRelay = 1, InverseRelay = 2 };

// Keys of a command template and their values.
inline constexpr char TargetKey[] = "target";
inline constexpr char TypeKey[] = "type";
inline constexpr char IdKey[] = "id";
inline constexpr char ValueKey[] = "value";
inline constexpr char DelayKey[] = "ms";
enum Target { RelayTarget = 1, GroupTarget = 2 };
enum CommandType {
    OffCommand = 1,
    OnCommand = 2,
    SetCommand = 3,
    OnAndOffCommand = 4,
    ReadCommand = 5,
    StateEvent = 10
};
// Marks a relay object and a group object below the block object.
inline constexpr char RelayMarker[] = "_relay";
inline constexpr char GroupMarker[] = "_group";
// On the block object: relay index to name, group index to member relays.
inline constexpr char IdMapProperty[] = "_id_map";
inline constexpr char GroupMapProperty[] = "_group_map";

// Block type and pins.
inline constexpr char BlockTypeName[] = "Relays";
inline constexpr char ConfigurationProperty[] = "__configuration__";
inline constexpr char Rs485Pin[] = "485";
inline constexpr char Rs485Bus[] = "RS-485";
inline constexpr char UsbPin[] = "USB";
inline constexpr char UsbBus[] = "USB";

// Relay groups of a module; relay indexes a frame can carry (255 reads
// every relay).
inline constexpr int GroupCount = 16;
inline constexpr int MaxRelays = 255;

// The designer document ("rep"): its chunks (every relay record before the
// first group record), those of a relay record and of a group record.
namespace Document {
enum Chunk : quint32 { Address = 0, Rows = 1, Relay = 2, Group = 3 };
enum RelayChunk : quint32 { RelayIndex = 2, RelayGroups = 3, RelayType = 4, RelayName = 5, RelayComment = 6 };
enum GroupChunk : quint32 { GroupIndex = 1, GroupName = 2, GroupComment = 3, GroupUsed = 4 };
}  // namespace Document

}  // namespace Relays
