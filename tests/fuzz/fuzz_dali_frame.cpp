// DALI gateway frames from the line: the answers the commissioning side's
// driver judges (queries and Compare, through its readRequest), and the
// bytes the server offers the DALI packet plug-in (as the server's receive
// window offers them: the first seven bytes of a growing window), with the
// block's gateway address from the input.
//
// Input: byte 0 the gateway address, byte 1 the block's "id", the rest the
// bytes received.
#include "fuzzcommon.h"
#include <Dali/dalipluginpacket.h>
#include <Dali/dalirs485driver.h>

namespace {

using Driver = DALIRS485Driver;

bool validResult(int r)
{
    return (r >= 0 && r <= 255) || r == Driver::NotQuery || r == Driver::BadFrame || r == Driver::OtherGateway
           || r == Driver::NoAnswer || r == Driver::ShortAnswer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray input = TqlFuzz::bytes(data, size);
    const int gateway = quint8(input.at(0));
    const QByteArray received = input.mid(2);

    // The driver: each query takes the next piece of what was received.
    static Driver driver;
    static QByteArray pending;
    static int writes = 0;
    static const bool connected = [] {
        driver.connectEvent(QStringLiteral("writeRequest"), [](const QByteArray &) { ++writes; });
        driver.connectEvent(QStringLiteral("readRequest"), [](NBByteArray *answer) {
            *answer = pending.left(9);
            pending.remove(0, 9);
        });
        return true;
    }();
    (void)connected;
    driver.setGatewayAddress(gateway);
    pending = received;
    while (!pending.isEmpty()) {
        const QByteArray expected = pending.left(9);
        const int r = driver.DALIsendBallastComand(5, Driver::QueryActualLevel);
        if (!validResult(r) || r != Driver::judgeAnswer(expected, gateway))
            abort();
        if (!pending.isEmpty() && !validResult(driver.DALIsendSpecialComand(Driver::Compare, 0)))
            abort();
    }

    // The packet plug-in, byte by byte as the server's window grows.
    static DALIPluginPacket packet;
    TQL::Object block;
    block.addProperty(QStringLiteral("id"), int(quint8(input.at(1))));
    TQL::Object object;
    TQL::Command command;
    QByteArray window;
    for (const char byte : received) {
        window.append(byte);
        if (window.size() < packet.receiveSize())
            continue;
        QMap<QString, QVariant> values;
        const int r = packet.receivePacket(block, object, command, window.left(packet.receiveSize()), values);
        if ((r != 0 && r != 1 && r != 3) || !values.isEmpty())
            abort();
        if (r)
            window.clear();
        else
            window.remove(0, 1);
    }
    // The whole input at once, whatever its length.
    QMap<QString, QVariant> values;
    const int r = packet.receivePacket(block, object, command, received, values);
    if (r != 0 && r != 1 && r != 3)
        abort();

    // Template values as texts of the input: still one 7-byte frame.
    command.argumentValues = {{QStringLiteral("cmd_type"), QString::fromLatin1(received.left(4))},
                              {QStringLiteral("address"), QString::fromLatin1(received.mid(4, 8))},
                              {QStringLiteral("level"), QString::fromLatin1(received.mid(12, 16))},
                              {QStringLiteral("cmd"), QString::fromLatin1(received.mid(28))}};
    block.addProperty(QStringLiteral("id"), QString::fromLatin1(received.left(12)));
    if (packet.sendPacket(block, object, command).size() != Driver::FrameSize)
        abort();
    return 0;
}
