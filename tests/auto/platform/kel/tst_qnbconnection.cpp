// The Qt face of the device pool over a real socat pty pair, the connection
// model builder, and the block items whose pins name devices.

#include <common/ptypair.h>
#include <kel/blockitem.h>
#include <kel/connectionedit.h>
#include <kel/qnbconnection.h>
#include <neb/nbserial.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestQNBConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nameComesFromModel_data();
    void nameComesFromModel();
    void modelRoundTrip();
    void damagedModel();
    void cmFileRoundTrip();
    void cmFileDamaged_data();
    void cmFileDamaged();
    void serialSignals();
    void blockPins();
};

void TestQNBConnection::initTestCase()
{
    // QTest calls initTestCase once before the other slots. Arguments of signals that pass between
    // threads must be known to the meta-object system, and the received bytes are a QByteArray.
    qRegisterMetaType<QByteArray>();
}

void TestQNBConnection::nameComesFromModel_data()
{
    QTest::addColumn<QString>("modelName");
    QTest::addColumn<QString>("objectName");
    QTest::newRow("named") << "plant"
                           << "plant";
    // A model without a name does not leave the object unnamed: it becomes "conn".
    QTest::newRow("unnamed") << ""
                             << "conn";
}

void TestQNBConnection::nameComesFromModel()
{
    QFETCH(QString, modelName);
    QFETCH(QString, objectName);

    // Built with an empty name, as the runtime does.
    QNBConnection connection;
    QVERIFY(connection.objectName().isEmpty());
    ConnectionEdit edit;
    edit.setName(modelName);
    QVERIFY(connection.loadModel(edit.model()));
    QCOMPARE(connection.objectName(), objectName);
    QCOMPARE(connection.name(), objectName);

    // A name given with the configuration wins over the one in the model, in both rows.
    QVERIFY(connection.configureFromString(edit.configuration(), "other"));
    QCOMPARE(connection.objectName(), QString("other"));
}

void TestQNBConnection::modelRoundTrip()
{
    auto *edit = new ConnectionEdit;  // no parent, as block code makes it
    QVERIFY(!edit->parent());
    QVERIFY(edit->name().isEmpty());
    edit->setName("house");
    edit->addDevice("bus1", "ser:///dev/ttyS1");
    edit->addDevice("log", "file:///tmp/house.log");
    edit->addDevice("bus1", "ser:///dev/ttyS3:19200");  // a name given again takes the new path
    NBConnectionModel::Filter f;
    f.name = "frames";
    f.devices = QStringList{"bus1"};
    f.header = QByteArray::fromHex("205e");
    f.payloadSize = 11;
    edit->addFilter(f);
    QCOMPARE(edit->devices().size(), 2);
    // The repeated "bus1" replaced the path in place, so it is still the first of two devices.
    QCOMPARE(edit->devices().at(0).fullPath, QString("ser:///dev/ttyS3:19200"));
    const QByteArray model = edit->model();

    QNBConnection connection;
    QVERIFY(connection.loadModel(model));
    // The model comes back byte for byte, although the device reports its path in a longer form.
    QCOMPARE(connection.model(), model);
    QCOMPARE(connection.boundedDevices().size(), 2);
    // Settings the path leaves out are filled in: 19200 was given, 8 data bits, no parity and one
    // stop bit are added.
    QCOMPARE(connection.deviceByName("bus1")->constructFullPath(), QString("ser:///dev/ttyS3:19200:8:N:1"));
    // The filter names its devices, and the names lead to the same device objects that
    // deviceByName returns.
    QCOMPARE(connection.filterBoundedDevices("frames"), QList<NBIODevice *>{connection.deviceByName("bus1")});

    ConnectionEdit again;
    QVERIFY(again.setModel(connection.model()));
    QCOMPARE(again.name(), QString("house"));
    QCOMPARE(again.model(), model);
    QVERIFY(again.removeDevice("log"));
    // The second removal finds nothing and says so.
    QVERIFY(!again.removeDevice("log"));
    QCOMPARE(again.devices().size(), 1);
    // Without a parent nobody else deletes it.
    delete edit;
}

void TestQNBConnection::damagedModel()
{
    ConnectionEdit edit;
    edit.addDevice("bus", "ser:///dev/ttyS1");
    QByteArray damaged = edit.model();
    // Cuts off the end, so the model text is incomplete.
    damaged.chop(3);

    QNBConnection connection;
    // A good model goes in first, so that the failed load has something to clear.
    QVERIFY(connection.loadModel(edit.model()));
    QCOMPARE(connection.boundedDevices().size(), 1);
    // Has to be set before the call. It also demands the warning: QTest fails the case if no
    // matching message arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NBConnection::loadModel\\] Error:"));
    QVERIFY(!connection.loadModel(damaged));
    // A failed load does not keep the former devices. Callers must expect an empty connection
    // after false, and the same goes for the editor's setModel below.
    QVERIFY(connection.boundedDevices().isEmpty());
    QCOMPARE(connection.deviceByFullPath("ser:///dev/ttyS1"), nullptr);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ConnectionEdit::setModel\\] Error:"));
    QVERIFY(!edit.setModel(damaged));
    QVERIFY(edit.devices().isEmpty());
}

