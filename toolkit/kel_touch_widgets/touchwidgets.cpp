/*
 * Describes the touch widgets to the process-wide registry, so that forms can create them by class
 * name. Each record pairs a name with a factory, icon and header.
 */
#include "touchwidgets.h"
#include "touchbuttframe.h"
#include "touchbutton.h"
#include "touchslider.h"

#include <mutex>

namespace {

// The three strings are read as Latin-1, so keep them to that character set. The group is fixed
// here, which keeps every record under one heading.
KEL::WidgetClassInfo touchWidget(const char *className, KEL::WidgetFactory create, const char *icon,
                                 const char *header)
{
    KEL::WidgetClassInfo info(QLatin1String(className), create);
    info.group = QStringLiteral("Touch Widgets");
    info.iconPath = QLatin1String(icon);
    info.includeFile = QLatin1String(header);
    return info;
}

}  // namespace

QVector<KEL::WidgetClassInfo> TouchWidgets::classes()
{
    return {
        touchWidget("TouchSlider", KEL::newWidget<TouchSlider>, ":/icons/touchslider.png",
                    "kel_touch_widgets/touchslider.h"),
        // Forms name the frame by class only; a stored orientation turns
        // it afterwards.
        touchWidget(
            "TouchButtFrame",
            [](QWidget *parent) -> QWidget * { return new TouchButtFrame(parent, Qt::Horizontal); },
            ":/icons/touchbuttframe.png", "kel_touch_widgets/touchbuttframe.h"),
        touchWidget("TouchButton", KEL::newWidget<TouchButton>, ":/icons/touchbutton.png",
                    "kel_touch_widgets/touchbutton.h"),
    };
}

void TouchWidgets::registerClasses()
{
    static std::once_flag once;
    // Concurrent callers wait here until the first has finished registering. If registration
    // throws, the flag stays unset and a later call tries again.
    std::call_once(once, [] { KEL::WidgetRegistry::instance()->registerClasses(classes()); });
}
