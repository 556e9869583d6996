// The election and discovery packets a server takes from the discovery
// channel (after the channel has authenticated the frame): the frame id (4
// bytes, little-endian) and then the packet, handed to a server that runs
// the election and to a lone main that answers requests. The freshness
// checks run against a fixed clock, so that stamps near it pass and the
// packets reach the election itself.
#include "fuzzcommon.h"
#include <neb/nbcout.h>
#include <server/server_election.h>

#include <QCoreApplication>
#include <QtEndian>

namespace {

// The clock of the seeds' stamps (fuzzseeds.cpp).
constexpr qint64 Now = 1700000000000;

ServerElection *make(bool reservation, quint32 seed)
{
    // The election's debug lines go to the platform's stream, not to Qt's
    // handler that the harnesses silence.
    NBCout::setDebugEnabled(false);
    auto *e = new ServerElection(
        reservation, [](const NBByteArray &, uint) { return true; }, seed);
    e->setClock([] { return Now; });
    e->setNetworkAddresses({{QStringLiteral("10.0.0.0"), QStringLiteral("10.0.0.7")}});
    e->setProject(NBString(QStringLiteral("Fuzz")), 1, 2);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ServerElection *electing = make(true, 0x40000000);
    static ServerElection *lone = [] {
        ServerElection *e = make(false, 0x50000000);
        e->tick();  // main at its first tick
        return e;
    }();
    static int runs = 0;
    const QByteArray input = TqlFuzz::bytes(data, size);
    if (input.size() < 4)
        return 0;
    const uint frameId = qFromLittleEndian<quint32>(input.constData());
    const NBByteArray packet(input.mid(4));
    electing->received(packet, frameId);
    lone->received(packet, frameId);
    // Ticks and the transitions the packets asked for, now and then.
    if (++runs % 16 == 0) {
        electing->tick();
        QCoreApplication::processEvents();
    }
    if (electing->servers().size() > ServerElection::MaxServers)
        abort();
    return 0;
}
