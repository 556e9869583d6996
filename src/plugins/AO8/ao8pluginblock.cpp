/*
 * Offers the same eight channel-name properties, numbered 0 to 7, for whatever block is passed.
 */
#include "ao8pluginblock.h"

QList<PropertyStorage::Property> AO8PluginBlock::addProperties(const BlockItem *, PropertyStorage)
{
    QList<PropertyStorage::Property> out;
    for (int i = 0; i < 8; ++i)
        out.append({QStringLiteral("Channel %1 name").arg(i), QString(), QString(), 0});
    return out;
}
