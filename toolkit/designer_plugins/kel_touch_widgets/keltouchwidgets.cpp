/*
 * Describes three touch widgets to Qt Designer and builds them on request. A local helper fixes
 * their common group and lets a plug-in supply its own form template. The slider and the button
 * row are filled with sample content in createWidget, while the button is returned as constructed.
 */
#include "keltouchwidgets.h"

#include <kel_touch_widgets/touchbuttframe.h>
#include <kel_touch_widgets/touchbutton.h>
#include <kel_touch_widgets/touchslider.h>

namespace {

// An omitted domXml is passed on to describe as an empty string; only the button row supplies a
// template of its own.
DesignerWidgetPlugin::Description touch(const QString &name, const QString &header, const QString &icon,
                                        const QString &objectName, const QString &domXml = QString())
{
    return DesignerWidgetPlugin::describe(name, QStringLiteral("Touch Widgets"), header, icon, objectName,
                                          domXml);
}

}  // namespace

TouchSliderPlugin::TouchSliderPlugin(QObject *parent)
    : DesignerWidgetPlugin(touch(QStringLiteral("TouchSlider"), QStringLiteral("touchslider"),
                                 QStringLiteral(":/icons/touchslider.png"), QStringLiteral("touchSlider")),
                           parent)
{}

QWidget *TouchSliderPlugin::createWidget(QWidget *parent)
{
    auto *slider = new TouchSlider(parent);
    // The range is set before the value, so that 2.2 already lies within -5 to 5 when it arrives.
    // It also falls on the 0.2 grid counted from the minimum: -5 + 36 * 0.2 = 2.2.
    slider->setMinimum(-5);
    slider->setMaximum(5);
    slider->setPrecision(0.2);
    slider->setValue(2.2);
    slider->setPrefix(QStringLiteral("Distanse"));
    slider->setSuffix(QStringLiteral("meters"));
    return slider;
}

// The template gives a dropped row a starting size of 100 by 100. The class and object name inside
// the XML repeat the arguments above it and have to be changed together with them.
TouchButtFramePlugin::TouchButtFramePlugin(QObject *parent)
    : DesignerWidgetPlugin(
        touch(QStringLiteral("TouchButtFrame"), QStringLiteral("touchbuttframe"),
              QStringLiteral(":/icons/touchbuttframe.png"), QStringLiteral("touchButtFrame"),
              QStringLiteral("<ui language=\"c++\">\n"
                             " <widget class=\"TouchButtFrame\" name=\"touchButtFrame\">\n"
                             "  <property name=\"geometry\">\n"
                             "   <rect>\n    <x>0</x>\n    <y>0</y>\n    <width>100</width>\n"
                             "    <height>100</height>\n   </rect>\n"
                             "  </property>\n"
                             " </widget>\n"
                             "</ui>\n")),
        parent)
{}

QWidget *TouchButtFramePlugin::createWidget(QWidget *parent)
{
    auto *frame = new TouchButtFrame(parent, Qt::Horizontal);
    // Two sample captions give the row buttons to show.
    frame->setButtons({QStringLiteral("First"), QStringLiteral("Second")});
    return frame;
}

TouchButtonPlugin::TouchButtonPlugin(QObject *parent)
    : DesignerWidgetPlugin(touch(QStringLiteral("TouchButton"), QStringLiteral("touchbutton"),
                                 QStringLiteral(":/icons/touchbutton.png"), QStringLiteral("touchButton")),
                           parent)
{}

QWidget *TouchButtonPlugin::createWidget(QWidget *parent)
{
    return new TouchButton(parent);
}

KELTouchWidgets::KELTouchWidgets(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    m_widgets << new TouchSliderPlugin(this) << new TouchButtFramePlugin(this) << new TouchButtonPlugin(this);
}
