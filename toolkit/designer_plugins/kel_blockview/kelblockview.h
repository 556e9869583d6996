#pragma once
// The block view in Qt Designer: a collection of its one widget.

#include <kel/designerwidgetplugin.h>

class BlockViewPlugin : public DesignerWidgetPlugin
{
public:
    explicit BlockViewPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELBlockView : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.blockview")

public:
    explicit KELBlockView(QObject *parent = nullptr);
};
