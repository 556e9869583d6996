/*
 * Tells Qt Designer about the panel widgets and creates them for it. Each plugin hands a
 * description built by panel() to the DesignerWidgetPlugin constructor, and its createWidget()
 * returns a new widget that belongs to the given parent. A few widgets are set up differently when
 * designMode is on, and the button and graphic plugins also register a factory for their context
 * menus in initializeOnce().
 */
#include "panelplugins.h"

#include "tqlbuttontaskmenu.h"
#include "tqlgraphictaskmenu.h"

#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QExtensionManager>

#include <shared/tqruntime.h>
#include <widgets/busyicon.h>
#include <widgets/qtimerwidget.h>
#include <widgets/tqlbutton.h>
#include <widgets/tqlclock.h>
#include <widgets/tqlgraphic.h>
#include <widgets/tqllight.h>
#include <widgets/tqlscrollarea.h>
#include <widgets/tqlslider.h>
#include <widgets/tqlstackedwidget.h>
#include <widgets/tqlswitch.h>
#include <widgets/tqltabwidget.h>
#include <widgets/tqlthermometer.h>

namespace {

// Puts every widget of this file into the same "TQL Widgets" group. A caller gives either an
// object name or, for a widget that needs child pages from the start, an empty name and the whole
// XML, which then carries the names itself.
DesignerWidgetPlugin::Description panel(const QString &name, const QString &header, const QString &icon,
                                        const QString &objectName, const QString &domXml = QString())
{
    return DesignerWidgetPlugin::describe(name, QStringLiteral("TQL Widgets"), header, icon, objectName,
                                          domXml);
}

}  // namespace

QTimerWidgetPlugin::QTimerWidgetPlugin(QObject *parent)
    : DesignerWidgetPlugin(panel(QStringLiteral("QTimerWidget"), QStringLiteral("qtimerwidget"),
                                 QStringLiteral(":/icons/timer.png"), QStringLiteral("timerWidget")),
                           parent)
{}

QWidget *QTimerWidgetPlugin::createWidget(QWidget *parent)
{
    auto *timer = new QTimerWidget(parent);
    // Outside design mode both fields keep what the QTimerWidget constructor gave them.
    if (designMode) {
        timer->picture = QImage(QStringLiteral(":/icons/timer.png"));  // stays empty when missing
        timer->designMode = true;
    }
    return timer;
}

TQLButtonPlugin::TQLButtonPlugin(QObject *parent)
    : DesignerWidgetPlugin(panel(QStringLiteral("TQLButton"), QStringLiteral("button"),
                                 QStringLiteral(":/icons/touchbutton.png"), QStringLiteral("button")),
                           parent)
{}

QWidget *TQLButtonPlugin::createWidget(QWidget *parent)
{
    auto *button = new TQLButton(parent);
    if (designMode) {
        button->designMode = true;
        // A negative checkTimer means that no timer is running; the check avoids a second one
        // whose predecessor's id would be lost. The timer is started on the button itself, so its
        // events go to the button and it ends with the button.
        if (button->checkTimer < 0)
            button->checkTimer = button->startTimer(1000, Qt::CoarseTimer);
    }
    return button;
}

// The runtime is opened first and whether or not there is a core; only the menu registration needs
// one. A null core, or one without an extension manager, leaves the button without its extra menu
// entries but otherwise usable.
void TQLButtonPlugin::initializeOnce(QDesignerFormEditorInterface *core)
{
    TQRuntime::instance()->openFromCmdFile();
    if (QExtensionManager *manager = core ? core->extensionManager() : nullptr)
        manager->registerExtensions(new TQLButtonTaskMenuFactory(manager),
                                    Q_TYPEID(QDesignerTaskMenuExtension));
}

TQLSliderPlugin::TQLSliderPlugin(QObject *parent)
    : DesignerWidgetPlugin(panel(QStringLiteral("TQLSlider"), QStringLiteral("slider"),
                                 QStringLiteral(":/icons/touchslider.png"), QStringLiteral("slider")),
                           parent)
{}

// Slider, unlike the button, gets no setup for design mode: it is the same widget in either case.
QWidget *TQLSliderPlugin::createWidget(QWidget *parent)
{
    return new TQLSlider(parent);
}

// The XML gives a newly dropped tab widget two pages, each with the label that its tab shows in
// the "title" attribute. The class in the XML must stay the same as the name given first, since
// Designer finds the plugin for the element by it.
TQLTabWidgetPlugin::TQLTabWidgetPlugin(QObject *parent)
    : DesignerWidgetPlugin(
        panel(QStringLiteral("TQLTabWidget"), QStringLiteral("tabwidget"),
              QStringLiteral(":/icons/tabwidget.png"), QString(),
              QStringLiteral("<widget class=\"TQLTabWidget\" name=\"tabWidget\"> "
                             "<widget class=\"QWidget\" name=\"tab\"> "
                             "<attribute name=\"title\"> <string>Tab 1</string> </attribute> </widget> "
                             "<widget class=\"QWidget\" name=\"tab_2\"> "
                             "<attribute name=\"title\"> <string>Tab 2</string> </attribute> </widget> "
                             "</widget>\n")),
        parent)
{}

// Made without pages: the two tabs come from the XML above when the widget is dropped, and a saved
// form brings its own. Pages added here would come on top of those.
QWidget *TQLTabWidgetPlugin::createWidget(QWidget *parent)
{
    return new TQLTabWidget(parent);
}

