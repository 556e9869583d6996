/*
 * Keeps the map's service addresses, user agent and limits in one record for the whole process.
 * The first access loads the settings file; later ones use the record. Setters check their input
 * and change the record only if it passes. A reload starts from the defaults and sends the file's
 * entries through the same setters, so a bad entry leaves its default in place.
 */
#include "mapsettings.h"

#include <kel/kelutils.h>
#include <kel/qnbconfig.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

namespace {

const char DefaultTileBase[] = "https://tile.openstreetmap.org";
const char DefaultGeocoderBase[] = "https://nominatim.openstreetmap.org";
const qint64 DefaultDiskBytes = 512ll * 1024 * 1024;
const int DefaultBulkTiles = 2000;
// A bulk download beyond this is refused even when the file asks for it:
// public tile servers forbid mass downloads.
const int MaxBulkTiles = 100000;

struct Values
{
    QString tileBase = QLatin1String(DefaultTileBase);
    QString geocoderBase = QLatin1String(DefaultGeocoderBase);
    // Empty until reload fills it, as the default depends on the application name known only at
    // run time.
    QString userAgent;
    qint64 diskBytes = DefaultDiskBytes;
    int bulkTiles = DefaultBulkTiles;
    bool loaded = false;
};

Values &values()
{
    // Built on first use, so it doesn't depend on the order in which static objects are
    // initialised.
    static Values v;
    return v;
}

QString defaultAgent()
{
    const QString program = QCoreApplication::applicationName();
    return QStringLiteral("TQL-Map/1.1 (%1; building automation)")
        .arg(program.isEmpty() ? QStringLiteral("TQL") : program);
}

bool validAgent(const QString &agent)
{
    // The text goes into an HTTP header, so only printable ASCII passes, at most 256 characters; a
    // line break or tab refuses it. Length and characters are checked before trimming.
    if (agent.trimmed().isEmpty() || agent.size() > 256)
        return false;
    for (const QChar c : agent)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

Values &loaded()
{
    Values &v = values();
    if (!v.loaded)
        MapSettings::reload();
    return v;
}

}  // namespace

// Reduces an address to scheme, host and optional port, and returns an empty string for a refusal.
// A lone trailing slash is dropped, while a real path, query, fragment or user name refuses the
// address.
QString MapSettings::normalisedBase(const QString &base)
{
    const QUrl url(base.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QString();
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return QString();
    return url.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded);
}

QString MapSettings::fileName()
{
    return KEL::userPath(KEL::UserConfig, QStringLiteral("map.conf"));
}

void MapSettings::reload()
{
    Values &v = values();
    // Drops values set by program code too, not just those from the file.
    v = Values();
    v.userAgent = defaultAgent();
    // Must be set before the setters below run: they go through loaded(), which would otherwise
    // call reload again without end.
    v.loaded = true;
    const QString file = fileName();
    // Having no file is normal and gives the defaults without a warning.
    if (!QFileInfo(file).isFile())
        return;
    QNBConfig config;
    if (!config.open(file)) {
        qWarning().noquote() << "[MapSettings::reload] Error: can`t read" << file;
        return;
    }
    const auto refuse = [&](const char *key) {
        qWarning().noquote() << "[MapSettings::reload] Error: bad" << key << "in" << file << "- default kept";
    };
    if (config.hasEntry(QStringLiteral("tiles.base"))
        && !setTileBase(config.value(QStringLiteral("tiles.base"))))
        refuse("tiles.base");
    if (config.hasEntry(QStringLiteral("geocoder.base"))
        && !setGeocoderBase(config.value(QStringLiteral("geocoder.base"))))
        refuse("geocoder.base");
    if (config.hasEntry(QStringLiteral("userAgent"))
        && !setUserAgent(config.value(QStringLiteral("userAgent"))))
        refuse("userAgent");
    bool ok = false;
    if (config.hasEntry(QStringLiteral("cache.diskBytes"))) {
        // The entry must be a plain number of bytes; "512 MB" fails to convert and is refused.
        const qint64 bytes = config.value(QStringLiteral("cache.diskBytes")).trimmed().toLongLong(&ok);
        if (!ok || !setDiskCacheBytes(bytes))
            refuse("cache.diskBytes");
    }
    if (config.hasEntry(QStringLiteral("bulk.maxTiles"))) {
        const int tiles = config.value(QStringLiteral("bulk.maxTiles")).trimmed().toInt(&ok);
        if (!ok || !setBulkTileLimit(tiles))
            refuse("bulk.maxTiles");
    }
}

QString MapSettings::tileBase()
{
    return loaded().tileBase;
}

QString MapSettings::geocoderBase()
{
    return loaded().geocoderBase;
}

QString MapSettings::userAgent()
{
    return loaded().userAgent;
}

qint64 MapSettings::diskCacheBytes()
{
    return loaded().diskBytes;
}

int MapSettings::bulkTileLimit()
{
    return loaded().bulkTiles;
}

bool MapSettings::setTileBase(const QString &base)
{
    const QString b = normalisedBase(base);
    if (b.isEmpty())
        return false;
    // loaded() reads the file before the value is stored; otherwise the first later access would
    // load the file and overwrite it.
    loaded().tileBase = b;
    return true;
}

bool MapSettings::setGeocoderBase(const QString &base)
{
    const QString b = normalisedBase(base);
    if (b.isEmpty())
        return false;
    loaded().geocoderBase = b;
    return true;
}

bool MapSettings::setUserAgent(const QString &agent)
{
    if (!validAgent(agent))
        return false;
    loaded().userAgent = agent.trimmed();
    return true;
}

bool MapSettings::setDiskCacheBytes(qint64 bytes)
{
    // The smallest size is 1 MiB: 1048576 is accepted, 1048575 is not.
    if (bytes < 1024 * 1024)
        return false;
    loaded().diskBytes = bytes;
    return true;
}

bool MapSettings::setBulkTileLimit(int tiles)
{
    // Both ends count: 1 and 100000 pass. A value outside is refused, not clamped, and the earlier
    // limit stays.
    if (tiles < 1 || tiles > MaxBulkTiles)
        return false;
    loaded().bulkTiles = tiles;
    return true;
}
