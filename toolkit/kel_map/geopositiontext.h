#pragma once
// The text form of a geo position, as lines of variant editors show it and
// as NBVariant converts it to and from NBString once the map library is
// loaded:
//
//   "55.75583000, 37.61730000, 120.00"
//
// geodetic latitude and longitude with 8 decimals and the height with 2,
// on the WGS 84 ellipsoid. Reading splits at "," (two parts get a height
// of 0), or failing that at ";" with the same rule; three or more parts
// give latitude, longitude and height from the first three (a part that is
// no finite number counts 0); anything else reads as (0, 0, 0).

#include <kel_map/kel_map_export.h>
#include <neb/nbgeoposition.h>
#include <neb/nbstring.h>

class KEL_MAP_EXPORT GeoPositionText
{
public:
    static NBString toText(const NBGeoPosition &position);
    static NBGeoPosition fromText(const QString &text);

    // Registers NBGeoPosition as a variant type with the two conversions;
    // done by the library when it loads, later calls do nothing.
    static int registerType();
};
