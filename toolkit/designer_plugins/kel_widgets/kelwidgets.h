#pragma once
// The toolkit's general widgets in Qt Designer: input, display, button and
// editor widgets, one plug-in each, in the widget box order of the
// collection. A plug-in only describes its widget and makes one; none of
// them is a container or does anything when Designer starts it.

#include <kel/designerwidgetplugin.h>

#include <kel/clineedit.h>
#include <kel/colorbutton.h>
#include <kel/ecombobox.h>
#include <kel/evalspinbox.h>
#include <kel/iconedlabel.h>
#include <kel/image_view.h>
#include <kel/qcodeedit.h>
#include <kel/qipedit.h>
#include <kel/qnbconfigwidget.h>
#include <kel/qnbconsole.h>
#include <kel/qpointedit.h>
#include <kel/qrectedit.h>
#include <kel/qvariantedit.h>
#include <kel/rangeslider.h>
#include <kel/scroll_spin_box.h>
#include <kel/shortcuts.h>
#include <kel/spinslider.h>

// A plug-in whose widget is made from its parent alone.
template <class Widget>
class ToolkitWidgetPlugin : public DesignerWidgetPlugin
{
public:
    using DesignerWidgetPlugin::DesignerWidgetPlugin;
    QWidget *createWidget(QWidget *parent) override { return new Widget(parent); }
};

class SpinSliderPlugin : public ToolkitWidgetPlugin<SpinSlider>
{
public:
    explicit SpinSliderPlugin(QObject *parent);
};

class ColorButtonPlugin : public ToolkitWidgetPlugin<ColorButton>
{
public:
    explicit ColorButtonPlugin(QObject *parent);
};

// Inside Designer the editor must not list Designer's own actions.
class ShortcutsPlugin : public DesignerWidgetPlugin
{
public:
    explicit ShortcutsPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class CLineEditPlugin : public ToolkitWidgetPlugin<CLineEdit>
{
public:
    explicit CLineEditPlugin(QObject *parent);
};

class QIPEditPlugin : public DesignerWidgetPlugin
{
public:
    explicit QIPEditPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class QPointEditPlugin : public ToolkitWidgetPlugin<QPointEdit>
{
public:
    explicit QPointEditPlugin(QObject *parent);
};

class QRectEditPlugin : public ToolkitWidgetPlugin<QRectEdit>
{
public:
    explicit QRectEditPlugin(QObject *parent);
};

class EComboBoxPlugin : public ToolkitWidgetPlugin<EComboBox>
{
public:
    explicit EComboBoxPlugin(QObject *parent);
};

class QNBConsolePlugin : public ToolkitWidgetPlugin<QNBConsole>
{
public:
    explicit QNBConsolePlugin(QObject *parent);
};

class IconedLabelPlugin : public ToolkitWidgetPlugin<IconedLabel>
{
public:
    explicit IconedLabelPlugin(QObject *parent);
};

class QCodeEditPlugin : public ToolkitWidgetPlugin<QCodeEdit>
{
public:
    explicit QCodeEditPlugin(QObject *parent);
};

class QVariantEditPlugin : public ToolkitWidgetPlugin<QVariantEdit>
{
public:
    explicit QVariantEditPlugin(QObject *parent);
};

// The configuration editor starts without a configuration in Designer.
class QNBConfigPlugin : public DesignerWidgetPlugin
{
public:
    explicit QNBConfigPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class EvalSpinBoxPlugin : public ToolkitWidgetPlugin<EvalSpinBox>
{
public:
    explicit EvalSpinBoxPlugin(QObject *parent);
};

class ImageViewPlugin : public ToolkitWidgetPlugin<ImageView>
{
public:
    explicit ImageViewPlugin(QObject *parent);
};

class ScrollSpinBoxPlugin : public ToolkitWidgetPlugin<ScrollSpinBox>
{
public:
    explicit ScrollSpinBoxPlugin(QObject *parent);
};

class RangeSliderPlugin : public ToolkitWidgetPlugin<RangeSlider>
{
public:
    explicit RangeSliderPlugin(QObject *parent);
};

class KELWidgets : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.widgets")

public:
    explicit KELWidgets(QObject *parent = nullptr);
};
