#pragma once
// Asks a window of an X display to close as a window manager's close
// button does (the WM_DELETE_WINDOW message of the ICCCM), so that the
// program ends the way its user ends it; false when the display cannot be
// reached. XScreen::askToClose is the usual way in.

#include <QString>

namespace XClose {
bool ask(const QString &display, quint32 window);
}
