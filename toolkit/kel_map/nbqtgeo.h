#pragma once
// The bridge between platform geo positions and Qt Positioning. It lives
// with the map library, the one library that hands positions to Qt's
// positioning types: the core toolkit stays free of Qt Positioning, whose
// package brings a location service (and with it modem and Wi-Fi daemons)
// onto every machine that installs it.

#include <kel_map/kel_map_export.h>

class NBGeoPosition;
class QGeoCoordinate;

// The geodetic latitude, longitude and height of a platform position as Qt's
// positioning coordinate (callers link Qt Positioning for the type).
KEL_MAP_EXPORT QGeoCoordinate NB2QGeoPosition(const NBGeoPosition &position);
