#pragma once
// Display measures of the panel widgets: the display's scale factor, an icon
// size for a size factor and the height of a font in pixels. Widgets size
// their hints and drawing details with these, so a form drawn at 96 dpi
// keeps its proportions on denser panel screens.

#include <widgets/tql_widgets_export.h>

#include <QSize>

class QWidget;

namespace TQLDisplay {

// The logical density of the widget's screen (the primary screen for a null
// widget) against the 96 dpi forms are drawn for; always positive.
TQL_WIDGETS_EXPORT double appScale(const QWidget *widget);
// A square icon size: factor times the widget's font height (the
// application font's for a null widget), at least 1 pixel.
TQL_WIDGETS_EXPORT QSize preferredIconSize(float factor, const QWidget *widget);
// The line height of the widget's font, or of the application font for a
// null widget, in pixels.
TQL_WIDGETS_EXPORT int fontHeight(const QWidget *widget);

}  // namespace TQLDisplay
