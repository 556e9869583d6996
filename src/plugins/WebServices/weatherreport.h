#pragma once
// The values of a current-weather answer as the weather service sends them
// for metric units, and how an answer body changes them.

#include <QByteArray>
#include <QDateTime>

struct WeatherReport
{
    QDateTime sunset;   // UTC
    QDateTime sunrise;  // UTC
    double temperature = 0;
    double temperatureMin = 0;
    double temperatureMax = 0;
    double humidity = 0;
    double pressure = 0;

    // Takes the members of a JSON answer: "sys" sets both times, "main" the
    // five numbers (a missing member reads 0); an answer without them
    // leaves those values. True when the answer's "cod" is the number 200.
    // A body that is no JSON object, or an empty one, changes nothing.
    bool read(const QByteArray &body);
};
