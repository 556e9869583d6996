/*
 * Describes four of the toolkit's window and view widgets to Qt Designer and builds them on
 * request. Each plug-in constructor passes its texts through one local helper, which marks the
 * widget as a container, and hands the result to its base; createWidget then makes the real widget
 * under the parent it is given. The collection's constructor fills the inherited m_widgets list
 * with the plug-ins it offers.
 */
#include "kelapplication.h"

#include <kel/emainwindow.h>
#include <kel/historyview.h>
#include <kel/logview.h>

namespace {

DesignerWidgetPlugin::Description container(const QString &name, const QString &group, const QString &header,
                                            const QString &icon, const QString &objectName)
{
    DesignerWidgetPlugin::Description d =
        DesignerWidgetPlugin::describe(name, group, header, icon, objectName);
    // The one difference from a plain describe call; without it these widgets would not be
    // announced as parents for dropped widgets.
    d.container = true;
    return d;
}

}  // namespace

EMainWindowPlugin::EMainWindowPlugin(QObject *parent)
    : DesignerWidgetPlugin(container(QStringLiteral("EMainWindow"), QStringLiteral("Containers"),
                                     QStringLiteral("emainwindow"), QString(), QStringLiteral("mainWindow")),
                           parent)
{}

QWidget *EMainWindowPlugin::createWidget(QWidget *parent)
{
    return new EMainWindow(parent);
}

HistoryViewPlugin::HistoryViewPlugin(QObject *parent)
    : DesignerWidgetPlugin(container(QStringLiteral("HistoryView"), QStringLiteral("Display Widgets"),
                                     QStringLiteral("historyview"), QStringLiteral(":/icons/historyview.png"),
                                     QStringLiteral("historyView")),
                           parent)
{}

QWidget *HistoryViewPlugin::createWidget(QWidget *parent)
{
    return new HistoryView(parent);
}

LogViewPlugin::LogViewPlugin(QObject *parent)
    : DesignerWidgetPlugin(container(QStringLiteral("LogView"), QStringLiteral("Display Widgets"),
                                     QStringLiteral("logview"), QStringLiteral(":/icons/logview.png"),
                                     QStringLiteral("logView")),
                           parent)
{}

QWidget *LogViewPlugin::createWidget(QWidget *parent)
{
    return new LogView(parent);
}

EDockWidgetPlugin::EDockWidgetPlugin(QObject *parent)
    : DesignerWidgetPlugin(container(QStringLiteral("EDockWidget"), QStringLiteral("Containers"),
                                     QStringLiteral("edockwidget"), QStringLiteral(":/icons/edockwidget.png"),
                                     QStringLiteral("dockWidget")),
                           parent)
{}

QWidget *EDockWidgetPlugin::createWidget(QWidget *parent)
{
    // The flags are passed empty, so no special window behaviour is requested for the dock.
    return new EDockWidget(parent, Qt::WindowFlags());
}

KELApplication::KELApplication(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    // Each plug-in gets the collection as its parent. Declaring a plug-in class is not enough: it
    // joins the collection when an instance is added here.
    m_widgets << new EMainWindowPlugin(this) << new HistoryViewPlugin(this) << new LogViewPlugin(this);
}
