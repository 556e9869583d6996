/*
 * Describes the plot widget to Qt Designer and makes plots on request, passing the plug-in's
 * designMode on to each new one.
 */
#include "kelgraphic.h"

#include <kel/graphic.h>

GraphicPlugin::GraphicPlugin(QObject *parent)
    : DesignerWidgetPlugin(describe(QStringLiteral("Graphic"), QStringLiteral("Display Widgets"),
                                    QStringLiteral("graphic"), QStringLiteral(":/icons/graphic.png"),
                                    QStringLiteral("graphic")),
                           parent)
{}

QWidget *GraphicPlugin::createWidget(QWidget *parent)
{
    auto *plot = new Graphic(parent);
    // Read at each creation, so a plot made earlier keeps its setting.
    if (designMode)
        plot->designMode = true;
    return plot;
}

KELGraphic::KELGraphic(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    m_widgets << new GraphicPlugin(this);
}