void TestQNBConnection::cmFileRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("house.cm");
    ConnectionEdit edit;
    edit.setName("house");
    // A name outside ASCII, to show that the encoded forms in the file keep it.
    edit.addDevice(QString::fromUtf8("Шина 1"), "ser:///dev/ttyS1");
    edit.addDevice("log", "file:///tmp/log");
    QVERIFY(edit.saveToCMFile(path));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(QRegularExpression("^name:s = house$", QRegularExpression::MultilineOption)));
    // Matching non-blank characters up to the line end shows that the encoded model fits on one
    // line.
    QVERIFY(text.contains(QRegularExpression("^model:s = \\S+$", QRegularExpression::MultilineOption)));
    QVERIFY(text.contains(QRegularExpression("^config:s = \\S+$", QRegularExpression::MultilineOption)));
    // The configuration text is plain ASCII and reads as the same model.
    const QString config = edit.configuration();
    // Latin-1 and UTF-8 give equal bytes only if every character is ASCII.
    QCOMPARE(config.toLatin1(), config.toUtf8());
    NBConnectionModel fromConfig;
    QVERIFY(NBConnectionModel::fromText(config.toLatin1(), &fromConfig, nullptr));
    QCOMPARE(fromConfig.devices.at(0).name, QString::fromUtf8("Шина 1"));

    QNBConnection connection;
    QVERIFY(connection.loadFromCMFile(path));
    QCOMPARE(connection.objectName(), QString("house"));
    QCOMPARE(connection.model(), edit.model());
    QCOMPARE(connection.deviceByName(QString::fromUtf8("Шина 1")),
             connection.deviceByFullPath("ser:///dev/ttyS1"));

    // A file written by other tools may hold only "config".
    QFile only(dir.filePath("config.cm"));
    QVERIFY(only.open(QIODevice::WriteOnly));
    only.write("name = \nmodel = \nconfig = " + ConnectionEdit::encodeCMValue(config.toLatin1()).toLatin1()
               + "\n");
    // Closed so that the content is on disk before the loader opens the file.
    only.close();
    QNBConnection second("x");
    QVERIFY(second.loadFromCMFile(only.fileName()));
    // With name and model empty, the name comes from the configuration text and replaces the "x"
    // given at construction.
    QCOMPARE(second.objectName(), QString("house"));
    QCOMPARE(second.boundedDevices().size(), 2);

    QCOMPARE(ConnectionEdit::encodeCMValue(QByteArray()), QString());
    bool ok = false;
    QCOMPARE(ConnectionEdit::decodeCMValue(QString(), &ok), QByteArray());
    // An empty text decodes to empty bytes and is no error, so callers have to look at the flag to
    // tell it from a damaged value.
    QVERIFY(ok);
    QCOMPARE(ConnectionEdit::decodeCMValue(ConnectionEdit::encodeCMValue("abc"), &ok), QByteArray("abc"));
    QVERIFY(ok);
}

void TestQNBConnection::cmFileDamaged_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray forged = qCompress(QByteArray("{}"));
    // qCompress puts the uncompressed length in front as four bytes, highest first. For "{}" these
    // are 00 00 00 02, so this change turns the stated length into 0x7f000002.
    forged[0] = char(0x7f);  // states an uncompressed size near 2 GiB
    QByteArray cut = qCompress(ConnectionEdit().model(), 9);
    // The stated length in front is still right; what is gone is the checksum that ends a zlib
    // stream.
    cut.chop(4);
    QTest::newRow("not base64") << QByteArray("model = *** not base64 ***\n");
    QTest::newRow("forged size") << "model = " + forged.toBase64() + "\n";
    QTest::newRow("cut stream") << "model = " + cut.toBase64() + "\n";
    // Three bytes are fewer than the four-byte length alone.
    QTest::newRow("too short") << "model = " + QByteArray("abc").toBase64() + "\n";
    // This one unpacks well and fails only when the model text is read.
    QTest::newRow("damaged model text")
        << "model = " + qCompress(QByteArray("{\"format\"")).toBase64() + "\n";
}

