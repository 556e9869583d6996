#pragma once
// The analysis plot in Qt Designer: a collection of its one widget, which
// marks the plots it makes inside Designer as previews.

#include <kel/designerwidgetplugin.h>

#include <QList>

class GraphicAnalysisPlugin : public DesignerWidgetPlugin
{
public:
    explicit GraphicAnalysisPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELGraphicAnalysis : public QObject, public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.graphic_analysis")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit KELGraphicAnalysis(QObject *parent = nullptr);
    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return m_widgets; }

private:
    QList<QDesignerCustomWidgetInterface *> m_widgets;
};
