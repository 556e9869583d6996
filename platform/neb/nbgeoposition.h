#pragma once
// A position on the earth: three coordinates in one of two coordinate
// systems on a reference ellipsoid. Earth-centred (x, y, z in metres) or
// geodetic (latitude and longitude in degrees, height in metres above the
// ellipsoid); transform() converts between them on the position's own
// ellipsoid.

#include "nbcontainers.h"
#include <neb/neb_export.h>

#include <QMetaType>

// A reference ellipsoid given by its equatorial radius and flattening.
class NEB_EXPORT NBEllipsoidModel
{
public:
    NBEllipsoidModel() = default;
    NBEllipsoidModel(double equatorialRadius, double flattening)
        : m_a(equatorialRadius)
        , m_f(flattening)
    {}

    // The ellipsoid of GPS and of web maps.
    static NBEllipsoidModel WGS84Ellipsoid();

    double equatorialRadius() const { return m_a; }
    double flattening() const { return m_f; }
    double eccentricitySquared() const { return m_f * (2.0 - m_f); }

    bool operator==(const NBEllipsoidModel &other) const { return m_a == other.m_a && m_f == other.m_f; }

private:
    double m_a = 6378137.0;
    double m_f = 1.0 / 298.257223563;
};

class NEB_EXPORT NBGeoPosition
{
public:
    enum CoordinateSystem {
        EarthCentered = 0,  // x, y, z in metres
        Geodetic = 1,       // latitude, longitude (degrees), height (metres)
    };

    NBGeoPosition() = default;
    // Coordinates beyond the first three are ignored, missing ones are 0.
    NBGeoPosition(const NBVector<double> &coordinates, CoordinateSystem system = Geodetic,
                  const NBEllipsoidModel &ellipsoid = NBEllipsoidModel::WGS84Ellipsoid());
    NBGeoPosition(double latitude, double longitude, double height,
                  const NBEllipsoidModel &ellipsoid = NBEllipsoidModel::WGS84Ellipsoid());

    CoordinateSystem coordinateSystem() const { return m_system; }
    const NBEllipsoidModel &ellipsoid() const { return m_ellipsoid; }
    NBVector<double> coordinates() const { return {m_c[0], m_c[1], m_c[2]}; }

    // Converts the coordinates in place; a position already in that system
    // stays as it is.
    void transform(CoordinateSystem system);
    NBGeoPosition transformed(CoordinateSystem system) const;

    // The geodetic coordinates, whatever the position is held in.
    double latitude() const;
    double longitude() const;
    double height() const;

    bool operator==(const NBGeoPosition &other) const;
    bool operator!=(const NBGeoPosition &other) const { return !(*this == other); }

private:
    double m_c[3] = {0.0, 0.0, 0.0};
    CoordinateSystem m_system = Geodetic;
    NBEllipsoidModel m_ellipsoid;
};

Q_DECLARE_METATYPE(NBGeoPosition)
