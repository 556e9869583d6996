#pragma once
// The icons, the drawn pictures and the schema are resources of the static
// core library, which a program only keeps when they are registered by
// hand; every user of them calls this first (once is enough, more calls
// cost nothing).

#include <QtGlobal>

inline void initArchitectResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(tql_architect_core);
        Q_INIT_RESOURCE(tql_architect_icons);
        return true;
    }();
    (void)done;
}
