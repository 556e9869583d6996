#pragma once
// Names and codes the room-sensor plug-ins share with their hosts and with
// the commissioning window: the plug-ins' names, the family's requests and
// answers, and the keys of the command templates and event values.

#include <QtGlobal>

namespace Vemla {

inline constexpr char PacketPluginName[] = "VemlaPacket";
inline constexpr char BlockPluginName[] = "VemlaDesigner";

// Requests and their answers. A set request is answered with the answer
// code of its group, as the get request is. Status values are
// little-endian, settings big-endian, the time of day 32-bit little-endian.
enum Code : quint8 {
    StatusRequest = 0x10,
    Status = 0x11,  // flags, H, T x 10 (signed), CO2, L
    SetBrightness = 0x12,
    GetBrightness = 0x13,
    Brightness = 0x14,  // idle, full, fade time-out ms
    SetTemperatureStep = 0x15,
    GetTemperatureStep = 0x16,
    TemperatureStep = 0x17,  // step x 10 (signed)
    SetSetTemperature = 0x18,
    GetSetTemperature = 0x19,
    SetTemperature = 0x1A,  // set temperature x 10 (signed)
    SetTemperatureOffset = 0x1B,
    GetTemperatureOffset = 0x1C,
    TemperatureOffset = 0x1D,  // offset x 10 (signed)
    SetDisplay = 0x1E,
    GetDisplay = 0x1F,
    Display = 0x20,  // on, items (bit 0 T, 1 H, 2 CO2, 3 time), change time-out ms
    SetCo2RawDisplay = 0x30,
    GetCo2RawDisplay = 0x31,
    Co2RawDisplay = 0x32,
    SetCo2Scale = 0x33,
    GetCo2Scale = 0x34,
    Co2Scale = 0x35,  // ppm at 0 %, ppm at 100 %
    SendTime = 0x36,  // ms since local midnight
    TimeTaken = 0x37,
};

// Keys of the command templates and the event values.
inline constexpr char IdKey[] = "id";
inline constexpr char TypeKey[] = "type";
inline constexpr char ValueKey[] = "value";
inline constexpr char VisibleKey[] = "visible";
inline constexpr char StatusKey[] = "status";
inline constexpr char HumidityKey[] = "H";
inline constexpr char TemperatureKey[] = "T";
inline constexpr char Co2Key[] = "CO2";
inline constexpr char LightKey[] = "L";

// Block type and pins.
inline constexpr char BlockTypeName[] = "Vemla";
inline constexpr char Rs485Pin[] = "485";
inline constexpr char Rs485Bus[] = "RS-485";
inline constexpr char UsbPin[] = "USB";
inline constexpr char UsbBus[] = "USB";

// The designer document ("vmp"): one chunk per setting. The Time box
// (chunk 15) came later: older readers skip it, older files keep the box.
namespace Document {
enum Chunk : quint32 {
    Address = 0,
    StepTemperature = 1,
    SetTemperature = 2,
    BrightIdle = 3,
    BrightFull = 4,
    BrightFade = 5,
    TemperatureOffset = 6,
    DisplayOn = 7,
    DisplayTemperature = 8,
    DisplayHumidity = 9,
    DisplayCo2 = 10,
    DisplayChange = 11,
    Co2Raw = 12,
    Co2Zero = 13,
    Co2Full = 14,
    DisplayTime = 15,
};
}  // namespace Document

// Bits of the display items byte.
enum DisplayItem : quint8 { ShowTemperature = 1, ShowHumidity = 2, ShowCo2 = 4, ShowTime = 8 };
// Bits of the status flags.
enum StatusFlag : quint8 { ClimateValid = 1, Co2Valid = 2, LightValid = 4 };

}  // namespace Vemla
