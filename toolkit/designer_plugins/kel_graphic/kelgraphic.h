#pragma once
// The toolkit plot in Qt Designer: a collection of its one widget, which
// marks the plots it makes inside Designer as previews.

#include <kel/designerwidgetplugin.h>

class GraphicPlugin : public DesignerWidgetPlugin
{
public:
    explicit GraphicPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELGraphic : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.graphic")

public:
    explicit KELGraphic(QObject *parent = nullptr);
};
