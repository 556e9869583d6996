/*
 * Turns DALI commands into 7-byte gateway frames and hands them to the listeners of the driver's
 * events. The DALIsend methods refuse numbers out of range, form the address and data bytes and
 * end in process(), which asks frameType() how the gateway must carry them and raises
 * writeRequest. For a query it then raises readRequest and lets judgeAnswer() reduce the received
 * bytes to 0 to 255 or a negative Result. m_frame keeps the gateway address between commands,
 * while its other fields are overwritten by each one.
 */
#include "dalirs485driver.h"

#include <neb/nbcout.h>

namespace {

constexpr quint8 BroadcastPower = 0xFE;
constexpr quint8 BroadcastCommand = 0xFF;
constexpr quint8 GroupBase = 0x80;
constexpr quint8 SpecialBase = 0xA1;

quint8 nibbles(int high, int low)
{
    // AddToGroup (6) with group 3 gives 0x63; bits above the low four of either number are
    // dropped.
    return quint8(((high & 0x0F) << 4) | (low & 0x0F));
}

}  // namespace

QByteArray DALIRS485Driver::DALI485Struct::toByteArray() const
{
    const char bytes[FrameSize] = {char(start),   char(start2), char(gateway), char(type),
                                   char(address), char(data),   char(end)};
    return QByteArray(bytes, FrameSize);
}

DALIRS485Driver::DALIRS485Driver(int gatewayAddress)
{
    registerClass(QStringLiteral("DALIRS485Driver"));
    registerEvent<NBByteArray>(QStringLiteral("writeRequest"), {QStringLiteral("data")});
    registerEvent<NBByteArray *>(QStringLiteral("readRequest"), {QStringLiteral("data")});
    m_frame.gateway = quint8(gatewayAddress & 0xFF);
}

DALIRS485Driver::~DALIRS485Driver()
{
    disconnectAll();
}

DALIRS485Driver::DALI485Struct DALIRS485Driver::frame() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_frame;
}

int DALIRS485Driver::gatewayAddress() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_frame.gateway;
}

void DALIRS485Driver::setGatewayAddress(int a)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_frame.gateway = quint8(a & 0xFF);
}

quint8 DALIRS485Driver::frameType(quint8 address, quint8 data)
{
    // An odd address byte marks a command only outside this range: 0x0B is a command to short
    // address 5, while 0xA5 is Initialise, whose data byte is no command number.
    const bool specialRange = address >= 0xA0 && address <= 0xDF;
    if ((address & 1) && !specialRange) {
        if (data <= 0x1F)
            return SendFrame;
        if (data >= 0x90)
            return QueryFrame;
        return SendTwiceFrame;  // configuration commands 32..143
    }
    if (address >= 0xA0 && address <= 0xBF) {
        if (((address >> 2) & 0x07) == 0x01)  // Initialise 0xA5, Randomise 0xA7
            return SendTwiceFrame;
        // The low three bits of address >> 1 are 4 for both 0xA9 and 0xB9. The next test needs
        // four bits: with three, Withdraw (0xAB) would match as well as 0xBB and be sent as a
        // query.
        if (((address >> 1) & 0x07) == 0x04)  // Compare 0xA9, Verify short address 0xB9
            return QueryFrame;
        if (((address >> 1) & 0x0F) == 0x0D)  // Query short address 0xBB
            return QueryFrame;
    }
    return SendFrame;
}

int DALIRS485Driver::judgeAnswer(const QByteArray &answer, int gatewayAddress)
{
    // The size comes first since at(6) needs seven bytes. The casts matter where char is signed:
    // 0xDA would then read as -38 and match nothing.
    if (answer.size() < FrameSize)
        return ShortAnswer;
    if (quint8(answer.at(0)) != 0xDA || quint8(answer.at(1)) != 0x71 || quint8(answer.at(6)) != 0xEF)
        return BadFrame;
    if (quint8(answer.at(2)) != quint8(gatewayAddress & 0xFF))
        return OtherGateway;
    switch (quint8(answer.at(3))) {
    case NoAnswerFrame:
        return NoAnswer;
    case AnswerFrame:
        return quint8(answer.at(5));
    default:
        return NotQuery;
    }
}

void DALIRS485Driver::send(const DALI485Struct &frame)
{
    const NBByteArray bytes(frame.toByteArray());
    if (NBCout::isDebugEnabled() && NBObject::property(QStringLiteral("debug")).toBool())
        nbDebug() << "DALIRS485Driver"
                  << "send" << bytes.toHex(' ');
    raiseEvent(QStringLiteral("writeRequest"), bytes);
}

