// The meter readout against the meter simulator on a pty pair, with a
// shorter answer window (the dialogue's one second per answer would make
// every cycle seven seconds): the port's settings, one cycle's thirteen
// values and "ok", one cycle for two quick gets, the requests on the line,
// a silent, partial or late meter, a closed port, setDevice during a
// cycle, destroy during a cycle, and the library as the programs load it.

#include <Energomera/energomeraplugin.h>
#include <common/metersimulator.h>
#include <common/pluginlibrary.h>
#include <common/ptypair.h>
#include <common/testwait.h>
#include <neb/nbserial.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int WindowMs = 400;
// A cycle: seven answer windows, and room for a loaded machine.
constexpr int CycleMs = 7 * WindowMs + 5000;

const QStringList Keys{"sum", "t0", "t1", "t2", "t3", "u0", "u1", "u2", "p", "f", "i0", "i1", "i2"};

}  // namespace

class tst_EnergomeraPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void library();
    void portSettings();
    void cycle();
    void twoGetsOneCycle();
    void silentMeter();
    void partialAnswers();
    void lateAnswerStaysInItsStep();
    void closedPort();
    void setDeviceDuringCycle();
    void destroyDuringCycle();

private:
    QVariantMap oneCycle(EnergomeraPlugin &plugin);

    PtyPair m_pty;
    std::unique_ptr<MeterSimulator> m_meter;
};

void tst_EnergomeraPlugin::initTestCase()
{
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
}

void tst_EnergomeraPlugin::init()
{
    m_meter = std::make_unique<MeterSimulator>();
    m_meter->setDefaultFixtures();
    QString error;
    QVERIFY2(m_meter->open(m_pty.second(), 9600, &error), qPrintable(error));
}

void tst_EnergomeraPlugin::cleanup()
{
    m_meter.reset();
}

QVariantMap tst_EnergomeraPlugin::oneCycle(EnergomeraPlugin &plugin)
{
    QSignalSpy spy(&plugin, &EnergomeraPlugin::state_received);
    plugin.get();
    if (!spy.wait(CycleMs))
        return {};
    return spy.first().first().toMap();
}

void tst_EnergomeraPlugin::library()
{
    const QStringList symbols = PluginLibrary::exports(TQL_ENERGOMERA_LIBRARY);
    if (!symbols.isEmpty())
        QCOMPARE(symbols, QStringList({"collection", "getPluginList", "neb_loader_version"}));
    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(TQL_ENERGOMERA_LIBRARY));
    QCOMPARE(PluginLibrary::plugins(loader), QStringList{"Energomera 4 1.1"});
    TQPluginBase *plugin = loader.getPlugin("Energomera", TQPluginBase::Script).plugin;
    QVERIFY(plugin);
    QCOMPARE(plugin->description(), QStringLiteral("Energomera energy counter plugin"));
    loader.unloadPlugins();
}

