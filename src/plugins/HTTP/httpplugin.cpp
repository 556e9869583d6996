/*
 * Connects a project's script functions to the HTTP server and gives the server its settings. A
 * binding is stored under the method number joined to the path; a request looks up the same key,
 * calls the function named there and turns its result into the reply's bytes. A request that
 * yields no text goes back to the server empty and is answered 400. Limits and the www folder are
 * set only while the daemon is stopped.
 */
#include "httpplugin.h"

#include "httpconstants.h"
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>
#include <shared/tqruntime.h>

#include <QDebug>
#include <QFile>
#include <QImage>

#include <cmath>

HTTPPlugin::HTTPPlugin()
    : m_server(new MicrohttpdServer(this))
{
    // The common library registers its resource bundle when it is loaded.
    m_server->setFavicon(QImage(QString::fromLatin1(HTTPConstants::FaviconResource)));
    // The slot's return value is the reply, so it must run directly, within the server's emit on
    // this thread; a queued connection would return an empty array.
    connect(m_server, &MicrohttpdServer::requestReady, this, &HTTPPlugin::requestReady);
}

HTTPPlugin::~HTTPPlugin()
{
    // The server is a child object, deleted only after m_routes is gone; stopping it here ends the
    // daemon's thread first.
    m_server->stop();
}

QString HTTPPlugin::name() const
{
    return QString::fromLatin1(HTTPConstants::PluginName);
}

QString HTTPPlugin::description() const
{
    return QStringLiteral("HTTP Server");
}

QString HTTPPlugin::version() const
{
    return QStringLiteral("0.1");
}

void HTTPPlugin::destroy()
{
    m_server->stop();
}

QString HTTPPlugin::configFile()
{
    return KEL::userPath(KEL::UserConfig, QStringLiteral("server"));
}

int HTTPPlugin::setting(const QNBConfig &config, const char *key, int defaultValue, int most)
{
    const QString name = QString::fromLatin1(key);
    if (!config.hasEntry(name))
        return defaultValue;
    bool ok = false;
    // Blanks around the number are accepted; "10s" fails to convert and 0 is out of range, so both
    // give the default.
    const int value = config.value(name).trimmed().toInt(&ok);
    if (ok && value >= 1 && value <= most)
        return value;
    qWarning().noquote() << QStringLiteral(
                                "[HTTPPlugin::start] Warning: %1 = \"%2\" in %3 is no whole number "
                                "from 1 to %4; the default %5 is used")
                                .arg(name, config.value(name).left(64), configFile())
                                .arg(most)
                                .arg(defaultValue);
    return defaultValue;
}

void HTTPPlugin::start(int port, const QString &address)
{
    // The daemon's thread reads the www root without a lock, so it must have ended before the root
    // changes below.
    m_server->stop();
    QNBConfig config;
    if (QFile::exists(configFile()))
        config.open(configFile(), QIODevice::ReadOnly);
    // This also scales the body's deadlines: 10 s allows a body 60 s in all.
    m_server->setHeadTimeout(setting(config, HTTPConstants::SettingHeadTimeout,
                                     HTTPConstants::HeadTimeoutSeconds,
                                     int(HTTPConstants::ConnectionTimeoutSeconds)));
    m_server->setConnectionsPerAddress(setting(config, HTTPConstants::SettingConnectionsPerAddress,
                                               HTTPConstants::ConnectionsPerAddress,
                                               int(HTTPConstants::ConnectionLimit)));
    // No resource folder (no project package loaded): no www folder, not
    // a folder "/www" of the machine.
    const QString resources = runtime ? runtime->serverData.resourceDir : QString();
    m_server->setWWWRoot(resources.isEmpty() ? QString() : resources + QStringLiteral("/www"));
    m_server->start(port, address);
}

void HTTPPlugin::stop()
{
    m_server->stop();
}

void HTTPPlugin::bindRequest(int method, const QString &path, const QString &f)
{
    // GET (1) of "/status" is kept as "1/status".
    m_routes.insert(QString::number(method) + path, f);
}

void HTTPPlugin::setCorsOrigin(const QString &origin)
{
    m_server->setCorsOrigin(origin);
}

QString HTTPPlugin::replyText(const QVariant &result)
{
    switch (result.userType()) {
    case QMetaType::QString:
        // An empty string is answered 400, like no reply.
        return result.toString();
    case QMetaType::Bool:
        return result.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return result.toString();
    case QMetaType::Double: {
        const double v = result.toDouble();
        // Qt would write "nan" and "inf" here, not the script spellings.
        if (std::isnan(v))
            return QStringLiteral("NaN");
        if (std::isinf(v))
            return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        return result.toString();
    }
    default:
        return QString();
    }
}

QByteArray HTTPPlugin::requestReady(int method, const QString &path, const QByteArray &body,
                                    const QVariantMap &header, const QVariantMap &args)
{
    const QString function = m_routes.value(QString::number(method) + path);
    if (function.isEmpty())
        return QByteArray();
    const int zero = body.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? body : body.left(zero));
    // The function's argument order differs from this slot's: query arguments, body, headers.
    return replyText(call(function, {args, text, header})).toUtf8();
}
