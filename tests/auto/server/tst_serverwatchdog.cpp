// The main thread's watchdog: a hold of the thread by a marked task, by an
// unmarked timer and by a queued call is reported once the thread is free,
// with what held it and for about how long; and the server program says so
// in its log when its script holds its thread.

#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <server/server_watchdog.h>
#include <shared/tqtaskmark.h>

#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>

// A receiver of queued calls with a name of its own.
class Plant : public QObject
{
    Q_OBJECT
};

namespace {

// The long task: the thread sleeps, as one waiting for a disk does.
constexpr int HoldMs = 1000;

// The watchdog's lines, collected on its thread.
class Reports
{
public:
    void add(const QString &line)
    {
        QMutexLocker lock(&m_mutex);
        m_lines << line;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // The first line naming what, or "".
    QString naming(const QString &what) const
    {
        const QStringList found = lines().filter(QStringLiteral(" by ") + what);
        return found.isEmpty() ? QString() : found.first();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

}  // namespace

class tst_ServerWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void holdIsReported_data();
    void holdIsReported();
    void serverLogsAScriptThatHoldsItsThread();
};

void tst_ServerWatchdog::holdIsReported_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("heldBy");
    QTest::newRow("marked task") << "marked"
                                 << "a test's long task (a timer of QTimer)";
    QTest::newRow("nested marks: the innermost") << "nested"
                                                 << "the inner step (a timer of QTimer)";
    QTest::newRow("unmarked timer") << "timer"
                                    << "a timer of QTimer";
    QTest::newRow("queued call") << "queued"
                                 << "a queued call to Plant";
}

void tst_ServerWatchdog::holdIsReported()
{
    QFETCH(QString, how);
    QFETCH(QString, heldBy);
    Reports reports;
    ServerWatchdog watchdog([&reports](const QString &line) { reports.add(line); });
    watchdog.start();
    // The watchdog watches once the event loop has given it a beat.
    QTest::qWait(3 * ServerWatchdog::BeatMs);

    const auto hold = [] { QThread::msleep(HoldMs); };
    QTimer timer;
    timer.setSingleShot(true);
    Plant plant;
    if (how == QLatin1String("marked")) {
        connect(&timer, &QTimer::timeout, [&] {
            const TQTaskMark mark("a test's long task");
            hold();
        });
    } else if (how == QLatin1String("nested")) {
        connect(&timer, &QTimer::timeout, [&] {
            const TQTaskMark outer("the outer task");
            {
                const TQTaskMark inner("a step before");
            }
            const TQTaskMark inner("the inner step");
            hold();
        });
    } else if (how == QLatin1String("timer")) {
        connect(&timer, &QTimer::timeout, hold);
    } else {
        QMetaObject::invokeMethod(&plant, hold, Qt::QueuedConnection);
    }
    if (how != QLatin1String("queued"))
        timer.start(0);

    QTRY_VERIFY2_WITH_TIMEOUT(!reports.naming(heldBy).isEmpty(), qPrintable(reports.lines().join('\n')),
                              HoldMs + 20000);
    const QRegularExpression line(
        QStringLiteral("^\\[ServerWatchdog\\] Warning: main thread held (\\d+) ms by (.+)$"));
    const QRegularExpressionMatch m = line.match(reports.naming(heldBy));
    QVERIFY2(m.hasMatch(), qPrintable(reports.naming(heldBy)));
    QCOMPARE(m.captured(2), heldBy);
    // The thread was away for the hold at least, less one beat period.
    QVERIFY2(m.captured(1).toInt() >= HoldMs - ServerWatchdog::BeatMs, qPrintable(m.captured(0)));

    // No report after the stop.
    watchdog.stop();
    const int count = reports.lines().size();
    hold();
    QTest::qWait(3 * ServerWatchdog::BeatMs);
    QCOMPARE(reports.lines().size(), count);
}

void tst_ServerWatchdog::serverLogsAScriptThatHoldsItsThread()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    ServerRig rig;
    QVERIFY(rig.isValid());
    const QString package = rig.path(QStringLiteral("hold.baf"));
    // The script's timer busies the thread for a second, once.
    const QByteArray script = "var timer = new QTimer();\n"
                              "timer.interval = 500;\n"
                              "timer.singleShot = true;\n"
                              "timer.timeout.connect(function() {\n"
                              "    var end = Date.now() + 1000;\n"
                              "    while (Date.now() < end) {}\n"
                              "    status.text = 'done';\n"
                              "});\n"
                              "function server_started() { timer.start(); }\n";
    QVERIFY(CounterProject::make(package, rig.path(QStringLiteral("project")), QStringLiteral("Hold"),
                                 QStringLiteral("k"), {}, {}, script));
    QString error;
    QVERIFY2(rig.startServer(package, &error), qPrintable(error));
    // (A start may be reported too: the script's first run is on the thread.)
    QVERIFY2(rig.waitServerOutput("by a timer of TQLScriptTimer", 30000),
             rig.serverOutput(true).right(3000).constData());
    const QString output = QString::fromLocal8Bit(rig.serverOutput(true));
    const QRegularExpression held(QStringLiteral(
        "\\[ServerWatchdog\\] Warning: main thread held (\\d+) ms by a timer of TQLScriptTimer"));
    const QRegularExpressionMatch m = held.match(output);
    QVERIFY2(m.hasMatch(), qPrintable(output.right(3000)));
    QVERIFY2(m.captured(1).toInt() >= 1000 - ServerWatchdog::BeatMs, qPrintable(m.captured(0)));
    QVERIFY2(rig.stopServer(), rig.serverOutput(true).right(3000).constData());
}

TQL_NETNS_TEST_MAIN(tst_ServerWatchdog)
#include "tst_serverwatchdog.moc"
