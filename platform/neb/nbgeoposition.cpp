/*
 * Converts positions between geodetic and earth-centred coordinates on an ellipsoid. m_c holds
 * three numbers whose meaning and unit depend on m_system, so transform() changes both together.
 * The getters leave the object alone and convert a copy when it is held earth-centred; code that
 * needs several geodetic values from such a position saves work by calling transformed() once.
 */
#include "nbgeoposition.h"

#include <QtMath>

#include <cmath>

NBEllipsoidModel NBEllipsoidModel::WGS84Ellipsoid()
{
    return NBEllipsoidModel(6378137.0, 1.0 / 298.257223563);
}

// A system value other than EarthCentered is taken as Geodetic.
NBGeoPosition::NBGeoPosition(const NBVector<double> &coordinates, CoordinateSystem system,
                             const NBEllipsoidModel &ellipsoid)
    : m_system(system == EarthCentered ? EarthCentered : Geodetic)
    , m_ellipsoid(ellipsoid)
{
    for (int i = 0; i < 3 && i < coordinates.size(); ++i)
        m_c[i] = coordinates.at(i);
}

NBGeoPosition::NBGeoPosition(double latitude, double longitude, double height,
                             const NBEllipsoidModel &ellipsoid)
    : m_ellipsoid(ellipsoid)
{
    m_c[0] = latitude;
    m_c[1] = longitude;
    m_c[2] = height;
}

void NBGeoPosition::transform(CoordinateSystem system)
{
    if (system == m_system || (system != EarthCentered && system != Geodetic))
        return;
    const double a = m_ellipsoid.equatorialRadius();
    const double e2 = m_ellipsoid.eccentricitySquared();
    if (system == EarthCentered) {
        const double phi = qDegreesToRadians(m_c[0]);
        const double lambda = qDegreesToRadians(m_c[1]);
        const double h = m_c[2];
        // The distance along the surface normal to the polar axis. At latitude, longitude and
        // height 0 it equals a, which gives (6378137, 0, 0) on WGS84.
        const double n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
        m_c[0] = (n + h) * std::cos(phi) * std::cos(lambda);
        m_c[1] = (n + h) * std::cos(phi) * std::sin(lambda);
        m_c[2] = (n * (1.0 - e2) + h) * std::sin(phi);
    } else {
        // Iterating the latitude converges to well below a millimetre in a
        // few steps everywhere outside the earth's very centre.
        const double x = m_c[0], y = m_c[1], z = m_c[2];
        const double p = std::hypot(x, y);
        const double lambda = std::atan2(y, x);
        // Exact for a point on the surface (h = 0); the loop corrects it for height.
        double phi = std::atan2(z, p * (1.0 - e2));
        double h = 0.0;
        for (int i = 0; i < 8; ++i) {
            const double n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
            // Near the poles cos(phi) is almost 0 and cannot be divided by, so the height is
            // measured along the axis, from the polar surface at n * (1 - e2), about 6356752 m on
            // WGS84.
            h = std::abs(std::cos(phi)) > 1e-12 ? p / std::cos(phi) - n : std::abs(z) - n * (1.0 - e2);
            phi = std::atan2(z, p * (1.0 - e2 * n / (n + h)));
        }
        m_c[0] = qRadiansToDegrees(phi);
        m_c[1] = qRadiansToDegrees(lambda);
        m_c[2] = h;
    }
    m_system = system;
}

NBGeoPosition NBGeoPosition::transformed(CoordinateSystem system) const
{
    NBGeoPosition copy(*this);
    copy.transform(system);
    return copy;
}

double NBGeoPosition::latitude() const
{
    return m_system == Geodetic ? m_c[0] : transformed(Geodetic).m_c[0];
}

double NBGeoPosition::longitude() const
{
    return m_system == Geodetic ? m_c[1] : transformed(Geodetic).m_c[1];
}

double NBGeoPosition::height() const
{
    return m_system == Geodetic ? m_c[2] : transformed(Geodetic).m_c[2];
}

// Compares exactly and without converting, so the same place held in two systems is unequal.
bool NBGeoPosition::operator==(const NBGeoPosition &other) const
{
    return m_system == other.m_system && m_ellipsoid == other.m_ellipsoid && m_c[0] == other.m_c[0]
           && m_c[1] == other.m_c[1] && m_c[2] == other.m_c[2];
}
