#pragma once
// The toolkit plot in Qt Designer: a collection of its one widget, which
// marks the plots it makes inside Designer as previews.

#include <kel/designerwidgetplugin.h>

#include <QList>

class GraphicPlugin : public DesignerWidgetPlugin
{
public:
    explicit GraphicPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELGraphic : public QObject, public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.graphic")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit KELGraphic(QObject *parent = nullptr);
    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return m_widgets; }

private:
    QList<QDesignerCustomWidgetInterface *> m_widgets;
};
