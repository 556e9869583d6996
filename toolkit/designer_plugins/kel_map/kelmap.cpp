#include "kelmap.h"

#include <kel_map/mapview.h>

// The icon path is the one forms and Designer's widget box have always
// used; the resource system reads it as ":/icons/maps.png".
MapPlugin::MapPlugin(QObject *parent)
    : DesignerWidgetPlugin(describe(QStringLiteral("MapView"), QStringLiteral("Display Widgets"),
                                    QStringLiteral("mapview"), QStringLiteral("://icons/maps.png"),
                                    QStringLiteral("map")),
                           parent)
{}

QWidget *MapPlugin::createWidget(QWidget *parent)
{
    return new MapView(parent);
}

MapDesignerPlugin::MapDesignerPlugin(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    m_widgets << new MapPlugin(this);
}
