#pragma once
// The touch widgets in Qt Designer's group "Touch Widgets": slider, button
// row and button, with previews that show what each looks like in use.

#include <kel/designerwidgetplugin.h>

class TouchSliderPlugin : public DesignerWidgetPlugin
{
public:
    explicit TouchSliderPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TouchButtFramePlugin : public DesignerWidgetPlugin
{
public:
    explicit TouchButtFramePlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TouchButtonPlugin : public DesignerWidgetPlugin
{
public:
    explicit TouchButtonPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELTouchWidgets : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.touch_widgets")

public:
    explicit KELTouchWidgets(QObject *parent = nullptr);
};
