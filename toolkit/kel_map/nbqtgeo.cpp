/*
 * Converts the position to geodetic form before copying latitude, longitude and height into Qt's
 * coordinate.
 */
#include "nbqtgeo.h"

#include <neb/nbgeoposition.h>

#include <QGeoCoordinate>

QGeoCoordinate NB2QGeoPosition(const NBGeoPosition &position)
{
    const NBGeoPosition geodetic = position.transformed(NBGeoPosition::Geodetic);
    return QGeoCoordinate(geodetic.latitude(), geodetic.longitude(), geodetic.height());
}
