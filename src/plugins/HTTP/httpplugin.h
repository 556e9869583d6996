#pragma once
// The script global "HTTP": a small HTTP/1.1 server for a project's
// scripts (MicrohttpdServer). It serves the files of the project's "www"
// resource folder, a favicon, and routes: a method (HTTP.GET, HTTP.POST)
// and an exact path bound to a script function, which is called with the
// query arguments (an object), the body as text (up to its first zero
// byte) and the request headers (an object, names in lower case) and
// whose result (a string, number or boolean) is the reply.
//
// The server listens on all interfaces unless start() names an address.
// The time a request's head may take and the connections one address may
// hold are read at each start from the server's configuration file
// ("http_head_timeout", "http_connections_per_address"; docs/cron-and-http.md).
// Replies carry "Access-Control-Allow-Origin" only after setCorsOrigin():
// a route's reply is not for any web page's scripts to read unless the
// project says so.
//
// Threads: the slots, the route table and every route call run on the
// script thread; the daemon's thread hands a route's request over and
// goes on with other connections until the reply is there
// (MicrohttpdServer).
// Ownership: the plug-in loader owns the plug-in; the plug-in owns its
// server.

#include "microhttpdserver.h"
#include <shared/tqpluginbase.h>

#include <QMap>
#include <QString>
#include <QVariant>

class QNBConfig;

class HTTPPlugin : public TQPluginBaseScript
{
    Q_OBJECT

public:
    enum Method { Unknown = 0, GET = 1, POST = 2 };
    Q_ENUM(Method)

    HTTPPlugin();
    ~HTTPPlugin() override;

    QString name() const override;
    QString description() const override;
    QString version() const override;
    // Project teardown: the daemon stops; the routes stay.
    void destroy() override;

    MicrohttpdServer *server() const { return m_server; }
    // What a route function's result becomes as a reply: a string as it
    // is, a number in decimal as scripts write it, a boolean true or false;
    // anything else (an object, an array, undefined, a failed call) none.
    static QString replyText(const QVariant &result);

public slots:
    // (Re)starts the daemon on the port with the www folder of the
    // project's resources as it is now.
    void start(int port, const QString &address = QString());
    void stop();
    // A second binding of the method and path replaces the first; an empty
    // function name makes the route answer 400. Methods other than GET and
    // POST are kept but never match.
    void bindRequest(int method, const QString &path, const QString &f);
    // "*" lets every web page read the replies; empty sends no header.
    void setCorsOrigin(const QString &origin);

private slots:
    QByteArray requestReady(int method, const QString &path, const QByteArray &body,
                            const QVariantMap &header, const QVariantMap &args);

private:
    // The server's configuration file, which holds the plug-in's settings.
    static QString configFile();
    // An integer setting from 1 to most; its default (with a warning) when
    // it is no such number, and when it is absent.
    static int setting(const QNBConfig &config, const char *key, int defaultValue, int most);

    MicrohttpdServer *m_server;
    QMap<QString, QString> m_routes;  // method number and path -> function
};
