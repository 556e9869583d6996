#pragma once
// The block view in Qt Designer: a collection of its one widget.

#include <kel/designerwidgetplugin.h>

#include <QList>

class BlockViewPlugin : public DesignerWidgetPlugin
{
public:
    explicit BlockViewPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELBlockView : public QObject, public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.blockview")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit KELBlockView(QObject *parent = nullptr);
    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return m_widgets; }

private:
    QList<QDesignerCustomWidgetInterface *> m_widgets;
};
