// Two TQL_Server programs of one installation, each with its own network
// stack (private network namespaces joined by a bridge, see netnsrig.h) and
// its own configuration, sharing their data folder as servers of one plant
// share a saved widget state: they elect one main; when the main is killed,
// the reserve takes over within the election's timings, puts the saved
// widget state back and serves panels.
//
// The project's script counts up a label when a main starts, on top of the
// state it restored: the first main shows 1, and a reserve that restored the
// main's state shows 2 after taking over (1 had it started afresh).

#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/scriptedpanel.h>
#include <common/testfiles.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr char Key[] = "failover-key";

// What a panel admitted by the server at `address` shows in the label
// "counter" once it shows `expected` or two seconds passed (values set just
// before the panel came arrive with the next state diff); empty, with the
// reason in *error, when it was not admitted.
QString counterShown(const QString &address, const QString &expected, QString *error)
{
    ScriptedPanel panel(address + QStringLiteral(":13361"));
    if (!panel.connect()) {
        *error = QStringLiteral("no connection to ") + address;
        return QString();
    }
    if (!panel.admit(QString::fromLatin1(Key), error))
        return QString();
    auto *label = panel.widget<QLabel>(QStringLiteral("counter"));
    if (!label)
        return QString();
    panel.waitFor([&] { return label->text() == expected; }, 2000);
    return label->text();
}

}  // namespace

class tst_Failover : public QObject
{
    Q_OBJECT

private slots:
    void reserveTakesOver();
};

void tst_Failover::reserveTakesOver()
{
    if (!NetnsRig::inside())
        QSKIP("network namespaces are not allowed here: two servers on one machine need them");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString package = dir.filePath(QStringLiteral("counter.baf"));
    QVERIFY(CounterProject::make(package, dir.filePath(QStringLiteral("project")), QStringLiteral("Failover"),
                                 QString::fromLatin1(Key)));

    NetnsRig rig;
    QList<NetnsServer *> servers;
    for (int i = 1; i <= 2; ++i) {
        const ScratchHome own(dir.filePath(QStringLiteral("server%1").arg(i)));
        QVERIFY(own.isValid());
        QVERIFY(QDir().mkpath(own.path("work")));
        QProcessEnvironment env = own.environment();
        // Both count their starts in the shared folder.
        QVERIFY(TestFiles::writeFile(own.path("config/TQL/TQL_Server/server"), "max_failures = 100\n"));
        // One plant: the widget state is saved where both servers find it.
        env.insert("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")));
        QString error;
        NetnsServer *server =
            rig.start(TestProcess::binary(QStringLiteral("TQL_Server")),
                      {"--no-graphics", "--reservation", package}, env, own.path("work"), &error);
        QVERIFY2(server, qPrintable(error));
        servers << server;
    }

    // One main, one reserve.
    for (NetnsServer *s : servers)
        QVERIFY2(s->waitForLine("Server started as ", 20000), s->output().constData());
    NetnsServer *main = servers.at(0)->lineTime("Server started as main") ? servers.at(0) : servers.at(1);
    NetnsServer *reserve = main == servers.at(0) ? servers.at(1) : servers.at(0);
    QVERIFY2(main->lineTime("Server started as main"), main->output().constData());
    QVERIFY2(reserve->lineTime("Server started as reserve"), reserve->output().constData());
    QVERIFY2(!reserve->lineTime("Server started as main"), reserve->output().constData());

    QString error;
    QCOMPARE(counterShown(main->address(), QStringLiteral("1"), &error), QStringLiteral("1"));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The main saves its state every ten seconds.
    const QString saved = dir.filePath(QStringLiteral("data/TQL/TQL_Server/ui_state"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saved), 15000);

    // Lines are stamped when read: read the reserve's before the kill, so
    // that a line it wrote before is not taken for the take-over (a main
    // silent for eleven ticks, on a machine stalled that long, is dropped
    // while it still runs).
    QVERIFY2(!reserve->lineTime("Server started as main"), reserve->output().constData());
    const qint64 killed = main->killAndWait();
    const qint64 tookOver = reserve->waitForLine("Server started as main", 10000, killed);
    QVERIFY2(tookOver, reserve->output().constData());
    const double seconds = (tookOver - killed) / 1e9;
    qInfo() << "reserve took over after" << seconds << "s";
    // The election decides 21 ticks after the last ping; the bound leaves
    // room for a slow machine, the benchmark measures.
    QVERIFY2(seconds > 1.5 && seconds < 6.0,
             qPrintable(QString::number(seconds) + QStringLiteral(" s; the reserve's output:\n")
                        + QString::fromUtf8(reserve->output())));

    QCOMPARE(counterShown(reserve->address(), QStringLiteral("2"), &error), QStringLiteral("2"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

TQL_NETNS_TEST_MAIN(tst_Failover)
#include "tst_failover.moc"
