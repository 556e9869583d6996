// The Modbus framing against an independent Modbus master, mbpoll, on a pty
// pair: the read request mbpoll sends for N holding registers of slave 1 is
// the plug-in's request byte for byte, and mbpoll reads the slave
// simulator's registers, coils and input registers, and reports its
// exceptions.

#include <Modbus/modbuspluginpacket.h>
#include <common/deviceend.h>
#include <common/modbusslave.h>
#include <common/ptypair.h>
#include <common/testprocess.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

// mbpoll once, RTU at 9600 8N1, PDU addressing from 0, half a second to
// answer; its output and exit code.
QPair<int, QString> mbpoll(const QString &device, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable(QStringLiteral("mbpoll")),
            QStringList{"-m", "rtu", "-b", "9600", "-P", "none", "-1", "-0", "-o", "0.5"} + arguments
                + QStringList{device});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QString::fromLocal8Bit(p.readAll())};
    }
    return {p.exitCode(), QString::fromLocal8Bit(p.readAll())};
}

// The values mbpoll printed as "[reference]: value" lines.
QStringList values(const QString &output)
{
    QStringList out;
    const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\S+)"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const auto m = it.next();
        out.append(m.captured(1) + QLatin1Char('=') + m.captured(2));
    }
    return out;
}

}  // namespace

class tst_ModbusMbpoll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readRequest_data();
    void readRequest();
    void readsTheSlave_data();
    void readsTheSlave();
    void exception();

private:
    PtyPair m_pty;
};

void tst_ModbusMbpoll::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty())
        QSKIP("mbpoll is not installed (scripts/install-deps)");
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
}

void tst_ModbusMbpoll::readRequest_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::newRow("1 register at 0") << 0 << 1;
    QTest::newRow("16 registers at 100") << 100 << 16;
    QTest::newRow("125 registers at 0x1234") << 0x1234 << 125;
}

void tst_ModbusMbpoll::readRequest()
{
    QFETCH(int, address);
    QFETCH(int, count);
    DeviceEnd end;
    QString error;
    QVERIFY2(end.open(m_pty.second(), &error), qPrintable(error));
    // No slave answers: mbpoll times out, which does not matter here.
    mbpoll(m_pty.first(),
           {"-a", "1", "-t", "4", "-r", QString::number(address), "-c", QString::number(count)});
    const QByteArray sent = end.read(8, 2000);

    ModbusPluginPacket p;
    TQL::Object block;
    block.addProperty(QStringLiteral("id"), 1);
    TQL::Command c;
    c.argumentValues = {{"function", 3}, {"address", address}, {"count", count}};
    const QByteArray ours = p.sendPacket(block, block, c);
    QVERIFY(sent.size() >= 8);
    QCOMPARE(sent.left(8).toHex(' '), ours.toHex(' '));
}

void tst_ModbusMbpoll::readsTheSlave_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("holding registers")
        << QStringList{"-t", "4", "-r", "0", "-c", "3"} << QStringList{"0=384", "1=0", "2=65535"};
    QTest::newRow("input registers") << QStringList{"-t", "3", "-r", "10", "-c", "2"}
                                     << QStringList{"10=7", "11=1000"};
    QTest::newRow("coils") << QStringList{"-t", "0", "-r", "4", "-c", "3"}
                           << QStringList{"4=1", "5=0", "6=1"};
}

void tst_ModbusMbpoll::readsTheSlave()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    ModbusSlave slave(1);
    slave.setHolding(0, 384);
    slave.setHolding(2, 65535);
    slave.setInputRegister(10, 7);
    slave.setInputRegister(11, 1000);
    slave.setCoil(4, true);
    slave.setCoil(6, true);
    QString error;
    QVERIFY2(slave.open(m_pty.second(), 9600, &error), qPrintable(error));
    const auto result = mbpoll(m_pty.first(), QStringList{"-a", "1"} + arguments);
    QCOMPARE(values(result.second), expected);
    QCOMPARE(result.first, 0);
}

void tst_ModbusMbpoll::exception()
{
    ModbusSlave slave(1);
    QString error;
    QVERIFY2(slave.open(m_pty.second(), 9600, &error), qPrintable(error));
    // Beyond the slave's table: exception 02, illegal data address.
    const auto result = mbpoll(m_pty.first(), {"-a", "1", "-t", "4", "-r", "2000", "-c", "1"});
    QVERIFY2(result.second.contains(QStringLiteral("Illegal data address"), Qt::CaseInsensitive),
             qPrintable(result.second));
    QVERIFY(slave.waitForFrame(ModbusSlave::exception(1, 3, 2), 2000, false));
}

QTEST_MAIN(tst_ModbusMbpoll)
#include "tst_modbusmbpoll.moc"
