// Answers of the reverse geocoder: the answer reader and the place name and
// coordinate read from what it gives.
#include "fuzzcommon.h"
#include <kel_map/osmgeocoding.h>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = TqlFuzz::bytes(data, size);
    const QJsonDocument answer = OSMGeocodingResult::readAnswer(body);
    const QString name = OSMGeocodingResult::displayNameOf(answer);
    const QPointF at = OSMGeocodingResult::coordinateOf(answer);
    // The coordinate is always a number, and a name only comes from an
    // object.
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
        abort();
    if (!name.isEmpty() && !answer.isObject())
        abort();
    return 0;
}
