// The Modbus RTU packet plug-in: the CRC, request frames of every function
// with their limits, the reply check, and which replies an event takes (0
// not a whole frame, 1 consumed, 3 raise the event) against the reads
// pending; and the library as the programs load it.

#include <Modbus/modbuspluginpacket.h>
#include <Modbus/modbusrtu.h>
#include <common/modbusslave.h>
#include <common/pluginlibrary.h>
#include <shared/tqpacketwidgetbase.h>

#include <QtTest>

#include <limits>

namespace {

// The id is passed as a variant so that a row can also hand over text that is not a number.
TQL::Object slave(const QVariant &id)
{
    TQL::Object o;
    o.addProperty(QStringLiteral("id"), id);
    return o;
}

// Without a path devicePaths stays empty, so commands made this way share one line as far as the
// pending reads are concerned; pendingKeyTakesThePath() passes paths to tell lines apart.
TQL::Command command(const QVariantMap &values, const QStringList &names = {},
                     const QString &path = QString())
{
    TQL::Command c;
    c.name = QStringLiteral("entry");
    c.argumentValues = values;
    c.argumentNames = names;
    if (!path.isEmpty())
        c.devicePaths = NBStringList{path};
    return c;
}

// fromHex() skips characters that are not hex digits, so the spaces in the literals below only
// group the digits and may split a byte, as in "080 1ff" for 08 01 ff.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

}  // namespace

// The pending reads live in the ModbusPluginPacket object. Each test that sends or receives makes
// its own, so a read left open by one row cannot satisfy a reply in the next.
class tst_ModbusPluginPacket : public QObject
{
    Q_OBJECT

private slots:
    void library();
    void crc_data();
    void crc();
    void sendPacket_data();
    void sendPacket();
    void slaveOutOfRange_data();
    void slaveOutOfRange();
    void manyCoilsAreCapped();
    void checkPacket_data();
    void checkPacket();
    void receivePacket_data();
    void receivePacket();
    void replyCountsOnce();
    void pendingKeyTakesThePath();
};

void tst_ModbusPluginPacket::library()
{
    const QStringList symbols = PluginLibrary::exports(TQL_MODBUS_LIBRARY);
    // An empty list of exports skips this comparison; the loading below is tested either way.
    if (!symbols.isEmpty())
        QCOMPARE(symbols, QStringList({"collection", "getPluginList", "neb_loader_version"}));
    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(TQL_MODBUS_LIBRARY));
    QCOMPARE(PluginLibrary::plugins(loader), QStringList{"Modbus RTU 3 0.2"});
    auto *packet =
        qobject_cast<TQPluginBasePacket *>(loader.getPlugin("Modbus RTU", TQPluginBase::Packet).plugin);
    // The cast gives null for a missing plug-in as well as for one of another class, so this check
    // has to come before the calls on the pointer.
    QVERIFY(packet);
    QCOMPARE(packet->description(), QString());
    QCOMPARE(packet->receiveSize(), -1);
    // The editor is created without a parent, which makes the caller its owner; with a parent,
    // this pointer and the parent would both delete it.
    std::unique_ptr<TQPacketWidgetBase> editor(packet->createEditor());
    QVERIFY(editor);
    QVERIFY(!editor->parent());
    // The editor's destructor is code inside the library, so the editor has to go before the
    // library is unloaded.
    editor.reset();
    loader.unloadPlugins();
}

// The CRC follows the bytes with its low byte first: 0x0a84 is sent as 84 0a. With no bytes the
// start value 0xffff comes out unchanged.
void tst_ModbusPluginPacket::crc_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("framed");
    QTest::newRow("read one register") << hex("010300000001") << hex("01030000000184 0a");
    QTest::newRow("reply 384") << hex("01030201 80") << hex("0103020180b874");
    QTest::newRow("empty") << QByteArray() << hex("ffff");
}

// preparePacket() appends the two CRC bytes to the array it is given, so it works on a copy and
// the original bytes stay available for comparing the two CRC functions.
void tst_ModbusPluginPacket::crc()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, framed);
    QByteArray b = bytes;
    ModbusPluginPacket::preparePacket(b);
    QCOMPARE(b.toHex(' '), framed.toHex(' '));
    // The table gives what the slave simulator's bitwise CRC gives.
    QCOMPARE(ModbusRtu::crc(bytes), ModbusSlave::crc(bytes));
}

