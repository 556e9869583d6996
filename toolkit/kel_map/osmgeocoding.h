#pragma once
// Reverse geocoding: the place name of a geo coordinate (x latitude,
// y longitude, degrees), asked of the reverse geocoder at
// MapSettings::geocoderBase() as
//
//   GET <base>/reverse?lat=<8 decimals>&lon=<8 decimals>&format=json
//
// with the settings' User-Agent and the default locale as Accept-Language.
// Each request is an OSMGeocodingResult that emits ready once, with or
// without an answer, and deletes itself at the next return to the event
// loop: receivers read what they need inside their slot.
//
// Bounds: answers over MaxAnswerBytes are refused (no answer); a request
// that does not finish within TimeoutMs ends as failed.
//
// Threads: the singleton lives in the thread that first uses it (the GUI
// thread in practice); all requests and signals run there.
//
// Lifetimes: the singleton lives until the process exits; its network
// manager, and with it the requests still running, is a child of the
// application and ends with it (a later request makes a new one).

#include <kel_map/kel_map_export.h>

#include <QJsonDocument>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class KEL_MAP_EXPORT OSMGeocodingResult : public QObject
{
    Q_OBJECT
    friend class OSMGeocoding;

public:
    // The answer's top-level string "display_name"; empty without one.
    QString displayName() const { return displayNameOf(m_answer); }
    // Latitude and longitude from the answer's top-level strings "lat" and
    // "lon" (decimal point); 0 for what is missing or no number.
    QPointF resultCoordinate() const { return coordinateOf(m_answer); }
    const QJsonDocument &answer() const { return m_answer; }

    // Cancels a running request: ready is emitted once, during the call,
    // without an answer, and nothing after it. Does nothing once the
    // request has finished.
    void abort();

    // The answer reader on its own: a body over MaxAnswerBytes, empty or no
    // JSON gives a null document.
    static QJsonDocument readAnswer(const QByteArray &body);
    static QString displayNameOf(const QJsonDocument &answer);
    static QPointF coordinateOf(const QJsonDocument &answer);

signals:
    void ready(OSMGeocodingResult *result);

private:
    explicit OSMGeocodingResult(QObject *parent);
    void requestDone();

    QJsonDocument m_answer;
    QNetworkReply *m_reply = nullptr;
};

class KEL_MAP_EXPORT OSMGeocoding : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxAnswerBytes = 1024 * 1024;
    static constexpr int TimeoutMs = 30000;

    static OSMGeocoding *instance();
    // instance()->reverseCoding(coordinate).
    static OSMGeocodingResult *queue(const QPointF &coordinate);

    // Starts a request; null when none could be started (no base, a
    // coordinate that is no number).
    OSMGeocodingResult *reverseCoding(const QPointF &coordinate);

    // The URL asked for the coordinate.
    static QString requestUrl(const QString &base, const QPointF &coordinate);

    ~OSMGeocoding() override;

private:
    OSMGeocoding();
    void finished(OSMGeocodingResult *result, QNetworkReply *reply);
    QNetworkAccessManager *network();

    QPointer<QNetworkAccessManager> m_network;
};
