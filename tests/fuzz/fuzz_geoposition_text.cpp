// Geo positions typed into variant editors or stored as text: the text
// reader, and the text written again from what it read.
#include "fuzzcommon.h"
#include <kel_map/geopositiontext.h>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(TqlFuzz::bytes(data, size));
    const NBGeoPosition p = GeoPositionText::fromText(text);
    if (!std::isfinite(p.latitude()) || !std::isfinite(p.longitude()) || !std::isfinite(p.height()))
        abort();
    // What the writer gives reads back to the same text.
    const NBString written = GeoPositionText::toText(p);
    if (GeoPositionText::toText(GeoPositionText::fromText(written)) != written)
        abort();
    return 0;
}
