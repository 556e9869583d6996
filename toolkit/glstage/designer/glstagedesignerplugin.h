#pragma once
// The 3D view in Qt Designer. Once Designer has started the plug-in, every
// view it makes shows a small preview scene of its own: three axis lines, a
// light riding on the camera, 60 frames per second.

#include <kel/designerwidgetplugin.h>

class GLStagePlugin : public DesignerWidgetPlugin
{
public:
    explicit GLStagePlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class GLStageDesignerPlugin : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.glstage")

public:
    explicit GLStageDesignerPlugin(QObject *parent = nullptr);
};
