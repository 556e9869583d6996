#pragma once
// Names the Modbus plug-in shares with its hosts and its command editor:
// the plug-in's name, the function codes and the keys of a command's
// Modbus settings.

#include <QtGlobal>

namespace Modbus {

inline constexpr char PluginName[] = "Modbus RTU";

enum Function : quint8 {
    ReadCoils = 1,
    ReadDiscreteInputs = 2,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteCoil = 5,
    WriteRegister = 6,
    WriteCoils = 15,
};
// Set in the function byte of an exception reply.
inline constexpr quint8 ExceptionFlag = 0x80;

// Slave addresses a request may carry: 0 (broadcast) and 1 to 247; the
// rest are reserved by the serial-line standard.
inline constexpr int MaxSlave = 247;
// Function 15 carries one data byte: eight coils at most.
inline constexpr int MaxWrittenCoils = 8;

inline constexpr char FunctionKey[] = "function";
inline constexpr char AddressKey[] = "address";
inline constexpr char CountKey[] = "count";
inline constexpr char ValueKey[] = "value";
inline constexpr char MulKey[] = "mul";
inline constexpr char AddKey[] = "add";
inline constexpr char SlaveKey[] = "id";

}  // namespace Modbus
