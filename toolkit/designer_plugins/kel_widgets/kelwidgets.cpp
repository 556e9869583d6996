/*
 * Describes the toolkit's general widgets to Qt Designer, one plug-in per widget. Each constructor
 * turns its literals into a description through the local helper and passes it to the base.
 * Widgets that need only a parent get createWidget from the ToolkitWidgetPlugin template; the
 * three whose constructors are given further arguments define it here. The collection's
 * constructor then creates every plug-in and lists it in m_widgets.
 */
#include "kelwidgets.h"

namespace {

// The widget box entry of a toolkit widget: its tool tip is also its
// what's-this text; the template is the widget alone.
DesignerWidgetPlugin::Description entry(const char *name, const char *group, const char *header,
                                        const char *icon, const char *toolTip, const char *objectName)
{
    // The literals are read as Latin-1, one character per byte, so UTF-8 text outside ASCII would
    // come out garbled in Designer.
    DesignerWidgetPlugin::Description d =
        DesignerWidgetPlugin::describe(QLatin1String(name), QLatin1String(group), QLatin1String(header),
                                       QLatin1String(icon), QLatin1String(objectName));
    // Set on the finished description, since the describe call above is given no tool tip.
    d.toolTip = QLatin1String(toolTip);
    return d;
}

// Designer gathers widgets by the group's text, so sharing these constants keeps the spelling
// equal; a variant spelling would open a second group.
const char *const inputWidgets = "Input Widgets";
const char *const displayWidgets = "Display Widgets";
const char *const editorWidgets = "Editor Widgets";

}  // namespace

SpinSliderPlugin::SpinSliderPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("SpinSlider", inputWidgets, "spinslider", ":/icons/spinslider.png",
                                "Spin with Slider", "spinSlider"),
                          parent)
{}

// The group is written out in place because no other entry here uses it.
ColorButtonPlugin::ColorButtonPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("ColorButton", "Buttons", "colorbutton", ":/icons/colorbutton.png",
                                "Color Button", "colorButton"),
                          parent)
{}

ShortcutsPlugin::ShortcutsPlugin(QObject *parent)
    : DesignerWidgetPlugin(entry("Shortcuts", editorWidgets, "shortcuts", "", "Shortcuts Edit", "shortcuts"),
                           parent)
{}

QWidget *ShortcutsPlugin::createWidget(QWidget *parent)
{
    // The second argument is why this plug-in cannot use the template, which passes the parent
    // alone. It has to stay false to keep Designer's own actions out of the editor.
    return new Shortcuts(parent, false);
}

CLineEditPlugin::CLineEditPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("CLineEdit", inputWidgets, "clineedit", ":/icons/clineedit.png",
                                "Clearable Line Edit", "lineEdit"),
                          parent)
{}

// Derives from DesignerWidgetPlugin directly, because its widget is built with a second argument.
// The icon path is empty, as it is for several other entries.
QIPEditPlugin::QIPEditPlugin(QObject *parent)
    : DesignerWidgetPlugin(entry("QIPEdit", inputWidgets, "qipedit", "", "IP Edit", "ipEdit"), parent)
{}

QWidget *QIPEditPlugin::createWidget(QWidget *parent)
{
    // The edit is created with an empty string as its initial argument rather than an address.
    return new QIPEdit(parent, QString());
}

QPointEditPlugin::QPointEditPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("QPointEdit", inputWidgets, "qpointedit", "", "Point Edit", "pointEdit"),
                          parent)
{}

QRectEditPlugin::QRectEditPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("QRectEdit", inputWidgets, "qrectedit", "", "Rect Edit", "rectEdit"), parent)
{}

EComboBoxPlugin::EComboBoxPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("EComboBox", inputWidgets, "ecombobox", ":/icons/ecombobox.png",
                                "Combo Box with Search", "comboBox"),
                          parent)
{}

QNBConsolePlugin::QNBConsolePlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("QNBConsole", displayWidgets, "qnbconsole", ":/icons/qnbconsole.png",
                                "QNBConsole", "nbConsole"),
                          parent)
{}

IconedLabelPlugin::IconedLabelPlugin(QObject *parent)
    : ToolkitWidgetPlugin(
        entry("IconedLabel", displayWidgets, "iconedlabel", "", "Label with Icon", "iconedLabel"), parent)
{}

QCodeEditPlugin::QCodeEditPlugin(QObject *parent)
    : ToolkitWidgetPlugin(
        entry("QCodeEdit", inputWidgets, "qcodeedit", ":/icons/qcodeedit.png", "QCodeEdit", "codeEdit"),
        parent)
{}

QVariantEditPlugin::QVariantEditPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("QVariantEdit", inputWidgets, "qvariantedit", ":/icons/qvariantedit.png",
                                "QVariant Edit", "variantEdit"),
                          parent)
{}

// The only entry with an empty tool tip, and so with an empty what's-this text too.
QNBConfigPlugin::QNBConfigPlugin(QObject *parent)
    : DesignerWidgetPlugin(
        entry("QNBConfigWidget", editorWidgets, "qnbconfigwidget", "", "", "nbConfigWidget"), parent)
{}

QWidget *QNBConfigPlugin::createWidget(QWidget *parent)
{
    // The null pointer stands for the absent configuration, so the preview is not tied to any
    // settings object.
    return new QNBConfigWidget(parent, nullptr, false);
}

EvalSpinBoxPlugin::EvalSpinBoxPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("EvalSpinBox", inputWidgets, "evalspinbox", ":/icons/evalspinbox.png",
                                "Evaluation double SpinBox", "evalSpin"),
                          parent)
{}

// The header argument follows the widget's include file, image_view.h, not its class name; the
// scroll spin box does the same with scroll_spin_box.
ImageViewPlugin::ImageViewPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("ImageView", displayWidgets, "image_view", ":/icons/view-preview.png",
                                "Image viewer", "imageView"),
                          parent)
{}

ScrollSpinBoxPlugin::ScrollSpinBoxPlugin(QObject *parent)
    : ToolkitWidgetPlugin(entry("ScrollSpinBox", inputWidgets, "scroll_spin_box", ":/icons/scroll_spin.png",
                                "SpinBox with scroll", "spin"),
                          parent)
{}

RangeSliderPlugin::RangeSliderPlugin(QObject *parent)
    : ToolkitWidgetPlugin(
        entry("RangeSlider", inputWidgets, "rangeslider", "", "Range Slider", "rangeSlider"), parent)
{}

KELWidgets::KELWidgets(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    // The order of this chain is the order of the list. A new widget needs its plug-in class and
    // an entry here, and each plug-in is created with the collection as its parent.
    m_widgets << new SpinSliderPlugin(this) << new ColorButtonPlugin(this) << new ShortcutsPlugin(this)
              << new CLineEditPlugin(this) << new QIPEditPlugin(this) << new QPointEditPlugin(this)
              << new QRectEditPlugin(this) << new EComboBoxPlugin(this) << new QNBConsolePlugin(this)
              << new IconedLabelPlugin(this) << new QCodeEditPlugin(this) << new QVariantEditPlugin(this)
              << new QNBConfigPlugin(this) << new EvalSpinBoxPlugin(this) << new ImageViewPlugin(this)
              << new ScrollSpinBoxPlugin(this) << new RangeSliderPlugin(this);
}
