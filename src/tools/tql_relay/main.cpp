// tql_relay: the cloud relay that lets panels and tools reach automation
// servers they cannot connect to directly. Servers register under their
// cloud name; clients ask for a name and get a pipe to that server.

#include "relay.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tql_relay"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Pairs automation servers registered under a cloud name with the clients "
                       "that ask for it."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption({QStringLiteral("p"), QStringLiteral("port")},
                                        QStringLiteral("TCP port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("13561"));
    const QCommandLineOption addressOption({QStringLiteral("a"), QStringLiteral("address")},
                                           QStringLiteral("Address to listen on."), QStringLiteral("address"),
                                           QStringLiteral("0.0.0.0"));
    const QCommandLineOption maxOption(QStringLiteral("max-connections"),
                                       QStringLiteral("Most connections at once."), QStringLiteral("count"),
                                       QStringLiteral("1024"));
    parser.addOptions({portOption, addressOption, maxOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QHostAddress address(parser.value(addressOption));
    bool maxOk = false;
    Relay::Limits limits;
    limits.maxConnections = parser.value(maxOption).toInt(&maxOk);
    if (!portOk || port > 65535 || address.isNull() || !maxOk || limits.maxConnections < 1) {
        std::fprintf(stderr, "tql_relay: invalid port, address or connection count\n");
        return 2;
    }

    Relay relay(limits);
    if (!relay.listen(address, quint16(port))) {
        std::fprintf(stderr, "tql_relay: can`t listen on %s:%u: %s\n", qPrintable(address.toString()), port,
                     qPrintable(relay.errorString()));
        return 1;
    }
    // The real port, for whoever started the relay with port 0.
    std::printf("tql_relay listening on %s:%u\n", qPrintable(relay.address().toString()),
                unsigned(relay.port()));
    std::fflush(stdout);
    return app.exec();
}
