// The end of a session in the real server program, as an operator reading
// its log and a server that runs for years meet it:
//
// - a client that closes its connection the ordinary way leaves one info
//   line with who it was and how long it stayed, and no warning; a
//   connection that breaks (a reset) is still warned of, with the reason;
// - finished sessions leave (almost) nothing on the heap: the server's own
//   allocation count (its SIGUSR1 report) is the same after hundreds of
//   panels that took the form and went as before them.

#include <common/benchrig.h>
#include <common/messagecapture.h>
#include <common/netnsrig.h>
#include <common/netpeers.h>
#include <common/servermemory.h>
#include <common/sessionchurn.h>
#include <common/testfiles.h>

#include <QRegularExpression>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// Heap a finished session may leave behind, on average. The allocator's
// books move by some tens of KiB whatever the sessions do (chunks parked
// in the threads' caches, an arena made for a busy moment), so the bound is
// loose enough for that over the measured sessions and still a fraction
// of what one session holds (the lines a hidden window kept came to
// 1.5 KiB a session).
constexpr qint64 MaxHeapPerSessionBytes = 256;
// The first panels fill what is made once (the log history to its bound,
// the allocator's arenas for as many threads at a time).
constexpr int WarmUpSessions = 300;
constexpr int MeasuredSessions = 500;

}  // namespace

class tst_SessionEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endLine_data();
    void endLine();
    void finishedSessionsLeaveNoHeap();
    void cleanupTestCase();

private:
    // The server's output lines that name the client's address since `from`.
    QStringList linesAbout(int port, int from) const;

    std::unique_ptr<BenchRig> m_bench;
};

void tst_SessionEnd::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    m_bench = std::make_unique<BenchRig>();
    // A log history of 1 KiB is full after a few sessions: what the
    // sessions leave is then theirs alone. Sessions that ended count
    // against the bounds on connections until the upkeep removes them, so
    // a churn from one address needs room above the few at a time.
    QVERIFY(TestFiles::writeFile(m_bench->rig.path(QStringLiteral("config/TQL/TQL_Server/server")),
                                 "max_clients = 4000\nmax_clients_per_address = 4000\nmax_log_kb = 1\n"));
    QString error;
    QVERIFY2(m_bench->start(2, &error), qPrintable(error));
}

QStringList tst_SessionEnd::linesAbout(int port, int from) const
{
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    QStringList out;
    const QStringList lines = QString::fromUtf8(m_bench->rig.serverOutput(true).mid(from)).split('\n');
    for (const QString &line : lines)
        if (line.contains(address) && !line.contains(QLatin1String("connected from")))
            out << line;
    return out;
}

void tst_SessionEnd::endLine_data()
{
    QTest::addColumn<bool>("admitted");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("info");     // the session's end line
    QTest::addColumn<QString>("warning");  // empty: none may be written

    const QString host = QRegularExpression::escape(PacketIdentification::makeLocal(0, 0, 0).hostname);
    QTest::newRow("panel closes") << true << false
                                  << QStringLiteral("disconnected after \\d+\\.\\d s \\(\"%1\"\\)$").arg(host)
                                  << QString();
    QTest::newRow("peer closes before identifying")
        << false << false << QStringLiteral("disconnected after \\d+\\.\\d s$") << QString();
    QTest::newRow("peer resets the connection")
        << false << true << QStringLiteral("disconnected after \\d+\\.\\d s$")
        << QStringLiteral("\\[NBIODevice::readLoop\\] Warning: device lost eth://TCP:127\\.0\\.0\\.1:\\d+: "
                          "Connection reset by peer$");
}

