#pragma once
// The plug-ins of the twelve panel widgets. All sit in the group
// "TQL Widgets" with no tool tip and none is a container, not even the
// three whose templates bring pages. Previews, only once Designer has
// initialised the plug-in: the timer shows its picture instead of hiding,
// the button draws its marks and checks its command every second, the plot
// runs its preview hook.

#include <kel/designerwidgetplugin.h>

class QTimerWidgetPlugin : public DesignerWidgetPlugin
{
public:
    explicit QTimerWidgetPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TQLButtonPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLButtonPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;

protected:
    void initializeOnce(QDesignerFormEditorInterface *core) override;
};

class TQLSliderPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLSliderPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TQLTabWidgetPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLTabWidgetPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TQLStackedWidgetPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLStackedWidgetPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TQLScrollAreaPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLScrollAreaPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TQLClockPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLClockPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TQLThermometerPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLThermometerPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TQLLightPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLLightPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TQLSwitchPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLSwitchPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class TQLGraphicPlugin : public DesignerWidgetPlugin
{
public:
    explicit TQLGraphicPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;

protected:
    void initializeOnce(QDesignerFormEditorInterface *core) override;
};

class BusyIconPlugin : public DesignerWidgetPlugin
{
public:
    explicit BusyIconPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};
