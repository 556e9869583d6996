/*
 * Updates the report in place, group by group, so values of an earlier answer survive when a group
 * is absent. The result is independent of the update: an answer whose "cod" is not 200 returns
 * false but may already have changed values.
 */
#include "weatherreport.h"

#include <neb/nbjson.h>

#include <QJsonDocument>
#include <QJsonObject>

bool WeatherReport::read(const QByteArray &body)
{
    const QJsonDocument document = NBJson::parse(body);
    if (document.isEmpty() || !document.isObject())
        return false;
    const QJsonObject answer = document.object();
    if (answer.contains(QLatin1String("sys"))) {
        const QJsonObject sys = answer.value(QLatin1String("sys")).toObject();
        // A missing time reads 0 and becomes the start of 1970, not an invalid date.
        sunset = QDateTime::fromSecsSinceEpoch(sys.value(QLatin1String("sunset")).toInt(), Qt::UTC);
        sunrise = QDateTime::fromSecsSinceEpoch(sys.value(QLatin1String("sunrise")).toInt(), Qt::UTC);
    }
    if (answer.contains(QLatin1String("main"))) {
        const QJsonObject main = answer.value(QLatin1String("main")).toObject();
        temperature = main.value(QLatin1String("temp")).toDouble();
        temperatureMin = main.value(QLatin1String("temp_min")).toDouble();
        temperatureMax = main.value(QLatin1String("temp_max")).toDouble();
        humidity = main.value(QLatin1String("humidity")).toDouble();
        pressure = main.value(QLatin1String("pressure")).toDouble();
    }
    return answer.value(QLatin1String("cod")).toInt() == 200;
}
