// The server program stopped the way a service manager, a terminal or a
// closed session stop it (SIGTERM, SIGINT, SIGHUP) while its script writes
// a variable as fast as its timer goes: it ends as its own stop does, with
// every sample queued for the history in the database, its widget state
// saved, and its unpack folder gone; and at its start it removes the unpack
// folders that killed runs left.

#include "panelcopy.h"
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <server/server_uistate.h>

#include <QDir>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <csignal>

namespace {

constexpr char Project[] = "Stop";

// n counts the timer's turns; each one is a sample of "level" and shows
// on the label. The history store keeps one sample of a variable per
// millisecond, and a turn that came late can be followed by one less than
// a millisecond later: a turn in the millisecond of the last sample (read
// after it was taken) is left out.
const QByteArray Script = "var n = 0;\n"
                          "var last = 0;\n"
                          "var timer = new QTimer();\n"
                          "timer.interval = 10;\n"
                          "timer.timeout.connect(function() {\n"
                          "    if (Date.now() <= last)\n"
                          "        return;\n"
                          "    n += 1;\n"
                          "    level = n;\n"
                          "    last = Date.now();\n"
                          "    counter.text = String(n);\n"
                          "});\n"
                          "function server_started() { timer.start(); }\n";

// The first row of a query on a project file, its columns as text.
QStringList firstRow(const QString &file, const QString &statement)
{
    QStringList out;
    const QString connection = QStringLiteral("stop-test");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(statement) && q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    out << q.value(i).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return out;
}

QStringList unpackFolders(const QString &tmp)
{
    return QDir(tmp).entryList({QStringLiteral("tqa*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

}  // namespace

class tst_ServerStop : public QObject
{
    Q_OBJECT

private slots:
    void stopSignals_data();
    void stopSignals();
};

void tst_ServerStop::stopSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_ServerStop::stopSignals()
{
    QFETCH(int, signal);
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    ServerRig rig;
    QVERIFY(rig.isValid());
    const QString package = rig.path(QStringLiteral("stop.baf"));
    QVERIFY(CounterProject::make(package, rig.path(QStringLiteral("project")), QString::fromLatin1(Project),
                                 QStringLiteral("k"), {QStringLiteral("level")}, {}, Script));
    // What a run killed earlier left in the temporary folder.
    const QString tmp = rig.path(QStringLiteral("tmp"));
    QVERIFY(TestFiles::writeFile(tmp + QStringLiteral("/tqa-Killed/main.qs"), QByteArray(4096, 's')));
    QVERIFY(TestFiles::writeFile(tmp + QStringLiteral("/tqa-Killed/res/a.png"), QByteArray(1000, 'p')));

    QString error;
    QVERIFY2(rig.startServer(package, &error), qPrintable(error));
    QVERIFY(rig.serverOutput().contains("removed 1 unpack folders of earlier runs (5096 bytes)"));
    const QString history =
        rig.workPath(QStringLiteral("projects/%1_history.dat").arg(QLatin1String(Project)));
    const QString values = rig.workPath(QStringLiteral("projects/%1.dat").arg(QLatin1String(Project)));
    // Samples are being written.
    QVERIFY(waitUntil(
        [&] { return firstRow(history, QStringLiteral("SELECT count(*) FROM var1")).value(0).toInt() > 100; },
        20000));

    int code = -1;
    QVERIFY2(rig.signalServer(signal, 20000, &code), rig.serverOutput(true).right(3000).constData());
    QCOMPARE(code, 0);

    // Every sample the script made is stored, none missing: 1 .. n, and n
    // is the value the variable ended with.
    const QStringList stored =
        firstRow(history, QStringLiteral("SELECT count(*), min(value), max(value) FROM var1"));
    QCOMPARE(stored.size(), 3);
    const int n = stored.at(0).toInt();
    QCOMPARE(stored.at(1), QStringLiteral("1"));
    QCOMPARE(stored.at(2).toInt(), n);
    QCOMPARE(
        firstRow(values, QStringLiteral("SELECT value FROM variables WHERE name = 'level'")).value(0).toInt(),
        n);
    // The widget state as it was at the stop, not as the last 10 s save had it.
    const QByteArray saved = ServerUiState(rig.path(QStringLiteral("data/TQL/TQL_Server/ui_state")),
                                           rig.path(QStringLiteral("data/TQL/TQL_Server/ui_state_new")))
                                 .load();
    QVERIFY(!saved.isEmpty());
    PanelTest::PanelCopy copy;
    QVERIFY(copy.load(QByteArray(), qCompress(CounterProject::form())));
    copy.apply(saved);
    QCOMPARE(copy.widget<QLabel>(QStringLiteral("counter"))->text(), QString::number(n));
    // Nothing of the package is left unpacked.
    QVERIFY2(unpackFolders(tmp).isEmpty(), qPrintable(unpackFolders(tmp).join(' ')));
}

TQL_NETNS_TEST_MAIN(tst_ServerStop)
#include "tst_serverstop.moc"
