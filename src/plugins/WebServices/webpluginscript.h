#pragma once
// The script global "Web": the current weather at the project's location
// ("lat" and "lng" of the project properties) from the OpenWeatherMap
// current-weather service. Scripts call requestWeather() and read the
// properties after weatherDone.
//
// The service's base URL and API key are settings of the server's
// configuration file (WebServicesConstants), read at every request, never
// logged and never part of the library. The default URL is https; a plain
// http URL works and gets one warning line.
//
// Threads: everything runs on the main thread (script calls and the network
// access manager's finished replies).
// Ownership: the plug-in loader owns the plug-in; the plug-in owns its
// network access manager, which owns the replies until they finish.

#include "weatherreport.h"
#include <shared/tqpluginbase.h>

#include <QDateTime>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

class WebPluginScript : public TQPluginBaseScript
{
    Q_OBJECT
    Q_PROPERTY(QDateTime timeSunset READ timeSunset)
    Q_PROPERTY(QDateTime timeSunrise READ timeSunrise)
    Q_PROPERTY(double weatherTemp READ weatherTemp)
    Q_PROPERTY(double weatherTempMin READ weatherTempMin)
    Q_PROPERTY(double weatherTempMax READ weatherTempMax)
    Q_PROPERTY(double weatherHumidity READ weatherHumidity)
    Q_PROPERTY(double weatherPressure READ weatherPressure)

public:
    WebPluginScript();
    ~WebPluginScript() override;

    QString name() const override;
    QString description() const override;
    QString version() const override;

    QDateTime timeSunset() const { return m_report.sunset; }
    QDateTime timeSunrise() const { return m_report.sunrise; }
    double weatherTemp() const { return m_report.temperature; }
    double weatherTempMin() const { return m_report.temperatureMin; }
    double weatherTempMax() const { return m_report.temperatureMax; }
    double weatherHumidity() const { return m_report.humidity; }
    double weatherPressure() const { return m_report.pressure; }

    // base + "/data/2.5/weather?lat=..&lon=..&units=metric&APPID=key", the
    // coordinates with six significant digits; invalid when base is no
    // http or https URL with a host.
    static QUrl weatherUrl(const QString &base, double latitude, double longitude, const QString &key);
    // The configuration file the settings are read from.
    static QString configFile();
    // Requests sent and not yet finished.
    int requestsInFlight() const { return m_inFlight; }

signals:
    void weatherDone();

public slots:
    void requestWeather();

private slots:
    void __weatherFinished();

private:
    double projectNumber(const char *name) const;

    QNetworkAccessManager *network;
    WeatherReport m_report;
    int m_inFlight = 0;
    bool m_warnedPlainHttp = false;
};
