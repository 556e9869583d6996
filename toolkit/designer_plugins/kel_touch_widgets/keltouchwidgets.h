#pragma once
// The touch widgets in Qt Designer's group "Touch Widgets": slider, button
// row and button, with previews that show what each looks like in use.

#include <kel/designerwidgetplugin.h>

#include <QList>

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

class KELTouchWidgets : public QObject, public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.touch_widgets")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit KELTouchWidgets(QObject *parent = nullptr);
    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return m_widgets; }

private:
    QList<QDesignerCustomWidgetInterface *> m_widgets;
};
