/*
 * Builds the records that describe the panel widgets and hands them to the process's widget
 * registry. classes() makes a fresh list at each call, passing every entry through panelWidget,
 * which fills in what the entries share. registerClasses() gives such a list to the registry once,
 * however often it is called, and has to run before the first form is loaded.
 */
#include "tqlwidgets.h"

#include "qtimerwidget.h"
#include "tqlbutton.h"
#include "tqlclock.h"
#include "tqlgraphic.h"
#include "tqllight.h"
#include "tqlscrollarea.h"
#include "tqlslider.h"
#include "tqlstackedwidget.h"
#include "tqlswitch.h"
#include "tqltabwidget.h"
#include "tqlthermometer.h"

#include <mutex>

namespace {

// A record of the panel widget collection: group "TQL Widgets", no tool tip
// or what's-this, not a container.
KEL::WidgetClassInfo panelWidget(const char *className, KEL::WidgetFactory create, const char *icon,
                                 const char *header, const QString &domXml)
{
    // The three casts read their text as Latin-1, so className, icon and header should stay plain
    // ASCII; domXml arrives as a QString and is stored unchanged.
    KEL::WidgetClassInfo info(QLatin1String(className), create);
    info.group = QStringLiteral("TQL Widgets");
    info.iconPath = QLatin1String(icon);
    info.includeFile = QLatin1String(header);
    info.domXml = domXml;
    return info;
}

}  // namespace

QVector<KEL::WidgetClassInfo> TQLWidgets::classes()
{
    using KEL::newWidget;
    using KEL::widgetDomXml;
    // In each entry the record's name, the factory's type and the class in the XML agree; a
    // mismatch would list one class and create another. widgetDomXml serves the widgets that start
    // without children, while the tab widget, stacked widget and scroll area spell out XML that
    // holds their first pages or contents. Object names become member names in code that uic
    // generates, so they cannot be C++ keywords: TQLSwitch starts as "switcher".
    return {
        panelWidget("QTimerWidget", newWidget<QTimerWidget>, ":/icons/timer.png", "widgets/qtimerwidget.h",
                    widgetDomXml(QStringLiteral("QTimerWidget"), QStringLiteral("timerWidget"))),
        panelWidget("TQLButton", newWidget<TQLButton>, ":/icons/touchbutton.png", "widgets/tqlbutton.h",
                    widgetDomXml(QStringLiteral("TQLButton"), QStringLiteral("button"))),
        panelWidget("TQLSlider", newWidget<TQLSlider>, ":/icons/touchslider.png", "widgets/tqlslider.h",
                    widgetDomXml(QStringLiteral("TQLSlider"), QStringLiteral("slider"))),
        panelWidget("TQLTabWidget", newWidget<TQLTabWidget>, ":/icons/tabwidget.png",
                    "widgets/tqltabwidget.h",
                    QStringLiteral("<widget class=\"TQLTabWidget\" name=\"tabWidget\"> "
                                   "<widget class=\"QWidget\" name=\"tab\"> <attribute name=\"title\"> "
                                   "<string>Tab 1</string> </attribute> </widget> "
                                   "<widget class=\"QWidget\" name=\"tab_2\"> <attribute name=\"title\"> "
                                   "<string>Tab 2</string> </attribute> </widget> </widget>")),
        panelWidget("TQLStackedWidget", newWidget<TQLStackedWidget>, ":/icons/stackedwidget.png",
                    "widgets/tqlstackedwidget.h",
                    QStringLiteral("<widget class=\"TQLStackedWidget\" name=\"stackedWidget\"> "
                                   "<widget class=\"QWidget\" name=\"page\"/> "
                                   "<widget class=\"QWidget\" name=\"page_2\"/> </widget>")),
        panelWidget(
            "TQLScrollArea", newWidget<TQLScrollArea>, ":/icons/scrollarea.png", "widgets/tqlscrollarea.h",
            QStringLiteral("<widget class=\"TQLScrollArea\" name=\"scrollArea\"> "
                           "<property name=\"widgetResizable\"> <bool>true</bool> </property> "
                           "<widget class=\"QWidget\" name=\"scrollAreaWidgetContents\"/> </widget>")),
        panelWidget("TQLClock", newWidget<TQLClock>, ":/icons/clock.png", "widgets/tqlclock.h",
                    widgetDomXml(QStringLiteral("TQLClock"), QStringLiteral("clock"))),
        panelWidget("TQLThermometer", newWidget<TQLThermometer>, ":/icons/thermometer.png",
                    "widgets/tqlthermometer.h",
                    widgetDomXml(QStringLiteral("TQLThermometer"), QStringLiteral("thermometer"))),
        panelWidget("TQLLight", newWidget<TQLLight>, ":/icons/light.png", "widgets/tqllight.h",
                    widgetDomXml(QStringLiteral("TQLLight"), QStringLiteral("light"))),
        panelWidget("TQLSwitch", newWidget<TQLSwitch>, ":/icons/switch.png", "widgets/tqlswitch.h",
                    widgetDomXml(QStringLiteral("TQLSwitch"), QStringLiteral("switcher"))),
        panelWidget("TQLGraphic", newWidget<TQLGraphic>, ":/icons/graphic.png", "widgets/tqlgraphic.h",
                    widgetDomXml(QStringLiteral("TQLGraphic"), QStringLiteral("graphic"))),
    };
}

void TQLWidgets::registerClasses()
{
    static std::once_flag once;
    // Threads that call meanwhile wait here until the first call is done, so the records are in on
    // return, whichever caller put them there. If the lambda throws, the flag stays unset and the
    // next call tries again.
    std::call_once(once, [] { KEL::WidgetRegistry::instance()->registerClasses(classes()); });
}
