// Answers of the current-weather service: WeatherReport::read on the body.
#include "fuzzcommon.h"
#include <WebServices/weatherreport.h>
#include <neb/nbjson.h>

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = TqlFuzz::bytes(data, size);
    WeatherReport report;
    report.read(body);
    // A body that is no JSON object leaves the values as they were.
    if (!NBJson::parse(body).isObject() && (report.sunset.isValid() || report.temperature != 0))
        abort();
    return 0;
}
