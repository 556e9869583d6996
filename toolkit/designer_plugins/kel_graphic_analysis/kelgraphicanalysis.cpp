/*
 * Describes the analysis plot to Qt Designer and makes plots on request, handing the plug-in's
 * designMode on to them.
 */
#include "kelgraphicanalysis.h"

#include <kel_graphic_analysis/graphic_analysis.h>

GraphicAnalysisPlugin::GraphicAnalysisPlugin(QObject *parent)
    : DesignerWidgetPlugin(describe(QStringLiteral("GraphicAnalysis"), QStringLiteral("Display Widgets"),
                                    QStringLiteral("graphic_analysis"), QStringLiteral(":/icons/graphic.png"),
                                    QStringLiteral("graphicAnalysis")),
                           parent)
{}

QWidget *GraphicAnalysisPlugin::createWidget(QWidget *parent)
{
    auto *plot = new GraphicAnalysis(parent);
    // The flag is only raised here; otherwise the plot keeps the value it was constructed with.
    if (designMode)
        plot->designMode = true;
    return plot;
}

KELGraphicAnalysis::KELGraphicAnalysis(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    m_widgets << new GraphicAnalysisPlugin(this);
}
