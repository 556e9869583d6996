/*
 * Fetches the current weather for scripts without blocking. requestWeather() reads the settings,
 * builds the URL and starts a GET; __weatherFinished() hands the body to m_report and emits
 * weatherDone only when the report accepts it. Both share m_inFlight, raised once a request is
 * sent and lowered when its reply finishes. Time-outs and oversized answers end through the same
 * finished signal, so their reason travels as a property of the reply.
 */
#include "webpluginscript.h"

#include "webservicesconstants.h"
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>

using namespace WebServicesConstants;

namespace {

// Marks a reply that this plug-in aborted, so its end is reported as such.
constexpr char AbortReason[] = "tqlAbortReason";

}  // namespace

WebPluginScript::WebPluginScript()
    : network(new QNetworkAccessManager(this))
{}

WebPluginScript::~WebPluginScript() = default;

QString WebPluginScript::name() const
{
    return QString::fromLatin1(PluginName);
}

QString WebPluginScript::description() const
{
    return QStringLiteral("Some web services");
}

QString WebPluginScript::version() const
{
    return QStringLiteral("0.1");
}

QString WebPluginScript::configFile()
{
    return KEL::userPath(KEL::UserConfig, QStringLiteral("server"));
}

QUrl WebPluginScript::weatherUrl(const QString &base, double latitude, double longitude, const QString &key)
{
    // Strict mode makes a malformed base invalid instead of letting Qt repair it.
    QUrl url(base.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A base with a query of its own is refused because setQuery() below would replace it.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.hasQuery()
        || url.hasFragment())
        return QUrl();
    // Trailing slashes are cut so that the joined path has no double slash: "/api//" becomes
    // "/api/data/2.5/weather".
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String(WeatherPath));
    QUrlQuery query;
    // Six significant digits mean fewer decimals for larger numbers: 55.755826 becomes 55.7558,
    // but 123.456789 becomes 123.457.
    query.addQueryItem(QStringLiteral("lat"), QString::number(latitude, 'g', 6));
    query.addQueryItem(QStringLiteral("lon"), QString::number(longitude, 'g', 6));
    query.addQueryItem(QStringLiteral("units"), QStringLiteral("metric"));
    query.addQueryItem(QStringLiteral("APPID"), key);
    url.setQuery(query);
    return url;
}

