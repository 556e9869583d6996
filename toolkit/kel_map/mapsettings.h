#pragma once
// Settings of the map library, read once from "map.conf" in the per-user
// configuration folder (key = value text) and changeable by the program:
//
//   tiles.base        tile server, scheme and host ("https://tile.example")
//   geocoder.base     reverse geocoder, scheme and host
//   userAgent         User-Agent of every request; public tile and
//                     geocoding services ask for one that names the program
//   cache.diskBytes   the tile folder is trimmed, oldest files first, to
//                     this size
//   bulk.maxTiles     most tiles one bulk download of the view may fetch
//
// A base must be http or https with a host; anything else in the file is
// ignored with a log line and the default kept. GUI thread.

#include <kel_map/kel_map_export.h>

#include <QString>

class KEL_MAP_EXPORT MapSettings
{
public:
    static QString tileBase();
    static QString geocoderBase();
    static QString userAgent();
    static qint64 diskCacheBytes();
    static int bulkTileLimit();

    // Setters refuse what the file would refuse (false) and do not write
    // the file.
    static bool setTileBase(const QString &base);
    static bool setGeocoderBase(const QString &base);
    static bool setUserAgent(const QString &agent);
    static bool setDiskCacheBytes(qint64 bytes);
    static bool setBulkTileLimit(int tiles);

    // Reads the file again over the defaults.
    static void reload();
    static QString fileName();

    // "scheme://host[:port]" of an http or https address, without a
    // trailing slash; empty for anything else.
    static QString normalisedBase(const QString &base);
};