// The expected frames read slave, function, address and count or value, the last two as 16 bits
// with the high byte first. Function 15 adds a byte count and one data byte. Keys a row leaves
// out, such as the address, go out as 0.
void tst_ModbusPluginPacket::sendPacket_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArray>("frame");  // before the CRC
    QTest::newRow("read holding 1") << QVariantMap{{"function", 3}, {"address", 0}, {"count", 1}}
                                    << QStringList{} << hex("010300000001");
    QTest::newRow("read coils 16 at 0x1234")
        << QVariantMap{{"function", 1}, {"address", 0x1234}, {"count", 16}} << QStringList{}
        << hex("010112340010");
    QTest::newRow("count 0 sends 1") << QVariantMap{{"function", 4}, {"count", 0}} << QStringList{}
                                     << hex("010400000001");
    // 65536 is 0x10000, whose low 16 bits are 0, and it goes out as 1 just as count 0 does.
    QTest::newRow("count 65536 sends 1")
        << QVariantMap{{"function", 2}, {"count", 65536}} << QStringList{} << hex("010200000001");
    QTest::newRow("address takes its low 16 bits")
        << QVariantMap{{"function", 3}, {"address", 0x12345}} << QStringList{} << hex("010323450001");
    // 2.35 x 10 = 23.5, which rounds to 24 = 0x18; cutting off the fraction would give 0x17.
    QTest::newRow("register 2.35 x 10")
        << QVariantMap{{"function", 6}, {"mul", 10}, {"add", 0}, {"value", 2.35}} << QStringList{}
        << hex("010600000018");
    // Results outside 0 to 65535 are held at the nearer end and do not wrap: -3 would otherwise
    // become 0xfffd.
    QTest::newRow("register -3 gives 0")
        << QVariantMap{{"function", 6}, {"mul", 1}, {"value", -3}} << QStringList{} << hex("010600000000");
    QTest::newRow("register 1e10 gives 65535")
        << QVariantMap{{"function", 6}, {"mul", 1}, {"value", 1e10}} << QStringList{} << hex("01060000ffff");
    // 10 x 2 + 0.5 = 20.5 rounds up to 21 = 0x15; rounding halves to the even number would give
    // 20.
    QTest::newRow("register plus addend")
        << QVariantMap{{"function", 6}, {"mul", 2}, {"add", 0.5}, {"value", 10}} << QStringList{}
        << hex("010600000015");
    // A missing mul counts as 0 here, so 10 x 0 = 0. The editor saves mul with each command, but a
    // command built by hand has to set it for a register write.
    QTest::newRow("register without mul is 0")
        << QVariantMap{{"function", 6}, {"value", 10}} << QStringList{} << hex("010600000000");
    // NaN compares false with both limits, so limiting the range does not by itself settle the
    // result; the row pins it to 0.
    QTest::newRow("register NaN gives 0")
        << QVariantMap{{"function", 6}, {"mul", 1}, {"value", std::numeric_limits<double>::quiet_NaN()}}
        << QStringList{} << hex("010600000000");
    // When the command names an argument, the entry under that name is used: 7 from "level" and
    // not the 9 stored under "value".
    QTest::newRow("register from the argument")
        << QVariantMap{{"function", 6}, {"mul", 1}, {"level", 7}, {"value", 9}} << QStringList{"level"}
        << hex("010600000007");
    QTest::newRow("register numeric text")
        << QVariantMap{{"function", 6}, {"mul", 1}, {"value", "12"}} << QStringList{} << hex("01060000000c");
    // A coil is on for values above 0, sent as ff00, and off for 0 and below, sent as 0000. The
    // next rows show that the value is not rounded or cut to an integer first, since 0.5 switches
    // on.
    QTest::newRow("coil 0 off") << QVariantMap{{"function", 5}, {"value", 0}} << QStringList{}
                                << hex("010500000000");
    QTest::newRow("coil -1 off") << QVariantMap{{"function", 5}, {"value", -1}} << QStringList{}
                                 << hex("010500000000");
    QTest::newRow("coil 0.5 on") << QVariantMap{{"function", 5}, {"address", 3}, {"value", 0.5}}
                                 << QStringList{} << hex("01050003ff00");
    // 300 is held at 255 = ff; keeping its low byte would give 2c.
    QTest::newRow("coils 300 gives ff") << QVariantMap{{"function", 15}, {"count", 8}, {"value", 300}}
                                        << QStringList{} << hex("010f000000080 1ff");
    // 5.5 rounds to 6, binary 110, which switches on the second and third coil. There is no mul in
    // this row and the result is not 0, so function 15 does not apply the scaling of function 6.
    QTest::newRow("coils 5.5 gives 6") << QVariantMap{{"function", 15}, {"count", 3}, {"value", 5.5}}
                                       << QStringList{} << hex("010f00000003 0106");
    // Unlike function 6, function 15 ignores the named argument: 1 from "value" is sent and not
    // the 3 from "x".
    QTest::newRow("coils take value, not the argument")
        << QVariantMap{{"function", 15}, {"count", 2}, {"value", 1}, {"x", 3}} << QStringList{"x"}
        << hex("010f000000020101");
}

