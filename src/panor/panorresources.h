#pragma once
// The program's icons are compiled into its static library; a library's
// resources are registered only when asked for, so every class that shows
// one of them calls this first (repeated calls register nothing twice).

#include <QtGlobal>

inline void initPanorResources()
{
    Q_INIT_RESOURCE(panor);
}
