#include "kelgraphicanalysis.h"

#include <kel_graphic_analysis/graphic_analysis.h>

namespace {

DesignerWidgetPlugin::Description graphicAnalysis()
{
    DesignerWidgetPlugin::Description d;
    d.name = QStringLiteral("GraphicAnalysis");
    d.group = QStringLiteral("Display Widgets");
    d.includeFile = QStringLiteral("graphic_analysis");
    d.iconPath = QStringLiteral(":/icons/graphic.png");
    d.domXml = DesignerWidgetPlugin::plainTemplate(d.name, QStringLiteral("graphicAnalysis"));
    return d;
}

}  // namespace

GraphicAnalysisPlugin::GraphicAnalysisPlugin(QObject *parent)
    : DesignerWidgetPlugin(graphicAnalysis(), parent)
{}

QWidget *GraphicAnalysisPlugin::createWidget(QWidget *parent)
{
    auto *plot = new GraphicAnalysis(parent);
    if (designMode)
        plot->designMode = true;
    return plot;
}

KELGraphicAnalysis::KELGraphicAnalysis(QObject *parent)
    : QObject(parent)
{
    m_widgets << new GraphicAnalysisPlugin(this);
}