void tst_SessionEnd::endLine()
{
    QFETCH(bool, admitted);
    QFETCH(bool, reset);
    QFETCH(QString, info);
    QFETCH(QString, warning);

    const int from = m_bench->rig.serverOutput(true).size();
    int port = -1;
    if (admitted) {
        QString error;
        std::unique_ptr<ScriptedPanel> panel = m_bench->operatorPanel(&error);
        QVERIFY2(panel, qPrintable(error));
        port = panel->socket().localAddress().port();
        // A panel that stayed a while, as one does.
        QVERIFY(!panel->waitFor([] { return false; }, 300));
        panel->close();
    } else {
        // A peer that says nothing and then goes, in order or with a reset.
        RawTcp peer = RawTcp::connectTo(TQNetworkTypes::DefaultTcpPort);
        QVERIFY(peer.isValid());
        port = peer.port();
        QVERIFY(m_bench->rig.waitServerOutput(
            QStringLiteral("Client connected from 127.0.0.1:%1 (TCP)").arg(port).toUtf8()));
        if (reset)
            peer.reset();
        else
            peer.closeInOrder();
    }
    const QRegularExpression end(QStringLiteral("Client 127\\.0\\.0\\.1:%1 ").arg(port) + info);
    QVERIFY2(waitUntil(
                 [&] {
                     const QStringList lines = linesAbout(port, from);
                     return std::any_of(lines.begin(), lines.end(),
                                        [&](const QString &l) { return end.match(l).hasMatch(); });
                 },
                 10000),
             qPrintable(linesAbout(port, from).join('\n')));
    // Every line about the client is written by now: the end line is the
    // last one the session writes.
    const QStringList lines = linesAbout(port, from);
    QStringList warnings;
    for (const QString &line : lines)
        if (line.contains(QLatin1String("Warning")) || line.contains(QLatin1String("Error")))
            warnings << line;
    const QString wrong = MessageCapture::unexpectedWarnings(warnings, warning);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(lines.filter(QStringLiteral(" disconnected after ")).size(), 1);
}

void tst_SessionEnd::finishedSessionsLeaveNoHeap()
{
    ServerRig &rig = m_bench->rig;
    SessionChurn churn(QString::fromLatin1(BenchProject::Key));
    QString error;
    const auto churned = [&](int sessions) {
        if (churn.run(sessions, &error))
            return true;
        qWarning().noquote() << "the server's last lines:\n" << rig.serverOutput(true).right(3000);
        return false;
    };
    QVERIFY2(churned(WarmUpSessions), qPrintable(error));
    // Two batches, the smaller growth counts: what sessions leave behind
    // grows with every batch, while an allocator that opens another arena
    // when a loaded machine runs more of the sessions' threads at once
    // grows once.
    ServerMemory before;
    ServerMemory after;
    qint64 perSession = std::numeric_limits<qint64>::max();
    for (int batch = 0; batch < 2; ++batch) {
        const ServerMemory start = ServerMemory::settled(rig, 0);
        QVERIFY(start.isValid());
        QVERIFY2(churned(MeasuredSessions), qPrintable(error));
        const ServerMemory end = ServerMemory::settled(rig, 0);
        QVERIFY(end.isValid());
        const qint64 grown = (end.heapInUseKiB - start.heapInUseKiB) * 1024 / MeasuredSessions;
        if (grown < perSession) {
            perSession = grown;
            before = start;
            after = end;
        }
    }
    qInfo().noquote() << QStringLiteral("heap %1 -> %2 KiB after %3 sessions (%4 bytes a session), "
                                        "resident %5 -> %6 KiB, %7 -> %8 threads")
                             .arg(before.heapInUseKiB)
                             .arg(after.heapInUseKiB)
                             .arg(MeasuredSessions)
                             .arg(perSession)
                             .arg(before.residentKiB)
                             .arg(after.residentKiB)
                             .arg(before.threads)
                             .arg(after.threads);
    QVERIFY2(perSession <= MaxHeapPerSessionBytes,
             qPrintable(QStringLiteral("%1 bytes of heap a finished session").arg(perSession)));
    // The sessions' threads ended with them.
    QCOMPARE(after.threads, before.threads);
}

void tst_SessionEnd::cleanupTestCase()
{
    // Its ordinary stop after all of them: status 0 (and in a sanitized
    // build no report).
    if (m_bench)
        QVERIFY2(m_bench->rig.stopServer(), m_bench->rig.serverOutput(true).right(3000).constData());
}

TQL_NETNS_TEST_MAIN(tst_SessionEnd)
#include "tst_sessionend.moc"
