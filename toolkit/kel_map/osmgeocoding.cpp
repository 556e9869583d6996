#include "osmgeocoding.h"

#include "mapsettings.h"

#include <neb/nbjson.h>

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QLocale>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <cmath>

OSMGeocodingResult::OSMGeocodingResult(QObject *parent)
    : QObject(parent)
{}

QJsonDocument OSMGeocodingResult::readAnswer(const QByteArray &body)
{
    if (body.isEmpty() || body.size() > OSMGeocoding::MaxAnswerBytes)
        return QJsonDocument();
    return NBJson::parse(body);
}

QString OSMGeocodingResult::displayNameOf(const QJsonDocument &answer)
{
    return answer.object().value(QLatin1String("display_name")).toString();
}

QPointF OSMGeocodingResult::coordinateOf(const QJsonDocument &answer)
{
    const QJsonObject o = answer.object();
    const auto degrees = [&](const char *key) {
        bool ok = false;
        const double v = QLocale::c().toDouble(o.value(QLatin1String(key)).toString(), &ok);
        return ok && std::isfinite(v) ? v : 0.0;
    };
    return QPointF(degrees("lat"), degrees("lon"));
}

void OSMGeocodingResult::abort()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Qt emits the reply's finished from within abort(), so the completion
    // runs (and emits ready) before the signals are blocked here.
    reply->abort();
    reply->deleteLater();
    blockSignals(true);
    deleteLater();
    m_reply = nullptr;
}

void OSMGeocodingResult::requestDone()
{
    emit ready(this);
    deleteLater();
}

OSMGeocoding *OSMGeocoding::instance()
{
    static OSMGeocoding geocoding;
    return &geocoding;
}

OSMGeocodingResult *OSMGeocoding::queue(const QPointF &coordinate)
{
    return instance()->reverseCoding(coordinate);
}

OSMGeocoding::OSMGeocoding() = default;

OSMGeocoding::~OSMGeocoding()
{
    if (!m_network)
        return;
    // Requests still running end with the manager, without a ready.
    // (A null sender would disconnect nothing.)
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        QObject::disconnect(reply, nullptr, this, nullptr);
    delete m_network;
}

QNetworkAccessManager *OSMGeocoding::network()
{
    // A child of the application, so that it ends with the application:
    // this singleton's destructor runs among the process's exit handlers,
    // after OpenSSL's own, and a manager still alive then leaves what its
    // HTTP thread holds of OpenSSL behind.
    if (!m_network)
        m_network = new QNetworkAccessManager(QCoreApplication::instance());
    return m_network;
}

QString OSMGeocoding::requestUrl(const QString &base, const QPointF &coordinate)
{
    const QLocale c = QLocale::c();
    return base
           + QStringLiteral("/reverse?lat=%1&lon=%2&format=json")
                 .arg(c.toString(coordinate.x(), 'f', 8), c.toString(coordinate.y(), 'f', 8));
}

OSMGeocodingResult *OSMGeocoding::reverseCoding(const QPointF &coordinate)
{
    const QString base = MapSettings::geocoderBase();
    if (base.isEmpty() || !std::isfinite(coordinate.x()) || !std::isfinite(coordinate.y()))
        return nullptr;
    QNetworkRequest request{QUrl(requestUrl(base, coordinate))};
    request.setHeader(QNetworkRequest::UserAgentHeader, MapSettings::userAgent());
    const QLocale locale;
    // The language tag keeps the country ("de-DE"): Qt's own BCP 47 name
    // drops it where it is the language's main one ("de").
    const QString tag = QString(locale.name()).replace(QLatin1Char('_'), QLatin1Char('-'));
    request.setRawHeader("Accept-Language", (locale.name() + QLatin1Char(',') + tag).toLatin1());
    request.setTransferTimeout(TimeoutMs);
    // No redirects: the geocoder answers at the address given.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkAccessManager *manager = network();
    QNetworkReply *reply = manager->get(request);
    if (!reply)
        return nullptr;
    auto *result = new OSMGeocodingResult(manager);
    result->m_reply = reply;
    // An answer that announces or reaches more than the bound is cut off.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > MaxAnswerBytes || total > MaxAnswerBytes) {
            qWarning().noquote() << "[OSMGeocoding::reverseCoding] Error: answer over" << MaxAnswerBytes
                                 << "bytes refused";
            reply->abort();
        }
    });
    QPointer<OSMGeocodingResult> guarded(result);
    connect(reply, &QNetworkReply::finished, this, [this, guarded, reply] {
        if (guarded)
            finished(guarded, reply);
        else
            reply->deleteLater();
    });
    return result;
}

void OSMGeocoding::finished(OSMGeocodingResult *result, QNetworkReply *reply)
{
    reply->deleteLater();
    result->m_reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "[OSMGeocoding::finished] Error:"
                           << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    } else {
        const QByteArray body = reply->read(MaxAnswerBytes + 1);
        result->m_answer = OSMGeocodingResult::readAnswer(body);
    }
    result->requestDone();
}