void tst_ModbusPluginPacket::sendPacket()
{
    QFETCH(QVariantMap, values);
    QFETCH(QStringList, names);
    QFETCH(QByteArray, frame);
    ModbusPluginPacket p;
    TQL::Object block = slave(1);
    TQL::Command c = command(values, names);
    ModbusPluginPacket::preparePacket(frame);
    QCOMPARE(p.sendPacket(block, block, c).toHex(' '), frame.toHex(' '));
    // Reads leave a pending entry, writes none.
    QCOMPARE(p.pendingReads(), values.value("function").toInt() <= 4 ? 1 : 0);
}

// The values sit just outside the valid range or would slip into it: 257 cut to a byte is 1, and
// the text "pump" converts to 0, which is in range, so the conversion itself has to be checked as
// well.
void tst_ModbusPluginPacket::slaveOutOfRange_data()
{
    QTest::addColumn<QVariant>("id");
    QTest::newRow("257 would be slave 1") << QVariant(257);
    QTest::newRow("248") << QVariant(248);
    QTest::newRow("-1") << QVariant(-1);
    QTest::newRow("no number") << QVariant("pump");
}

// The warning is announced before the call because the test fails if it never arrives. A request
// that was not sent must also leave no pending read, or a later reply could be matched to it.
void tst_ModbusPluginPacket::slaveOutOfRange()
{
    QFETCH(QVariant, id);
    ModbusPluginPacket p;
    TQL::Object block = slave(id);
    TQL::Command c = command({{"function", 3}});
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("\\[ModbusPluginPacket::sendPacket\\] slave address .* "
                                            "is not 0 to 247; nothing sent"));
    QVERIFY(p.sendPacket(block, block, c).isEmpty());
    QCOMPARE(p.pendingReads(), 0);
}

// Coils travel in a single data byte, so a count of 12 is lowered to 8 in the frame as well: count
// 0008, byte count 01, data a5. Leaving 12 in the count would contradict the one byte that
// follows.
void tst_ModbusPluginPacket::manyCoilsAreCapped()
{
    ModbusPluginPacket p;
    TQL::Object block = slave(1);
    TQL::Command c = command({{"function", 15}, {"count", 12}, {"value", 0xA5}});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("writes 12 coils; one data byte carries 8"));
    QByteArray frame = hex("010f0000000801a5");
    ModbusPluginPacket::preparePacket(frame);
    QCOMPARE(p.sendPacket(block, block, c).toHex(' '), frame.toHex(' '));
}

// A read reply is slave, function, byte count, data and two CRC bytes, so its length must be
// exactly 5 plus the byte count: 01 03 02 01 80 b8 74 has 5 + 2 = 7. An exception has the high bit
// set in its function and a code in place of the byte count, and is exactly 5 bytes long.
void tst_ModbusPluginPacket::checkPacket_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QTest::newRow("reply 384") << hex("0103020180b874") << true;
    QTest::newRow("bad CRC") << hex("0103020180b875") << false;
    QTest::newRow("one byte more") << hex("0103020180b87400") << false;
    QTest::newRow("one byte short") << hex("0103020180b8") << false;
    QTest::newRow("four bytes") << hex("01830271") << false;
    QTest::newRow("exception") << ModbusSlave::exception(1, 3, 2) << true;
    QTest::newRow("exception with a byte more") << ModbusSlave::exception(1, 3, 2) + '\0' << false;
    // The byte count has to be read as unsigned: 255 makes a frame of 260 bytes, while a signed
    // byte would give -1.
    QTest::newRow("byte count 255") << ModbusSlave::readReply(1, 3, QByteArray(255, 'x')) << true;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_ModbusPluginPacket::checkPacket()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QCOMPARE(ModbusPluginPacket::checkPacket(bytes), whole);
}

