// libtql_cron as the loader opens it, and loaded by the real TQL_Server (in
// a private network namespace) whose wall clock starts at 07:59 (libfaketime
// preloaded, at six times the real pace): a script schedule "0 8 * * * *"
// calls its function with true at 08:00 and with false at 08:01, as the
// server's log shows.

#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <common/testprocess.h>
#include <neb/nbpluginloader.h>
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#ifndef TQL_CRON_LIBRARY
#error "TQL_CRON_LIBRARY must name libtql_cron"
#endif

namespace {

// Runs inside the server and reports through its log. Each line begins with CRON and a word of its
// own, by which the test picks it out. The signal is connected before any schedule exists, so no
// activation is missed. In the last line JavaScript evaluates from left to right, so lastError is
// read after the four-field pattern has failed.
const char Script[] = R"js(
function f(on) { console.log("CRON f(" + on + ") at " + new Date().toISOString()); }
Cron.activated.connect(function(name) { console.log("CRON activated " + name); });
function server_started() {
    console.log("CRON started at " + new Date().toISOString());
    console.log("CRON id " + Cron.addSchedule("0 8 * * * *", "f"));
    console.log("CRON bad " + Cron.addSchedule("0 8 * *", "f") + " " + Cron.lastError());
}
)js";

// Gives the first libfaketime found at the multiarch paths of the two processor types, or an empty
// string, on which the schedule test skips.
QString fakeTimeLibrary()
{
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1"})
        if (QFileInfo::exists(QLatin1String(path)))
            return QLatin1String(path);
    return QString();
}

}  // namespace

// Two views of one library: factories opens it in the test process and asks its entry points
// directly, while scheduleUnderFakedClock sees it just through the log of a server process.
class tst_CronLibrary : public QObject
{
    Q_OBJECT

private slots:
    void factories();
    void scheduleUnderFakedClock();

private:
    QList<QByteArray> serverLines(ServerRig &rig, const QByteArray &text);
};

void tst_CronLibrary::factories()
{
    NBPluginLoader library;
    QVERIFY2(library.load(NBString(QStringLiteral(TQL_CRON_LIBRARY))), qPrintable(library.errorString()));
    // The cast is not checked by anything, so the signature must agree with the library's.
    auto version = reinterpret_cast<int (*)()>(library.resolve("neb_loader_version"));
    auto list = reinterpret_cast<TQPluginListFunction>(library.resolve("getPluginList"));
    QVERIFY(version && list);
    QCOMPARE(version(), 2);
    const QList<TQPluginFactoryBase *> factories = list();
    QCOMPARE(factories.size(), 1);
    std::unique_ptr<TQPluginBase> plugin(factories.first()->createPlugin());
    // No parent means that the unique_ptr is the sole owner and nothing deletes the plug-in twice.
    QVERIFY(plugin && !plugin->parent());
    QCOMPARE(plugin->name(), QStringLiteral("Cron"));
    QCOMPARE(plugin->type(), TQPluginBase::Script);
}

// Cuts each matching line so that it starts at the text, which drops whatever the server's log
// puts in front and allows exact comparison. The output is read anew on each call, so the result
// covers what has arrived by then.
QList<QByteArray> tst_CronLibrary::serverLines(ServerRig &rig, const QByteArray &text)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : rig.serverOutput().split('\n'))
        if (line.contains(text))
            lines.append(line.mid(line.indexOf(text)));
    return lines;
}

void tst_CronLibrary::scheduleUnderFakedClock()
{
    if (ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; the server needs it");
    const QString library = fakeTimeLibrary();
    if (library.isEmpty())
        QSKIP("libfaketime (Debian's faketime) is not installed");
    ServerRig rig;
    QVERIFY(rig.isValid());
    const QString package = rig.path(QStringLiteral("cron.baf"));
    QVERIFY(CounterProject::make(package, rig.path(QStringLiteral("project")), QStringLiteral("Cron test"),
                                 QStringLiteral("cron"), {}, {}, Script));
    // The clock starts at 07:59:00 when the server starts and runs six
    // times as fast: 08:00 comes some 10 s later, 08:01 10 s after that.
    const QMap<QString, QString> preload = TestProcess::preloadEnvironment(library);
    // The variables go to the server's environment alone; the test process and its timeouts keep
    // real time.
    for (auto it = preload.cbegin(); it != preload.cend(); ++it)
        rig.setServerVariable(it.key(), it.value());
    rig.setServerVariable(QStringLiteral("FAKETIME"), QStringLiteral("@2024-06-03 07:59:00 x6"));
    // The pattern's hour 8 must agree with the UTC times that toISOString prints.
    rig.setServerVariable(QStringLiteral("TZ"), QStringLiteral("UTC"));
    QString error;
    QVERIFY2(rig.startServer(package, &error), qPrintable(error));
    // The call with false is the last event expected, so once it is there the other lines can be
    // checked without more waiting. The limit is in real milliseconds, far above the 20 s or so
    // that the two faked minutes take.
    QVERIFY2(rig.waitServerOutput("CRON f(false)", 90000), rig.serverOutput().right(3000).constData());

    QCOMPARE(serverLines(rig, "CRON started at ").size(), 1);
    // The server is fresh and this is its first schedule, so the id is exactly 1.
    QCOMPARE(serverLines(rig, "CRON id "), QList<QByteArray>{"CRON id 1"});
    QCOMPARE(serverLines(rig, "CRON bad "),
             QList<QByteArray>{"CRON bad 0 Wrong number of fields: expected 6, got 4"});
    // The plug-in logs the error itself, apart from the script's own line.
    QCOMPARE(serverLines(rig, "[CronPlugin] Wrong number of fields: expected 6, got 4").size(), 1);
    const QList<QByteArray> calls = serverLines(rig, "CRON f(");
    // One call at the match and one after it; a check repeated within the same minute would make
    // more.
    QCOMPARE(calls.size(), 2);
    // The minute is fixed but the seconds are left open, because a timer may fire late and each
    // real second of delay counts as six here.
    static const QRegularExpression trueAt(QStringLiteral("^CRON f\\(true\\) at 2024-06-03T08:00:\\d\\d"));
    static const QRegularExpression falseAt(QStringLiteral("^CRON f\\(false\\) at 2024-06-03T08:01:\\d\\d"));
    QVERIFY2(trueAt.match(QString::fromLatin1(calls.at(0))).hasMatch(), calls.at(0).constData());
    QVERIFY2(falseAt.match(QString::fromLatin1(calls.at(1))).hasMatch(), calls.at(1).constData());
    QCOMPARE(serverLines(rig, "CRON activated f").size(), 1);
    QVERIFY2(rig.stopServer(), "the server did not end on SIGTERM within 10 s");
}

// Supplies main and, as the name says, the network namespace the server runs in.
TQL_NETNS_TEST_MAIN(tst_CronLibrary)
#include "tst_cronlibrary.moc"