double WebPluginScript::projectNumber(const char *name) const
{
    bool ok = false;
    const double value = projectPropertyStorage.propertyValueByName(QString::fromLatin1(name)).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

void WebPluginScript::requestWeather()
{
    // A request over the limit is dropped, not queued, so no weatherDone follows from it.
    if (m_inFlight >= MaxRequestsInFlight) {
        qWarning().noquote() << QStringLiteral(
                                    "[WebPluginScript::requestWeather] Error: %1 requests are still "
                                    "waiting for their answers; this one is not sent")
                                    .arg(m_inFlight);
        return;
    }
    QNBConfig config;
    if (QFile::exists(configFile()))
        config.open(configFile(), QIODevice::ReadOnly);
    const QString key = config.value(QLatin1String(SettingWeatherKey)).trimmed();
    const QString base =
        config.value(QLatin1String(SettingWeatherUrl), QLatin1String(DefaultWeatherUrl)).trimmed();
    if (key.isEmpty()) {
        qWarning().noquote() << "[WebPluginScript::requestWeather] Error: no weather API key"
                             << QLatin1String(SettingWeatherKey) << "in" << configFile();
        return;
    }
    // Keys are hexadecimal; anything else could add query items of its own.
    static const QRegularExpression keyForm(QStringLiteral("^[A-Za-z0-9]+$"));
    if (!keyForm.match(key).hasMatch()) {
        qWarning().noquote() << "[WebPluginScript::requestWeather] Error: the weather API key"
                             << QLatin1String(SettingWeatherKey) << "in" << configFile()
                             << "holds other characters than letters and digits";
        return;
    }
    const QUrl url = weatherUrl(base, projectNumber("lat"), projectNumber("lng"), key);
    if (!url.isValid()) {
        qWarning().noquote() << "[WebPluginScript::requestWeather] Error: the setting"
                             << QLatin1String(SettingWeatherUrl) << "in" << configFile()
                             << "is no http or https URL";
        return;
    }
    // The flag is never reset, so the warning comes once in the life of the plug-in object.
    if (url.scheme().toLower() == QLatin1String("http") && !m_warnedPlainHttp) {
        m_warnedPlainHttp = true;
        qWarning().noquote()
            << "[WebPluginScript::requestWeather] Warning: the weather service is reached over "
               "plain http; its API key travels unencrypted";
    }

    QNetworkRequest request(url);
    const QString caFile = config.value(QLatin1String(SettingWeatherCaFile)).trimmed();
    if (!caFile.isEmpty()) {
        // FixedString takes the path literally, so characters such as * or [ in it do not act as a
        // pattern.
        const QList<QSslCertificate> authorities =
            QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (authorities.isEmpty()) {
            qWarning().noquote() << "[WebPluginScript::requestWeather] Error: no certificate in" << caFile
                                 << "(setting" << QLatin1String(SettingWeatherCaFile)
                                 << "); only the system`s authorities are trusted";
        } else {
            QSslConfiguration ssl = request.sslConfiguration();
            // setCaCertificates() replaces the whole list, so the system's authorities have to be
            // included or servers certified by them would be refused. The change applies to this
            // request only.
            ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + authorities);
            request.setSslConfiguration(ssl);
        }
    }
    QNetworkReply *reply = network->get(request);
    // Counted only here, past every early return, since only a sent request has a reply that
    // lowers the count again.
    ++m_inFlight;
    connect(reply, &QNetworkReply::finished, this, &WebPluginScript::__weatherFinished);
    // With the reply as context object, the connection ends when the reply is deleted, so the
    // captured pointer is not used after that.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxAnswerBytes && reply->isRunning()) {
            // The reason has to be set before abort(), which itself brings about the finished
            // signal; otherwise __weatherFinished() would find none and report a plain network
            // error.
            reply->setProperty(AbortReason,
                               QStringLiteral("its answer is larger than %1 bytes").arg(MaxAnswerBytes));
            reply->abort();
        }
    });
    // The limit covers the whole transfer, not just silence: an answer still arriving when the
    // timer fires is cut off too. Deleting the reply cancels the timer.
    QTimer::singleShot(ReplyTimeoutMs, reply, [reply] {
        if (!reply->isRunning())
            return;
        reply->setProperty(AbortReason, QStringLiteral("no answer within %1 s").arg(ReplyTimeoutMs / 1000));
        reply->abort();
    });
}

void WebPluginScript::__weatherFinished()
{
    // sender() is set only when a signal invokes the slot; a direct call returns here and leaves
    // the count alone.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Lowered ahead of the returns below, so a failed or aborted request frees its place as well.
    --m_inFlight;
    // The slot runs inside the reply's own signal, so deletion waits for the event loop and the
    // reply stays readable below.
    reply->deleteLater();
    // Neither the reply's error text nor its URL is written: both carry the key.
    const QString aborted = reply->property(AbortReason).toString();
    if (!aborted.isEmpty()) {
        qWarning().noquote() << "[WebPluginScript::__weatherFinished] Error: weather request aborted:"
                             << aborted;
        return;
    }
    // The whole answer may have come before a progress report caught it.
    if (reply->bytesAvailable() > MaxAnswerBytes) {
        qWarning().noquote()
            << "[WebPluginScript::__weatherFinished] Error: weather request aborted: its answer "
               "is larger than"
            << MaxAnswerBytes << "bytes";
        return;
    }
    const QByteArray body = reply->readAll();
    // An error that comes with a body goes on to the report: Qt also flags HTTP statuses such as
    // 401 as errors, and the "cod" of the answer then decides.
    if (reply->error() != QNetworkReply::NoError && body.isEmpty()) {
        qWarning().noquote()
            << "[WebPluginScript::__weatherFinished] Error: weather request failed, network error"
            << int(reply->error());
        return;
    }
    // A rejected answer raises no signal and writes no warning, so a script cannot count on
    // weatherDone after each request.
    if (m_report.read(body))
        emit weatherDone();
}