// Event, pending read and reply are varied separately. The pending read, when there is one, is for
// function 3 at address 0 of the slave that replies, so a row fails to match by changing the block
// id or the event.
void tst_ModbusPluginPacket::receivePacket_data()
{
    QTest::addColumn<QVariant>("blockId");
    QTest::addColumn<QVariantMap>("event");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("pending");  // a read of function 3 at address 0 was sent
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariantMap>("decoded");
    const QVariantMap read3{{"function", 3}, {"address", 0}};
    const QStringList value{"value"};
    QTest::newRow("384") << QVariant(1) << read3 << value << true << hex("0103020180b874") << 3
                         << QVariantMap{{"value", quint64(384)}};
    // With no name to store the value under, the reply still raises the event but the values stay
    // empty.
    QTest::newRow("no argument name: empty values")
        << QVariant(1) << read3 << QStringList{} << true << hex("0103020180b874") << 3 << QVariantMap{};
    QTest::newRow("one byte") << QVariant(1) << read3 << value << true << ModbusSlave::readReply(1, 3, "\x7f")
                              << 3 << QVariantMap{{"value", quint64(0x7f)}};
    // Values of 1, 2, 4 and 8 bytes are put together with the high byte first and delivered as
    // quint64.
    QTest::newRow("32 bits") << QVariant(1) << read3 << value << true
                             << ModbusSlave::readReply(1, 3, hex("01020304")) << 3
                             << QVariantMap{{"value", quint64(0x01020304)}};
    QTest::newRow("64 bits") << QVariant(1) << read3 << value << true
                             << ModbusSlave::readReply(1, 3, hex("ffeeddccbbaa9988")) << 3
                             << QVariantMap{{"value", quint64(0xffeeddccbbaa9988ULL)}};
    // A size without a matching integer type does not stop the event; the value is delivered as 0
    // and a debug message names the size.
    QTest::newRow("3 bytes: value 0")
        << QVariant(1) << read3 << value << true << ModbusSlave::readReply(1, 3, hex("010203")) << 3
        << QVariantMap{{"value", quint64(0)}};
    QTest::newRow("no read pending") << QVariant(1) << read3 << value << false << hex("0103020180b874") << 1
                                     << QVariantMap{};
    QTest::newRow("another slave") << QVariant(2) << read3 << value << true << hex("0103020180b874") << 1
                                   << QVariantMap{};
    QTest::newRow("another function") << QVariant(1) << QVariantMap{{"function", 4}, {"address", 0}} << value
                                      << true << hex("0103020180b874") << 1 << QVariantMap{};
    // The reply holds no start address, so the event's address 5 can only be compared with the 0
    // remembered from the request.
    QTest::newRow("another start address") << QVariant(1) << QVariantMap{{"function", 3}, {"address", 5}}
                                           << value << true << hex("0103020180b874") << 1 << QVariantMap{};
    QTest::newRow("exception") << QVariant(1) << read3 << value << true << ModbusSlave::exception(1, 3, 2)
                               << 1 << QVariantMap{};
    QTest::newRow("bad CRC") << QVariant(1) << read3 << value << true << hex("0103020180b875") << 0
                             << QVariantMap{};
    // 200 does not fit a signed char, so the slave byte has to be compared as unsigned.
    QTest::newRow("slave 200") << QVariant(200) << read3 << value << true
                               << ModbusSlave::readReply(200, 3, hex("0180")) << 3
                               << QVariantMap{{"value", quint64(384)}};
    // The echo of a write has no byte count. Its third byte, the high half of the address, is read
    // as one: 0 calls for 5 bytes, the frame has 8, and so it does not pass as a whole read reply.
    QTest::newRow("echo of a register write")
        << QVariant(1) << QVariantMap{{"function", 6}, {"address", 0}} << value << true
        << ModbusSlave::withCrc(hex("010600000018")) << 0 << QVariantMap{};
}