void tst_EnergomeraPlugin::portSettings()
{
    EnergomeraPlugin plugin(WindowMs);
    QCOMPARE(plugin.port()->NBObject::property("dataBitsCount").toInt(), 7);
    QCOMPARE(plugin.port()->NBObject::property("inSpeed").toInt(), 9600);
    QCOMPARE(plugin.port()->NBObject::property("outSpeed").toInt(), 9600);
    QVERIFY(plugin.port()->isParameterSet(NBSerial::Parity));
    QVERIFY(!plugin.port()->isParameterSet(NBSerial::OddParity));
    QVERIFY(plugin.setDevice(m_pty.first()));
    // Opened again (a pty refuses 7E1 once it carries 8N1): the line runs
    // at 9600 baud; a pty keeps 8 data bits without parity whatever it is
    // asked, so the framing is checked on the port's settings above.
    QVERIFY(plugin.setDevice(m_pty.first()));
    const int fd = ::open(QFile::encodeName(m_pty.first()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios t{};
    const bool read = tcgetattr(fd, &t) == 0;
    ::close(fd);
    QVERIFY(read);
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(cfgetispeed(&t), speed_t(B9600));
}

void tst_EnergomeraPlugin::cycle()
{
    EnergomeraPlugin plugin(WindowMs);
    QVERIFY(plugin.setDevice(m_pty.first()));
    const QVariantMap values = oneCycle(plugin);
    QCOMPARE(QStringList(values.keys()).size(), 14);
    for (const QString &key : Keys)
        QVERIFY2(values.value(key).userType() == QMetaType::Double, qPrintable(key));
    QCOMPARE(values.value("ok"), QVariant(true));
    const QVector<double> expected{100.5, 60.2, 40.3, 0, 0, 230.1, 229.8, 231.0, 1.25, 49.98, 5.1, 4.9, 5.3};
    for (int i = 0; i < Keys.size(); ++i)
        QCOMPARE(values.value(Keys.at(i)).toDouble(), expected.at(i));
    // The seven requests, as the meter reads them (7 bits).
    const QVector<QByteArray> frames = m_meter->frames();
    QCOMPARE(frames.size(), 7);
    QCOMPARE(frames.at(0), QByteArray("/?!\r\n"));
    QCOMPARE(frames.at(1), QByteArray("\x06"
                                      "051\r\n"));
    QCOMPARE(frames.at(2), QByteArray("\x01R1\x02"
                                      "ET0PE()\x03")
                               + char(0x37));
    QCOMPARE(frames.at(6), QByteArray("\x01R1\x02"
                                      "CURRE()\x03")
                               + char(0x5A));
}

void tst_EnergomeraPlugin::twoGetsOneCycle()
{
    EnergomeraPlugin plugin(WindowMs);
    QVERIFY(plugin.setDevice(m_pty.first()));
    QSignalSpy spy(&plugin, &EnergomeraPlugin::state_received);
    plugin.get();
    plugin.get();
    QVERIFY(plugin.isReading());
    QVERIFY(spy.wait(CycleMs));
    QVERIFY(!plugin.isReading());
    // Another cycle's time: no second result.
    QVERIFY(!waitUntil([&] { return spy.size() > 1; }, 7 * WindowMs + 500));
    QCOMPARE(m_meter->frames().size(), 7);
}

void tst_EnergomeraPlugin::silentMeter()
{
    m_meter->setSilent(true);
    EnergomeraPlugin plugin(WindowMs);
    QVERIFY(plugin.setDevice(m_pty.first()));
    QTest::ignoreMessage(QtWarningMsg,
                         "[EnergomeraPlugin::recv] the meter did not answer every read; its values are 0");
    const QVariantMap values = oneCycle(plugin);
    QCOMPARE(values.value("ok"), QVariant(false));
    for (const QString &key : Keys)
        QCOMPARE(values.value(key).toDouble(), 0.0);
}

void tst_EnergomeraPlugin::partialAnswers()
{
    m_meter->setAnswer("FREQU", {});
    EnergomeraPlugin plugin(WindowMs);
    QVERIFY(plugin.setDevice(m_pty.first()));
    QTest::ignoreMessage(QtWarningMsg,
                         "[EnergomeraPlugin::recv] the meter did not answer every read; its values are 0");
    const QVariantMap values = oneCycle(plugin);
    QCOMPARE(values.value("ok"), QVariant(false));
    QCOMPARE(values.value("f").toDouble(), 0.0);
    QCOMPARE(values.value("sum").toDouble(), 100.5);
    QCOMPARE(values.value("i2").toDouble(), 5.3);
}

void tst_EnergomeraPlugin::lateAnswerStaysInItsStep()
{
    // VOLTA's answer comes after its window, while POWEP waits for its own.
    m_meter->setDelay("VOLTA", WindowMs + WindowMs / 2);
    EnergomeraPlugin plugin(WindowMs);
    QVERIFY(plugin.setDevice(m_pty.first()));
    QTest::ignoreMessage(QtWarningMsg,
                         "[EnergomeraPlugin::recv] the meter did not answer every read; its values are 0");
    const QVariantMap values = oneCycle(plugin);
    QCOMPARE(values.value("u0").toDouble(), 0.0);
    QCOMPARE(values.value("p").toDouble(), 1.25);
    QCOMPARE(values.value("f").toDouble(), 49.98);
}

void tst_EnergomeraPlugin::closedPort()
{
    EnergomeraPlugin plugin(WindowMs);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\[EnergomeraPlugin::setDevice\\] can`t open"));
    QVERIFY(!plugin.setDevice(QStringLiteral("/nonexistent/tty")));
    QTest::ignoreMessage(QtWarningMsg, "[EnergomeraPlugin::recv] the port is not open; no values read");
    QElapsedTimer clock;
    clock.start();
    const QVariantMap values = oneCycle(plugin);
    QVERIFY(clock.elapsed() < WindowMs);
    QCOMPARE(values.size(), 14);
    QCOMPARE(values.value("ok"), QVariant(false));
    for (const QString &key : Keys)
        QCOMPARE(values.value(key).toDouble(), 0.0);
    QVERIFY(m_meter->frames().isEmpty());
}

void tst_EnergomeraPlugin::setDeviceDuringCycle()
{
    EnergomeraPlugin plugin(WindowMs);
    QVERIFY(plugin.setDevice(m_pty.first()));
    QSignalSpy spy(&plugin, &EnergomeraPlugin::state_received);
    plugin.get();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("\\[EnergomeraPlugin::setDevice\\] a readout is running"));
    QVERIFY(!plugin.setDevice(QStringLiteral("/nonexistent/tty")));
    QVERIFY(spy.wait(CycleMs));
    // The cycle kept its port and read the meter.
    QCOMPARE(spy.first().first().toMap().value("sum").toDouble(), 100.5);
    QVERIFY(plugin.port()->isOpen());
}

void tst_EnergomeraPlugin::destroyDuringCycle()
{
    EnergomeraPlugin plugin(1000);  // the dialogue's own window
    QVERIFY(plugin.setDevice(m_pty.first()));
    QSignalSpy spy(&plugin, &EnergomeraPlugin::state_received);
    plugin.get();
    QVERIFY(m_meter->waitForCount(1, 5000));
    QElapsedTimer clock;
    clock.start();
    plugin.destroy();
    // Ended within one slice of a step's wait, not the rest of the cycle.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!plugin.isReading());
    QCoreApplication::processEvents();
    QVERIFY(spy.isEmpty());
    // A new run reads again; the destructor ends a running cycle too.
    plugin.get();
    QVERIFY(plugin.isReading());
}

QTEST_MAIN(tst_EnergomeraPlugin)
#include "tst_energomeraplugin.moc"
