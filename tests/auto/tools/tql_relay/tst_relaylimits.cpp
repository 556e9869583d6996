// The relay program at its bounds, each tried as an attacker on the open
// internet would: the descriptor limit it starts with (it raises the soft
// limit or takes fewer connections, and never runs out), names registered
// from one address and in all, a name that takes no client, and pipes
// whose ends never read (memory bounded in all, and given back once they
// close). The real tql_relay; the flood's connections come from many
// loopback addresses.

#include <common/connectionflood.h>
#include <common/relayprocess.h>
#include <common/relayvoices.h>
#include <common/serverrig.h>
#include <common/testwait.h>
#include <neb/nbethernet.h>
#include <neb/nbvozuz.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

QStringList sources(int count, int base = 1)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("127.2.%1.%2").arg(base).arg(i + 1);
    return list;
}

// The soft descriptor limit of a process, from /proc.
qint64 softDescriptorLimit(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Max open files"))
            return line.mid(26).simplified().split(' ').value(0).toLongLong();
    return -1;
}

int openDescriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size();
}

ConnectionFlood::Options floodOf(const RelayProcess &relay, const QStringList &from, int count)
{
    ConnectionFlood::Options options;
    options.host = relay.host();
    options.port = relay.port();
    options.sources = from;
    options.count = count;
    return options;
}

}  // namespace

class tst_RelayLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void descriptorLimit_data();
    void descriptorLimit();
    void outOfDescriptors();
    void namesPerAddress_data();
    void namesPerAddress();
    void nameWithoutClientTimesOut();
    void unreadPipes_data();
    void unreadPipes();
};

void tst_RelayLimits::initTestCase()
{
    // The floods' sockets here (the relays inherit the limit unless a row
    // sets their own).
    if (!ServerRig::raiseDescriptorLimit(4096))
        QSKIP("the descriptor limit does not allow the floods");
}

void tst_RelayLimits::descriptorLimit_data()
{
    QTest::addColumn<qint64>("soft");
    QTest::addColumn<qint64>("hard");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fewer");  // the relay warns and takes fewer connections

    QTest::newRow("soft and hard 256: fewer connections")
        << qint64(256) << qint64(256) << QStringList() << true;
    QTest::newRow("soft 256, hard 4096: raised") << qint64(256) << qint64(4096) << QStringList() << false;
    QTest::newRow("soft and hard 256, 100 connections asked")
        << qint64(256) << qint64(256) << QStringList{"--max-connections", "100"} << false;
    QTest::newRow("soft and hard 64: fewer connections") << qint64(64) << qint64(64) << QStringList() << true;
}

void tst_RelayLimits::descriptorLimit()
{
    QFETCH(qint64, soft);
    QFETCH(qint64, hard);
    QFETCH(QStringList, arguments);
    QFETCH(bool, fewer);

    RelayProcess relay;
    RelayProcess::Options options;
    options.softLimit = soft;
    options.hardLimit = hard;
    options.arguments = arguments;
    QVERIFY2(relay.start(options), qPrintable(relay.error()));
    const QString output = QString::fromUtf8(relay.process().output());
    const QRegularExpressionMatch warning =
        QRegularExpression(
            QStringLiteral("the descriptor limit of (\\d+) leaves room for (\\d+) connections, "
                           "not the (\\d+) of --max-connections"))
            .match(output);
    QCOMPARE(warning.hasMatch(), fewer);
    const qint64 limit = softDescriptorLimit(relay.pid());
    int connections = arguments.isEmpty() ? 1024 : arguments.last().toInt();
    if (fewer) {
        QCOMPARE(limit, soft);
        QCOMPARE(warning.captured(1).toLongLong(), soft);
        connections = warning.captured(2).toInt();
        QVERIFY2(connections > 0 && connections < soft, qPrintable(output));
    } else if (hard > soft) {
        QVERIFY2(limit > 1024 && limit <= hard, qPrintable(QString::number(limit)));
    }

    // Far more connections than it may take, from 20 addresses, opened
    // again as they are closed: the relay keeps to its count, keeps
    // descriptors free (so it never runs out) and still answers.
    ConnectionFlood::Options flood = floodOf(relay, sources(20), connections + 200);
    flood.reopen = true;
    ConnectionFlood attacker(flood);
    QString error;
    QVERIFY2(attacker.start(&error), qPrintable(error));
    QVERIFY2(waitUntil(
                 [&] {
                     const QByteArray output = relay.process().output();
                     return output.contains("relay full") || output.contains("to make way");
                 },
                 30000),
             qPrintable(relay.process().output()));
    waitUntil([] { return false; }, 1000);
    const QString report = relay.report();
    QVERIFY2(!report.isEmpty(), "no report on SIGUSR1");
    QVERIFY2(RelayProcess::reportNumber(report, "connections") <= connections, qPrintable(report));
    QVERIFY2(
        openDescriptors(relay.pid()) <= limit - 16,
        qPrintable(QStringLiteral("%1 descriptors open of %2").arg(openDescriptors(relay.pid())).arg(limit)));
    attacker.stop();
    QVERIFY2(!relay.process().output().contains("out of descriptors"), qPrintable(relay.process().output()));
    QVERIFY2(relay.stop(), "the relay did not end with status 0 on SIGTERM");
}