void tst_ModbusPluginPacket::receivePacket()
{
    QFETCH(QVariant, blockId);
    QFETCH(QVariantMap, event);
    QFETCH(QStringList, names);
    QFETCH(bool, pending);
    QFETCH(QByteArray, reply);
    QFETCH(int, result);
    QFETCH(QVariantMap, decoded);
    ModbusPluginPacket p;
    TQL::Object block = slave(blockId);
    if (pending) {
        TQL::Command read = command({{"function", 3}, {"address", 0}, {"count", 1}});
        // The read is sent to the slave named in the reply, not to the event's block, so the
        // "another slave" row really has a matching read pending and is refused because of the
        // event alone.
        TQL::Object sender = slave(quint8(reply.at(0)));
        QVERIFY(!p.sendPacket(sender, sender, read).isEmpty());
    }
    // An announced message that does not arrive fails the test, so each is announced just for the
    // rows that cause it. Code 83 is function 3 with the high bit 0x80 set, in hexadecimal.
    if (result == 1 && (quint8(reply.at(1)) & 0x80))
        QTest::ignoreMessage(QtDebugMsg, "[Modbus RTU] receive error code 83");
    // Three data bytes make a frame of 5 + 3 = 8. The write echo is also 8 bytes long, so the byte
    // count is checked too.
    if (reply.size() == 8 && reply.at(2) == 3)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("\\[Modbus RTU\\] unsupported value size 3 "));
    TQL::Command c = command(event, names);
    QMap<QString, QVariant> out;
    QCOMPARE(p.receivePacket(block, block, c, reply, out), result);
    QCOMPARE(QVariantMap(out), decoded);
    // An accepted reply takes its read off the pending ones; an exception
    // leaves it.
    QCOMPARE(p.pendingReads(), pending && result != 3 ? 1 : 0);
}

// One command serves as both request and event, which makes slave, function, address and line
// agree; the three results then differ only by whether a read is pending.
void tst_ModbusPluginPacket::replyCountsOnce()
{
    ModbusPluginPacket p;
    TQL::Object block = slave(1);
    TQL::Command c = command({{"function", 3}, {"address", 0}, {"count", 1}}, {"value"});
    const QByteArray reply = hex("0103020180b874");
    QMap<QString, QVariant> out;
    // Unasked: consumed, no event (the stored address 0 is no read).
    QCOMPARE(p.receivePacket(block, block, c, reply, out), 1);
    p.sendPacket(block, block, c);
    QCOMPARE(p.receivePacket(block, block, c, reply, out), 3);
    // The same reply again finds no read.
    out.clear();
    QCOMPARE(p.receivePacket(block, block, c, reply, out), 1);
    // The values were cleared after the accepted reply, so an empty map here shows that the
    // refused reply wrote nothing.
    QVERIFY(out.isEmpty());
}

// Two serial lines can each have a slave 1, so the path is part of the key under which a read is
// remembered. Without it a reply on one line could complete a read sent on the other.
void tst_ModbusPluginPacket::pendingKeyTakesThePath()
{
    ModbusPluginPacket p;
    TQL::Object block = slave(1);
    const QString a = QStringLiteral("ser:///dev/ttyS1:9600:8:N:1");
    const QString b = QStringLiteral("ser:///dev/ttyS2:9600:8:N:1");
    TQL::Command readA = command({{"function", 3}, {"address", 7}}, {"v"}, a);
    TQL::Command eventB = command({{"function", 3}, {"address", 7}}, {"v"}, b);
    TQL::Command eventA = command({{"function", 3}, {"address", 7}}, {"v"}, a);
    p.sendPacket(block, block, readA);
    QVERIFY(p.pendingRead(ModbusPluginPacket::pendingKey(1, readA)));
    QVERIFY(!p.pendingRead(ModbusPluginPacket::pendingKey(1, eventB)));
    const QByteArray reply = ModbusSlave::readReply(1, 3, hex("0005"));
    QMap<QString, QVariant> out;
    // The reply on the other line is no answer to this read.
    QCOMPARE(p.receivePacket(block, block, eventB, reply, out), 1);
    // The refusal just before left the read in place, so the same reply is still accepted on the
    // right line.
    QCOMPARE(p.receivePacket(block, block, eventA, reply, out), 3);
    QCOMPARE(out.value("v").toULongLong(), 5u);
    // A later read of the same slave and line replaces the address.
    TQL::Command other = command({{"function", 3}, {"address", 9}}, {"v"}, a);
    p.sendPacket(block, block, readA);
    p.sendPacket(block, block, other);
    quint16 address = 0;
    // The key is built from the command for address 7, yet the address found is 9: the start
    // address is what is stored and not part of the key, so the second request overwrote the first
    // and one entry remains.
    QVERIFY(p.pendingRead(ModbusPluginPacket::pendingKey(1, readA), &address));
    QCOMPARE(address, quint16(9));
    QCOMPARE(p.pendingReads(), 1);
}

QTEST_MAIN(tst_ModbusPluginPacket)
#include "tst_modbuspluginpacket.moc"