// Two empty pages to begin with, so that there is something to drop widgets on and to switch
// between. They carry no titles, as a stacked widget shows none.
TQLStackedWidgetPlugin::TQLStackedWidgetPlugin(QObject *parent)
    : DesignerWidgetPlugin(panel(QStringLiteral("TQLStackedWidget"), QStringLiteral("stackedwidget"),
                                 QStringLiteral(":/icons/stackedwidget.png"), QString(),
                                 QStringLiteral("<widget class=\"TQLStackedWidget\" name=\"stackedWidget\"> "
                                                "<widget class=\"QWidget\" name=\"page\"/> "
                                                "<widget class=\"QWidget\" name=\"page_2\"/> "
                                                "</widget>\n")),
                           parent)
{}

QWidget *TQLStackedWidgetPlugin::createWidget(QWidget *parent)
{
    return new TQLStackedWidget(parent);
}

// The inner QWidget is the page that takes the dropped children. With widgetResizable on, that
// page follows the size of the area; without it, the page would keep its own size and not fill the
// area when the form is resized.
TQLScrollAreaPlugin::TQLScrollAreaPlugin(QObject *parent)
    : DesignerWidgetPlugin(
        panel(QStringLiteral("TQLScrollArea"), QStringLiteral("scrollarea"),
              QStringLiteral(":/icons/scrollarea.png"), QString(),
              QStringLiteral("<widget class=\"TQLScrollArea\" name=\"scrollArea\"> "
                             "<property name=\"widgetResizable\"> <bool>true</bool> </property> "
                             "<widget class=\"QWidget\" name=\"scrollAreaWidgetContents\"/> "
                             "</widget>\n")),
        parent)
{}

QWidget *TQLScrollAreaPlugin::createWidget(QWidget *parent)
{
    return new TQLScrollArea(parent);
}

TQLClockPlugin::TQLClockPlugin(QObject *parent)
    : DesignerWidgetPlugin(panel(QStringLiteral("TQLClock"), QStringLiteral("clock"),
                                 QStringLiteral(":/icons/clock.png"), QStringLiteral("clock")),
                           parent)
{}

QWidget *TQLClockPlugin::createWidget(QWidget *parent)
{
    return new TQLClock(parent);
}

TQLThermometerPlugin::TQLThermometerPlugin(QObject *parent)
    : DesignerWidgetPlugin(panel(QStringLiteral("TQLThermometer"), QStringLiteral("thermometer"),
                                 QStringLiteral(":/icons/thermometer.png"), QStringLiteral("thermometer")),
                           parent)
{}

QWidget *TQLThermometerPlugin::createWidget(QWidget *parent)
{
    return new TQLThermometer(parent);
}

TQLLightPlugin::TQLLightPlugin(QObject *parent)
    : DesignerWidgetPlugin(panel(QStringLiteral("TQLLight"), QStringLiteral("light"),
                                 QStringLiteral(":/icons/light.png"), QStringLiteral("light")),
                           parent)
{}

QWidget *TQLLightPlugin::createWidget(QWidget *parent)
{
    return new TQLLight(parent);
}

// The object name cannot be "switch" like the header's: uic turns object names into C++ member
// names, and that one is a keyword.
TQLSwitchPlugin::TQLSwitchPlugin(QObject *parent)
    : DesignerWidgetPlugin(panel(QStringLiteral("TQLSwitch"), QStringLiteral("switch"),
                                 QStringLiteral(":/icons/switch.png"), QStringLiteral("switcher")),
                           parent)
{}

QWidget *TQLSwitchPlugin::createWidget(QWidget *parent)
{
    return new TQLSwitch(parent);
}

TQLGraphicPlugin::TQLGraphicPlugin(QObject *parent)
    : DesignerWidgetPlugin(panel(QStringLiteral("TQLGraphic"), QStringLiteral("graphic"),
                                 QStringLiteral(":/icons/graphic.png"), QStringLiteral("graphic")),
                           parent)
{}

QWidget *TQLGraphicPlugin::createWidget(QWidget *parent)
{
    auto *plot = new TQLGraphic(parent);
    // Only a plot in design mode gets this call; otherwise it is returned just as constructed.
    if (designMode)
        plot->buildDebug();
    return plot;
}

// Works like the button's initializeOnce() and opens the same runtime instance, so neither plugin
// depends on the other being loaded or on which is initialized first.
void TQLGraphicPlugin::initializeOnce(QDesignerFormEditorInterface *core)
{
    TQRuntime::instance()->openFromCmdFile();
    // The same extension id is registered for the button's factory. Designer asks the factories
    // registered under an id in turn, so each must answer for its own widget class only and give
    // null for others.
    if (QExtensionManager *manager = core ? core->extensionManager() : nullptr)
        manager->registerExtensions(new TQLGraphicTaskMenuFactory(manager),
                                    Q_TYPEID(QDesignerTaskMenuExtension));
}

// The empty icon path leaves this widget without an icon of its own in the description.
BusyIconPlugin::BusyIconPlugin(QObject *parent)
    : DesignerWidgetPlugin(
        panel(QStringLiteral("BusyIcon"), QStringLiteral("busy_icon"), QString(), QStringLiteral("busyIcon")),
        parent)
{}

// Nothing calls start() here, so the form shows a still segment at step 0, from the top to about
// 0.67 rad clockwise, and no timer repaints it while the form is edited.
QWidget *BusyIconPlugin::createWidget(QWidget *parent)
{
    return new BusyIcon(parent);
}
