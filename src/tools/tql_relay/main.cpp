// tql_relay: the cloud relay that lets panels and tools reach automation
// servers they cannot connect to directly. Servers register under their
// cloud name; clients ask for a name and get a pipe to that server.

#include "relay.h"
#include "relay_names.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>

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
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("File that keeps the servers' names and keys (default: names in the relay's data "
                       "folder)."),
        QStringLiteral("file"),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/names"));
    parser.addOptions({portOption, addressOption, maxOption, stateOption});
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

    // Without its names the relay would hand any of them to whoever comes
    // first: it starts only with a state file it can read whole.
    RelayNames names(parser.value(stateOption), RelayNames::Limits());
    QString stateError;
    if (!names.load(&stateError)) {
        std::fprintf(
            stderr,
            "tql_relay: the state file %s is damaged: %s. The relay does not start, since the names "
            "it keeps for their servers' keys would be open to anyone; mend the file or move it away "
            "(every name is then open to the first server that claims it)\n",
            qPrintable(names.path()), qPrintable(stateError));
        return 1;
    }
    // The times names were last claimed, which decide when a name is
    // forgotten, reach the file now and then (new names at once).
    QTimer flush;
    QObject::connect(&flush, &QTimer::timeout, [&names] { names.flush(); });
    flush.start(10 * 60 * 1000);

    Relay relay(limits, &names);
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
