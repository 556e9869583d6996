#pragma once
// Version text of the platform library, as programs show it in their
// windows and version output.

inline const char *NBVersion()
{
    return "3.14.1";
}
