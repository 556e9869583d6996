/*
 * Converts geo positions to a line of text and back, and hands both directions to Qt's meta-type
 * system. Writing goes through geodetic coordinates first; reading always yields a position, with
 * zeros for what it can't parse.
 */
#include "geopositiontext.h"

#include <QLocale>
#include <QMetaType>
#include <QStringList>

#include <cmath>

namespace {

double number(const QString &part)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(part.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Fixed notation without the sign of a value that rounds to zero: "-0.00"
// would read back as 0 and then be written "0.00", so the text a position
// is written as would change with every save.
QString fixed(double value, int decimals)
{
    QString text = NBString::dtos(value, decimals);
    // All characters but the sign and the point must be zeros: "-0.00" has 3 zeros in 5 characters
    // and loses its sign, "-0.10" has 2 and keeps it.
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 2)
        text.remove(0, 1);
    return text;
}

QStringList threeParts(const QString &text, QChar separator)
{
    QStringList parts = text.split(separator);
    if (parts.size() == 2)
        parts.append(QStringLiteral("0"));
    return parts;
}

}  // namespace

NBString GeoPositionText::toText(const NBGeoPosition &position)
{
    const NBGeoPosition p = position.transformed(NBGeoPosition::Geodetic);
    return NBString(fixed(p.latitude(), 8) + QLatin1String(", ") + fixed(p.longitude(), 8)
                    + QLatin1String(", ") + fixed(p.height(), 2));
}

NBGeoPosition GeoPositionText::fromText(const QString &text)
{
    QStringList parts = threeParts(text, QLatin1Char(','));
    // "55.7; 37.6" is a single part at ",", so it is split again at ";" and gets the height "0".
    if (parts.size() < 3)
        parts = threeParts(text, QLatin1Char(';'));
    NBVector<double> v{0.0, 0.0, 0.0};
    if (parts.size() >= 3)
        v = {number(parts.at(0)), number(parts.at(1)), number(parts.at(2))};
    return NBGeoPosition(v, NBGeoPosition::Geodetic, NBEllipsoidModel::WGS84Ellipsoid());
}

int GeoPositionText::registerType()
{
    // The static runs this once; Qt refuses a second converter for the same pair of types.
    static const int id = [] {
        const int type = qRegisterMetaType<NBGeoPosition>("NBGeoPosition");
        QMetaType::registerConverter<NBGeoPosition, NBString>(&GeoPositionText::toText);
        QMetaType::registerConverter<NBGeoPosition, QString>(
            [](const NBGeoPosition &p) { return QString(GeoPositionText::toText(p)); });
        QMetaType::registerConverter<NBString, NBGeoPosition>(
            [](const NBString &t) { return GeoPositionText::fromText(t); });
        QMetaType::registerConverter<QString, NBGeoPosition>(&GeoPositionText::fromText);
        return type;
    }();
    return id;
}
