// tql_relay: the cloud relay that lets panels and tools reach automation
// servers they cannot connect to directly. Servers register under their
// cloud name; clients ask for a name and get a pipe to that server.

#include "relay.h"
#include "relay_names.h"

#include <kel/programsignals.h>
#include <neb/nbdescriptorlimit.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {

// Every connection takes a descriptor: the soft limit is raised to what
// --max-connections needs (as far as the hard limit allows), or the
// connections are fewer. False when not even one fits.
bool fitDescriptorLimit(Relay::Limits *limits)
{
    // What is open now, and the listener's socket and reserve.
    const int openNow = qMax(0, NBDescriptorLimit::openCount()) + 2;
    const qint64 needed = Relay::descriptorsFor(limits->maxConnections, openNow);
    const qint64 limit = NBDescriptorLimit::raiseTo(needed);
    if (limit < 0 || limit >= needed)
        return true;
    const int fit = Relay::connectionsWithin(limit, openNow);
    if (fit < 1) {
        std::fprintf(stderr, "tql_relay: the descriptor limit of %lld leaves no room for connections\n",
                     static_cast<long long>(limit));
        return false;
    }
    std::fprintf(stderr,
                 "tql_relay: Warning: the descriptor limit of %lld leaves room for %d connections, not "
                 "the %d of --max-connections: raise the limit (ulimit -n, LimitNOFILE=) or lower "
                 "--max-connections\n",
                 static_cast<long long>(limit), fit, limits->maxConnections);
    limits->maxConnections = fit;
    return true;
}

}  // namespace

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
    const QCommandLineOption nameTimeoutOption(
        QStringLiteral("name-timeout"),
        QStringLiteral("Seconds a registered name may stay without a client (its server registers again)."),
        QStringLiteral("seconds"), QStringLiteral("600"));
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("File that keeps the servers' names and keys (default: names in the relay's data "
                       "folder)."),
        QStringLiteral("file"),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/names"));
    parser.addOptions({portOption, addressOption, maxOption, nameTimeoutOption, stateOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QHostAddress address(parser.value(addressOption));
    bool maxOk = false;
    Relay::Limits limits;
    limits.maxConnections = parser.value(maxOption).toInt(&maxOk);
    bool timeoutOk = false;
    const int nameTimeoutS = parser.value(nameTimeoutOption).toInt(&timeoutOk);
    if (!portOk || port > 65535 || address.isNull() || !maxOk || limits.maxConnections < 1 || !timeoutOk
        || nameTimeoutS < 1 || nameTimeoutS > 24 * 3600) {
        std::fprintf(stderr, "tql_relay: invalid port, address, connection count or name time-out\n");
        return 2;
    }
    limits.idleNameTimeoutMs = nameTimeoutS * 1000;

    // SIGTERM ends the relay as its own stop would; SIGUSR1 has it say
    // what it holds.
    ProgramSignals programSignals;
    if (!fitDescriptorLimit(&limits))
        return 1;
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
    // forgotten, reach the file now and then (new names at once) and at
    // the stop.
    QTimer flush;
    QObject::connect(&flush, &QTimer::timeout, [&names] { names.flush(); });
    flush.start(10 * 60 * 1000);
    Relay relay(limits, &names);
    QObject::connect(&programSignals, &ProgramSignals::stopRequested, [] { QCoreApplication::exit(0); });
    QObject::connect(&programSignals, &ProgramSignals::reportRequested,
                     [&relay] { qInfo().noquote() << relay.describe(); });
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
