#pragma once
// Flag bits of the properties that blocks, buses, projects and plug-ins
// carry in a PropertyStorage. Label is a combination: it holds Fixed's bit,
// and a property is a label only when all its bits are set.

namespace TQL {

enum PropertyFlag {
    Fixed = 1,                // shown, not editable, no way back to the default
    Hidden = 2,               // not shown to the user
    Internal = 4,             // shown, not editable
    Label = 9,                // shown as one line of text: name, value and comment
    InstallFileWatcher = 16,  // the file the value names is watched for changes
};

inline bool hasFlag(int flags, PropertyFlag flag)
{
    return (flags & flag) == flag;
}

}  // namespace TQL