void tst_RelayLimits::outOfDescriptors()
{
#ifdef TQL_SANITIZED_BUILD
    // The undefined-behaviour sanitizer's own check of an object's type
    // opens a pipe: out of descriptors it reports a fault that is not
    // there (the relay's reserve keeps that from happening otherwise).
    QSKIP("the sanitizer's checks need free descriptors themselves");
#endif
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        QSKIP("prlimit is not installed");
    RelayProcess relay;
    QVERIFY2(relay.start(), qPrintable(relay.error()));
    ConnectionFlood standing(floodOf(relay, sources(5, 40), 50));
    QString error;
    QVERIFY2(standing.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(standing.established(), 50, 10000);
    QVERIFY(
        waitUntil([&] { return RelayProcess::reportNumber(relay.report(), "connections") == 50; }, 10000));

    // Taken from outside, as an administrator's mistake would: the relay's
    // soft limit down to what it holds open now.
    const auto setSoftLimit = [&](qint64 soft) {
        return QProcess::execute(prlimit, {QStringLiteral("--pid"), QString::number(relay.pid()),
                                           QStringLiteral("--nofile=%1:").arg(soft)})
               == 0;
    };
    const qint64 before = softDescriptorLimit(relay.pid());
    QVERIFY(setSoftLimit(openDescriptors(relay.pid())));
    ConnectionFlood::Options more = floodOf(relay, sources(5, 41), 100);
    more.reopen = true;
    ConnectionFlood newcomers(more);
    QVERIFY2(newcomers.start(&error), qPrintable(error));
    QVERIFY2(relay.process().waitForOutput("out of descriptors: a connection closed as it came", 10000),
             qPrintable(relay.process().output()));
    // It takes each connection off the queue and closes it: no spinning.
    const double processor = ServerRig::processorSecondsOver(relay.pid(), 3000);
    qInfo() << "out of descriptors:" << processor / 3 << "of a core," << newcomers.closedByServer()
            << "connections closed as they came";
    QVERIFY2(processor >= 0 && processor < 1.5, qPrintable(QString::number(processor)));
    QVERIFY(newcomers.closedByServer() > 0);
    newcomers.stop();

    // The limit back: the relay answers again.
    QVERIFY(setSoftLimit(before));
    NBEthernet raw(NBEthernet::TcpClient, relay.address());
    QVERIFY(raw.connect(false));
    const QByteArray ask = DOVozuzProtocol::message(DOVozuzProtocol::Connect, "nobody");
    QCOMPARE(raw.write(ask), qint64(ask.size()));
    QCOMPARE(raw.read(64, 5000).toHex(' '), QByteArray("54 51 52 4c 01 10 01 00 02"));
    QVERIFY2(relay.stop(), "the relay did not end with status 0 on SIGTERM");
}

void tst_RelayLimits::namesPerAddress_data()
{
    QTest::addColumn<int>("maxConnections");
    QTest::addColumn<QList<int>>("registering");  // names asked for, from one address each, in turn
    QTest::addColumn<QList<int>>("holding");      // names each address holds in the end

    // 8 per address; a quarter of the connections in all.
    QTest::newRow("8 per address") << 1024 << QList<int>{12, 3} << QList<int>{8, 3};
    QTest::newRow("all taken: the address holding the most makes way")
        << 40 << QList<int>{8, 2, 1} << QList<int>{7, 2, 1};
    QTest::newRow("all taken: a newcomer's address holding as many is refused")
        << 40 << QList<int>{5, 6} << QList<int>{5, 5};
}

void tst_RelayLimits::namesPerAddress()
{
    QFETCH(int, maxConnections);
    QFETCH(QList<int>, registering);
    QFETCH(QList<int>, holding);

    RelayProcess relay;
    RelayProcess::Options options;
    options.arguments = QStringList{"--max-connections", QString::number(maxConnections)};
    QVERIFY2(relay.start(options), qPrintable(relay.error()));
    std::vector<std::unique_ptr<ConnectionFlood>> floods;
    for (int i = 0; i < registering.size(); ++i) {
        ConnectionFlood::Options flood = floodOf(relay, sources(1, 10 + i), registering.at(i));
        flood.voice = RelayRegistrar::voice();
        floods.push_back(std::make_unique<ConnectionFlood>(flood));
        QString error;
        QVERIFY2(floods.back()->start(&error), qPrintable(error));
        // Each address's names are in before the next address asks.
        const int expected = qMin(registering.at(i), 8);
        QVERIFY2(waitUntil(
                     [&] {
                         return floods.back()->settled() >= qMin(expected, holding.at(i))
                                && floods.back()->attempts() == registering.at(i)
                                && floods.back()->established() + floods.back()->closedByServer()
                                       == registering.at(i);
                     },
                     10000),
                 qPrintable(QStringLiteral("address %1: %2 of %3 names")
                                .arg(i)
                                .arg(floods.back()->settled())
                                .arg(registering.at(i))));
    }
    for (int i = 0; i < holding.size(); ++i)
        QTRY_COMPARE_WITH_TIMEOUT(floods[size_t(i)]->settled(), holding.at(i), 5000);
    QVERIFY2(relay.stop(), "the relay did not end with status 0 on SIGTERM");
}

void tst_RelayLimits::nameWithoutClientTimesOut()
{
    RelayProcess relay;
    RelayProcess::Options options;
    options.arguments = QStringList{"--name-timeout", "2"};
    QVERIFY2(relay.start(options), qPrintable(relay.error()));

    // A name that never takes a client, and one whose client is piped.
    ConnectionFlood::Options idle = floodOf(relay, sources(1, 20), 1);
    idle.voice = RelayRegistrar::voice();
    ConnectionFlood idleName(idle);
    ConnectionFlood::Options piped = floodOf(relay, sources(1, 21), 1);
    piped.voice = RelaySelfPipe::voice();
    piped.companions = 2;
    ConnectionFlood pipedName(piped);
    QString error;
    QVERIFY2(idleName.start(&error), qPrintable(error));
    QVERIFY2(pipedName.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(idleName.settled(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(pipedName.settled(), 1, 5000);

    QTRY_COMPARE_WITH_TIMEOUT(idleName.closedByServer(), qint64(1), 10000);
    QVERIFY2(relay.process().waitForOutput("closed: no client for 2 s"),
             qPrintable(relay.process().output()));
    waitUntil([] { return false; }, 3000);
    QCOMPARE(pipedName.closedByServer(), qint64(0));
    QCOMPARE(pipedName.established(), 3);
    QVERIFY2(relay.stop(), "the relay did not end with status 0 on SIGTERM");
}

void tst_RelayLimits::unreadPipes_data()
{
    QTest::addColumn<int>("pipes");
    QTest::addColumn<int>("addresses");

    QTest::newRow("200 pipes from 10 addresses") << 200 << 10;
    QTest::newRow("50 pipes from 1 address") << 50 << 1;
}

void tst_RelayLimits::unreadPipes()
{
    QFETCH(int, pipes);
    QFETCH(int, addresses);
    constexpr qint64 PipesBound = 64 * 1024 * 1024;  // the relay's bound beyond each pipe's floor
    // Per pipe end: its floor, what the relay reads ahead, and the chunks
    // and objects of its socket.
    constexpr qint64 PerEnd = 128 * 1024;

    RelayProcess relay;
    QVERIFY2(relay.start(), qPrintable(relay.error()));
    const QString quiet = relay.report();
    const qint64 heapBefore = RelayProcess::reportNumber(quiet, "KiB in use");
    const qint64 residentBefore = ServerRig::residentKiB(relay.pid());
    QVERIFY2(heapBefore >= 0, qPrintable(quiet));

    // Pipes whose two ends are the flood's own, both writing, neither
    // reading: every byte the relay takes stays with it. A name refused
    // while its address holds 8 without a client asks again.
    ConnectionFlood::Options options = floodOf(relay, sources(addresses, 30), pipes);
    options.voice = RelaySelfPipe::voice();
    options.companions = 2;
    options.reopen = true;
    ConnectionFlood flood(options);
    QString error;
    QVERIFY2(flood.start(&error), qPrintable(error));
    QVERIFY2(waitUntil([&] { return flood.settled() == pipes; }, 30000),
             qPrintable(QStringLiteral("%1 of %2 pipes").arg(flood.settled()).arg(pipes)));
    // Until the relay holds all it will hold: what it buffers stops growing.
    qint64 buffered = -1;
    QString report;
    for (int look = 0;; ++look) {
        QVERIFY2(look < 30, qPrintable(report));
        report = relay.report();
        const qint64 now = RelayProcess::reportNumber(report, "bytes buffered");
        if (now == buffered && RelayProcess::reportNumber(report, "pipe ends") == 2 * pipes)
            break;
        buffered = now;
        waitUntil([] { return false; }, 1000);
    }
    const qint64 bound = PipesBound + 2 * pipes * PerEnd;
    const qint64 heap = RelayProcess::reportNumber(report, "KiB in use");
    qInfo().noquote() << "with" << pipes << "pipes:" << report << "; resident"
                      << ServerRig::residentKiB(relay.pid()) << "KiB";
    QVERIFY2(buffered >= 0 && buffered <= PipesBound, qPrintable(report));
    QVERIFY2((heap - heapBefore) * 1024 <= bound + 16 * 1024 * 1024, qPrintable(report));
#ifndef TQL_SANITIZED_BUILD
    // The sanitizer's allocator keeps what was freed for a while and its
    // shadow: resident memory tells only in the plain build.
    QVERIFY2((ServerRig::residentKiB(relay.pid()) - residentBefore) * 1024 <= bound + 32 * 1024 * 1024,
             qPrintable(report));
#endif

    // Every pipe closed: the bytes are gone and the memory given back.
    flood.stop();
    const auto reportUntil = [&](const std::function<bool()> &done) {
        for (int look = 0; look < 20; ++look) {
            report = relay.report();
            if (done())
                return true;
            waitUntil([] { return false; }, 500);
        }
        return false;
    };
    QVERIFY2(reportUntil([&] { return RelayProcess::reportNumber(report, "connections") == 0; }),
             qPrintable(report));
    QCOMPARE(RelayProcess::reportNumber(report, "bytes buffered"), qint64(0));
    QVERIFY2(
        reportUntil([&] { return RelayProcess::reportNumber(report, "KiB in use") - heapBefore <= 4096; }),
        qPrintable(report));
#ifndef TQL_SANITIZED_BUILD
    QVERIFY2(
        waitUntil([&] { return ServerRig::residentKiB(relay.pid()) - residentBefore <= 24 * 1024; }, 10000),
        qPrintable(QStringLiteral("resident %1 KiB, %2 KiB before the pipes")
                       .arg(ServerRig::residentKiB(relay.pid()))
                       .arg(residentBefore)));
#endif
    QVERIFY2(relay.stop(), "the relay did not end with status 0 on SIGTERM");
}

QTEST_GUILESS_MAIN(tst_RelayLimits)
#include "tst_relaylimits.moc"