void TestQNBConnection::cmFileDamaged()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QFile file(dir.filePath("bad.cm"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("name = plant\n" + content);
    file.close();

    ConnectionEdit edit;
    edit.addDevice("bus", "ser:///dev/ttyS1");
    QNBConnection connection;
    QVERIFY(connection.loadModel(edit.model()));
    // Two origins are allowed because the rows fail at different steps: some while decoding the
    // file, some while reading the model.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^\\[(QNBConnection::loadFromCMFile|NBConnection::loadModel)\\] Error:"));
    QVERIFY(!connection.loadFromCMFile(file.fileName()));
    // The device loaded above is gone, as after a damaged model, but the connection still has a
    // name.
    QVERIFY(connection.boundedDevices().isEmpty());
    QVERIFY(!connection.objectName().isEmpty());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[QNBConnection::loadFromCMFile\\] Error:"));
    QVERIFY(!connection.loadFromCMFile(dir.filePath("missing.cm")));
}

void TestQNBConnection::serialSignals()
{
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));

    ConnectionEdit edit;
    edit.addDevice("bus", "ser://" + pty.first());
    NBConnectionModel::Filter f;
    f.name = "frames";
    f.devices = QStringList{"bus"};
    // With two header bytes and a payload of two, a packet is four bytes long.
    f.header = QByteArray::fromHex("d0c0");
    f.payloadSize = 2;
    edit.addFilter(f);

    QNBConnection connection;
    QVERIFY(connection.loadModel(edit.model()));
    QSignalSpy data(&connection, &QNBConnection::qDataReceivedEvent);
    QSignalSpy packets(&connection, &QNBConnection::qPacketReceivedEvent);
    connection.startAllThreadedReads();
    NBIODevice *bus = connection.deviceByName("bus");
    // The port is opened by the reading thread, so the test waits for it before the other side
    // sends.
    QTRY_VERIFY_WITH_TIMEOUT(bus->isOpen(), 5000);

    NBSerial peer(pty.second());
    QVERIFY(peer.open());
    // One stray byte stands before the packet and one after it. The raw signal must deliver all
    // six bytes, the packet signal only the four in the middle.
    const QByteArray sent = QByteArray::fromHex("01d0c00a0b02");
    QCOMPARE(peer.write(sent), long(sent.size()));

    QByteArray received;
    // The bytes may arrive in several pieces, so each try takes what the spy has and adds it up.
    // An entry with a wrong path is not removed, so the check keeps failing until the time runs
    // out.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 for (; !data.isEmpty(); data.removeFirst()) {
                                     const QList<QVariant> args = data.first();
                                     // The path was given without settings; the signal reports it
                                     // with the defaults 9600:8:N:1 filled in.
                                     if (args.at(0).toString() != "ser://" + pty.first() + ":9600:8:N:1")
                                         return false;
                                     received += args.at(1).toByteArray();
                                 }
                                 return received == sent;
                             }()),
                             5000);
    QTRY_COMPARE_WITH_TIMEOUT(packets.size(), 1, 5000);
    QCOMPARE(packets.at(0).at(0).toString(), QString("frames"));
    QCOMPARE(packets.at(0).at(1).toByteArray(), QByteArray::fromHex("d0c00a0b"));

    // The full path of the signal finds the device again.
    QCOMPARE(connection.deviceByFullPath("ser://" + pty.first() + ":9600:8:N:1"), bus);
    QCOMPARE(connection.write(bus, "ok"), 2L);
    QCOMPARE(peer.read(2, 5000), QByteArray("ok"));
    connection.clear();
}

void TestQNBConnection::blockPins()
{
    BlockItem block;
    block.addProperty("name", "gateway");
    BlockItemPin *a = block.addPin(Qt::AlignLeft, 1, "RS-485 A");
    BlockItemPin *b = block.addPin(Qt::AlignRight, 2, "Ethernet");
    // A pin made with a block as its last argument joins that block by itself, without addPin.
    auto *c = new BlockItemPin("RS-485 B", 1, Qt::AlignLeft, &block);
    QCOMPARE(block.pins(), (QList<BlockItemPin *>{a, b, c}));
    QCOMPARE(a->text(), QString("RS-485 A"));
    QCOMPARE(a->block(), &block);
    QCOMPARE(block.pinByText("Ethernet"), b);
    QCOMPARE(block.pinByText("none"), nullptr);

    a->addProperty("device", "ser:///dev/ttyS1");
    QCOMPARE(a->propertyValueByName("device").toString(), QString("ser:///dev/ttyS1"));
    // A property that was not set gives an invalid QVariant, not an empty string.
    QVERIFY(!b->propertyValueByName("device").isValid());

    BlockItem other;
    BlockItemPin *d = other.addPin(Qt::AlignTop, 1, "in");
    BlockBusItem bus;
    bus.connectPin(a);
    bus.connectPin(d);
    // Connecting the same pin again changes nothing: it stays in the list once, in its first
    // place.
    bus.connectPin(a);
    QCOMPARE(bus.connectedPins(), (QList<BlockItemPin *>{a, d}));
    QCOMPARE(bus.connectedBlocks(), (QList<BlockItem *>{&block, &other}));

    block.removePin(a);
    QCOMPARE(block.pins(), (QList<BlockItemPin *>{b, c}));
    // Taking a pin from its block also disconnects it from the bus, so the bus keeps no pointer to
    // it.
    QCOMPARE(bus.connectedPins(), QList<BlockItemPin *>{d});
    // A pin deleted directly takes itself off the list of its block.
    delete c;
    QCOMPARE(block.pins(), QList<BlockItemPin *>{b});
    // Adding a pin that belongs to another block moves it: the old block loses it and block()
    // gives the new one.
    other.addPin(b);
    QVERIFY(block.pins().isEmpty());
    QCOMPARE(b->block(), &other);
    other.clearPins();
    QVERIFY(other.pins().isEmpty());
    // clearPins disconnects as removePin does, so the last connected pin has left the bus too.
    QVERIFY(bus.connectedPins().isEmpty());
}

QTEST_MAIN(TestQNBConnection)
#include "tst_qnbconnection.moc"