void DALIRS485Driver::writeDeviceAddress(int a)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    DALI485Struct setAddress;
    setAddress.gateway = AllGateways;
    setAddress.type = SetGatewayAddressFrame;
    // The new address travels in both bytes, cut to eight bits: 0x105 goes out as 5. The driver's
    // own address follows once the frame has been raised.
    setAddress.address = quint8(a & 0xFF);
    setAddress.data = quint8(a & 0xFF);
    send(setAddress);
    m_frame.gateway = quint8(a & 0xFF);
}

int DALIRS485Driver::process(quint8 address, quint8 data)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_frame.type = frameType(address, data);
    m_frame.address = address;
    m_frame.data = data;
    // The copy pins this exchange's type and gateway. The mutex is recursive, so a listener on
    // this thread may send a command of its own and overwrite m_frame while the event runs.
    const DALI485Struct sent = m_frame;
    send(sent);
    if (sent.type != QueryFrame)
        return NotQuery;
    NBByteArray answer;
    raiseEvent(QStringLiteral("readRequest"), &answer);
    // Judged against the gateway the query went to, even if a listener
    // changed the address meanwhile.
    return judgeAnswer(answer, sent.gateway);
}

int DALIRS485Driver::DALIRS485ProcessDALIComand(DALIStruct command)
{
    return process(command.address, command.data);
}

int DALIRS485Driver::DALIsendBallastPower(int a, int level)
{
    if (!checkShortAddr(a) || !checkLevel(level))
        return Refused;
    return process(quint8(2 * a), quint8(level));
}

int DALIRS485Driver::DALIsendBallastComand(int a, DALIComandType c)
{
    if (!checkShortAddr(a))
        return Refused;
    return process(quint8(2 * a + 1), quint8(c));
}

int DALIRS485Driver::DALIsendBallastComand(int a, int g, DALIGroupComandType t)
{
    if (!checkShortAddr(a) || !checkGroup(g))
        return Refused;
    // The enum type of the last argument picks the overload, so a plain int there does not
    // compile. Short address 5 into group 3 becomes 0x0B 0x63.
    return process(quint8(2 * a + 1), nibbles(t, g));
}

int DALIRS485Driver::DALIsendBallastComand(int a, int s, DALISceneComandType t)
{
    if (!checkShortAddr(a) || !checkScene(s))
        return Refused;
    return process(quint8(2 * a + 1), nibbles(t, s));
}

int DALIRS485Driver::DALIsendGroupBallastPower(int g, int level)
{
    if (!checkGroup(g) || !checkLevel(level))
        return Refused;
    // Groups 0 to 15 give 0x80 to 0x9E, with commands one higher, so they end just below the
    // special range at 0xA0.
    return process(quint8(GroupBase + 2 * g), quint8(level));
}

int DALIRS485Driver::DALIsendGroupBallastComand(int g, DALIComandType c)
{
    if (!checkGroup(g))
        return Refused;
    return process(quint8(GroupBase + 2 * g + 1), quint8(c));
}

int DALIRS485Driver::DALIsendGroupBallastComand(int g, int n, DALIGroupComandType t)
{
    if (!checkGroup(g) || !checkGroup(n))
        return Refused;
    // g is addressed, n is joined or left: with g 2, n 5 and AddToGroup the bytes are 0x85 0x65.
    return process(quint8(GroupBase + 2 * g + 1), nibbles(t, n));
}

int DALIRS485Driver::DALIsendGroupBallastComand(int g, int s, DALISceneComandType t)
{
    if (!checkGroup(g) || !checkScene(s))
        return Refused;
    return process(quint8(GroupBase + 2 * g + 1), nibbles(t, s));
}

int DALIRS485Driver::DALIsendBroadcastBallastPower(int level)
{
    if (!checkLevel(level))
        return Refused;
    return process(BroadcastPower, quint8(level));
}

int DALIRS485Driver::DALIsendBroadcastBallastComand(DALIComandType c)
{
    return process(BroadcastCommand, quint8(c));
}

int DALIRS485Driver::DALIsendBroadcastBallastComand(int n, DALIGroupComandType t)
{
    if (!checkGroup(n))
        return Refused;
    return process(BroadcastCommand, nibbles(t, n));
}

int DALIRS485Driver::DALIsendBroadcastBallastComand(int s, DALISceneComandType t)
{
    if (!checkScene(s))
        return Refused;
    return process(BroadcastCommand, nibbles(t, s));
}

int DALIRS485Driver::DALIsendSpecialComand(DALISpecialComandType v, quint8 d)
{
    // Compare (4) gives 0xA9. The mask caps the address byte at 0xBF, inside the range frameType()
    // decodes.
    return process(quint8(SpecialBase + 2 * (int(v) & 0x0F)), d);
}
