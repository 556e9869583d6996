#pragma once
// The flag words and kinds of the object model, in the one header that
// carries the meta-object of the TQL namespace: Qt allows one such
// meta-object per namespace, so every enumeration of TQL that programs and
// tests list by name (QMetaEnum) is declared here.
//
// PacketFlag: direction of a command table entry (tqlobject.h).
// BlockFlag: what a device type's blocks are, stored in its record and on
//   each scheme block as "__flags__".
// PropertyFlag: bits of a property's flags word in a PropertyStorage. Label
//   is a combination: it holds Fixed's bit, and a property is a label only
//   when all its bits are set.
// MessageClass: the class a plug-in gives a message for the host's list.
//
// The values are stored in files and records; they never change.

#include <shared/tql_shared_export.h>

#include <QFlags>
#include <QObject>

namespace TQL {
Q_NAMESPACE_EXPORT(TQL_SHARED_EXPORT)

// In device types and script plug-in objects Input marks a command and
// Output an event; server data is written with the two bits exchanged.
enum PacketFlag { Input = 1, Output = 2 };
Q_DECLARE_FLAGS(PacketFlags, PacketFlag)
Q_FLAG_NS(PacketFlags)

enum BlockFlag {
    NoFlag = 0,
    Gateway = 4,           // tracing passes through to the blocks behind it
    Computer = 8,          // a computer (the main-server block)
    AlwaysConnected = 16,  // in the server data whether traced or not
    All = 0xFFFF,
};
Q_DECLARE_FLAGS(BlockFlags, BlockFlag)
Q_FLAG_NS(BlockFlags)

enum PropertyFlag {
    Fixed = 1,                // shown, not editable, no way back to the default
    Hidden = 2,               // not shown to the user
    Internal = 4,             // shown, not editable; kept when an item is refreshed from its type
    Label = 9,                // shown as one line of text: name, value and comment
    InstallFileWatcher = 16,  // the file the value names is watched for changes
};
Q_DECLARE_FLAGS(PropertyFlags, PropertyFlag)
Q_FLAG_NS(PropertyFlags)

enum MessageClass { Warning = 1, Error = 2 };
Q_ENUM_NS(MessageClass)

inline bool hasFlag(int flags, PropertyFlag flag)
{
    return (flags & flag) == flag;
}

}  // namespace TQL

// Only the direction flags combine into their flags type; block and
// property bits combine into the plain words their records store.
Q_DECLARE_OPERATORS_FOR_FLAGS(TQL::PacketFlags)
