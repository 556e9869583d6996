#pragma once
// Names the DALI plug-in library shares with its hosts: the plug-ins' names,
// the device type and its pins, and the block property that carries the
// DALI designer document.

namespace Dali {

// Block and packet plug-in share one name: a pin's "__plugin__" names the
// packet plug-in, and hosts find the block plug-in by the same text.
inline constexpr char PluginName[] = "DALIDesigner";
inline constexpr char ExtraPluginName[] = "DALIExtra";

inline constexpr char BlockTypeName[] = "DALI_RS485";
inline constexpr char Rs485Pin[] = "485";
inline constexpr char Rs485Bus[] = "RS-485";
inline constexpr char UsbPin[] = "USB";
inline constexpr char UsbBus[] = "USB";

// The block property holding the designer document (UTF-8 configuration
// text), and the block property holding the gateway address.
inline constexpr char ConfigurationProperty[] = "__configuration__";
inline constexpr char GatewayProperty[] = "id";

// Keys of a command template, read by the packet plug-in.
inline constexpr char CommandTypeKey[] = "cmd_type";
inline constexpr char AddressKey[] = "address";
inline constexpr char CommandKey[] = "cmd";
inline constexpr char LevelKey[] = "level";

// "cmd_type" values: a level in percent, or a DALI command number.
enum CommandType { LevelCommand = 1, DaliCommand = 2 };

// A bus carries at most 64 ballasts (short addresses 0 to 63) and 16
// groups and scenes.
inline constexpr int MaxBallasts = 64;
inline constexpr int GroupCount = 16;
inline constexpr int SceneCount = 16;

}  // namespace Dali
