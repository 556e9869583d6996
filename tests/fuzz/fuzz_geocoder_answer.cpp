// Answers of the reverse geocoder: the answer reader and the place name and
// coordinate read from what it gives. Qt's JSON parser carries no coverage
// instrumentation, so the harness walks what it parsed and turns the kinds
// of value and their depths into coverage of its own.
#include "fuzzcommon.h"
#include <kel_map/osmgeocoding.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

int walk(const QJsonValue &value, int depth)
{
    if (depth > 12)
        return 0;
    switch (value.type()) {
    case QJsonValue::Object: {
        int n = 1;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            n += walk(it.value(), depth + 1) + (it.key() == QLatin1String("display_name") ? 1 : 0);
        return n;
    }
    case QJsonValue::Array: {
        int n = 1;
        for (const QJsonValue &v : value.toArray())
            n += walk(v, depth + 1);
        return n;
    }
    case QJsonValue::String:
        return value.toString().isEmpty() ? 1 : 2;
    case QJsonValue::Double:
        return std::isfinite(value.toDouble()) ? 1 : 3;
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 2;
    default:
        return 1;
    }
}

}  // namespace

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
    // Kept, so the walk is not optimised away.
    static volatile int values = 0;
    if (answer.isObject())
        values = walk(answer.object(), 0);
    else if (answer.isArray())
        values = walk(answer.array(), 0);
    return 0;
}
