/*
 * Declares the properties of a two-pin gateway block, one set for each direction between its pins,
 * and a switch that changes the flags of them all.
 */
#include "simplegwplugin.h"

#include <kel/blockitem.h>
#include <kel/keltypes.h>

QList<PropertyStorage::Property> SimpleGWPlugin::addProperties(const BlockItem *block,
                                                               PropertyStorage current)
{
    QList<PropertyStorage::Property> out{
        {QStringLiteral("fixed properties"), false, QStringLiteral("Hide Gateway properties"), 3}};
    // With the switch on, 3 is or-ed into the flags of the eight direction properties; the label's
    // 13 becomes 15.
    const int lock = current.propertyValueByName(QStringLiteral("fixed properties")).toBool() ? 3 : 0;
    // Directions are named after two pins, so without exactly two only the switch is returned.
    if (!block || block->pins().size() != 2)
        return out;
    const QString a = block->pins().at(0)->text();
    const QString b = block->pins().at(1)->text();
    const QString directions[2] = {a + QStringLiteral(" -> ") + b, b + QStringLiteral(" -> ") + a};
    for (int i = 0; i < 2; ++i) {
        // The number keeps the names apart: for pins A and B, "0: direction" shows A -> B and "1:
        // direction" shows B -> A.
        const QString n = QString::number(i);
        out.append(
            {n + QStringLiteral(": direction"), QLatin1Char(' ') + directions[i], QString(), 13 | lock});
        out.append({n + QStringLiteral(": mode"),
                    QVariant::fromValue(KEL::Enum({QStringLiteral("pack"), QStringLiteral("unpack")}, 0)),
                    QString(), lock});
        out.append({n + QStringLiteral(": header"), QString(), QStringLiteral("Packet header"), lock});
        out.append({n + QStringLiteral(": footer"), QString(), QStringLiteral("Packet footer"), lock});
    }
    return out;
}
