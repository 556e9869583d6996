#pragma once
// The tile map in Qt Designer: a collection of its one widget.

#include <kel/designerwidgetplugin.h>

class MapPlugin : public DesignerWidgetPlugin
{
public:
    explicit MapPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class MapDesignerPlugin : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.map")

public:
    explicit MapDesignerPlugin(QObject *parent = nullptr);
};
