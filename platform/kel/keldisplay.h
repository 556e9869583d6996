#pragma once
// Display measures of the toolkit: the display's scale factor, an icon size
// for a size factor and the height of a font in pixels. Widgets size their
// hints and drawing details with these, so a form drawn at 96 dpi keeps its
// proportions on denser screens. And the one switch for high-DPI scaling
// that every program makes at start.

#include <kel/kel_export.h>

#include <QSize>

class QWidget;

// The logical density of the widget's screen (the primary screen for a null
// widget) against the 96 dpi forms are drawn for; always positive.
KEL_EXPORT double appScale(const QWidget *widget);
// A square icon size: factor times the widget's font height (the
// application font's for a null widget), at least 1 pixel.
KEL_EXPORT QSize preferredIconSize(float factor, const QWidget *widget);
// The line height of the widget's font, or of the application font for a
// null widget, in pixels.
KEL_EXPORT int fontHeight(const QWidget *widget);

// Switches on high-DPI scaling and high-DPI pixmaps. Qt reads the scaling
// switch only while no application object exists, so programs call this
// before they build theirs; called later it sets only the pixmap switch
// (and says so in the log) instead of the warning Qt would give.
KEL_EXPORT void enableHighDPI();
