/*
 * Fills the collection with one instance of each panel plug-in, passing itself as parent; the
 * order written here is the order in the list.
 */
#include "widgets.h"

#include "panelplugins.h"

Widgets::Widgets(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    m_widgets << new QTimerWidgetPlugin(this) << new TQLButtonPlugin(this) << new TQLSliderPlugin(this)
              << new TQLTabWidgetPlugin(this) << new TQLStackedWidgetPlugin(this)
              << new TQLScrollAreaPlugin(this) << new TQLClockPlugin(this) << new TQLThermometerPlugin(this)
              << new TQLLightPlugin(this) << new TQLSwitchPlugin(this) << new TQLGraphicPlugin(this)
              << new BusyIconPlugin(this);
}
