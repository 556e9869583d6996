#pragma once
// The analysis plot in Qt Designer: a collection of its one widget, which
// marks the plots it makes inside Designer as previews.

#include <kel/designerwidgetplugin.h>

class GraphicAnalysisPlugin : public DesignerWidgetPlugin
{
public:
    explicit GraphicAnalysisPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELGraphicAnalysis : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.graphic_analysis")

public:
    explicit KELGraphicAnalysis(QObject *parent = nullptr);
};
