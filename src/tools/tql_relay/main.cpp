// tql_relay: the cloud relay that lets panels and tools reach automation
// servers they cannot connect to directly. Servers register under their
// cloud name; clients ask for a name and get a pipe to that server.

#include "relay.h"

#include <kel/programsignals.h>
#include <neb/nbdescriptorlimit.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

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
    parser.addOptions({portOption, addressOption, maxOption, nameTimeoutOption});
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
    Relay relay(limits);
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
