#include "kelgraphic.h"

#include <kel/graphic.h>

namespace {

DesignerWidgetPlugin::Description graphic()
{
    DesignerWidgetPlugin::Description d;
    d.name = QStringLiteral("Graphic");
    d.group = QStringLiteral("Display Widgets");
    d.includeFile = QStringLiteral("graphic");
    d.iconPath = QStringLiteral(":/icons/graphic.png");
    d.domXml = DesignerWidgetPlugin::plainTemplate(d.name, QStringLiteral("graphic"));
    return d;
}

}  // namespace

GraphicPlugin::GraphicPlugin(QObject *parent)
    : DesignerWidgetPlugin(graphic(), parent)
{}

QWidget *GraphicPlugin::createWidget(QWidget *parent)
{
    auto *plot = new Graphic(parent);
    if (designMode)
        plot->designMode = true;
    return plot;
}

KELGraphic::KELGraphic(QObject *parent)
    : QObject(parent)
{
    m_widgets << new GraphicPlugin(this);
}
