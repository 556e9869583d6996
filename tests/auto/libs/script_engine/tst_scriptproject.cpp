// A whole test project runs headless: the main script with an include chain,
// a block with a command and an event on a real serial line, and a form with
// command buttons. A click sends the command's frame to the device, device
// input raises the event's handler and every connected function, and an
// error inside an included file is reported at its file and line.

#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <hexlang/hexlang.h>
#include <kel/connectionedit.h>
#include <neb/nbserial.h>
#include <script_engine/tqlscriptengine.h>
#include <shared/tqpluginsloader.h>
#include <shared/tqruntime.h>
#include <widgets/tqlbutton.h>

#include <QJSEngine>
#include <QMutex>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

TQPluginBase *hexLang()
{
    for (const TQPluginsLoader::PluginInfo &info : TQPluginsLoader::builtinPlugins())
        if (info.plugin && info.plugin->name() == QLatin1String("HexLang"))
            return info.plugin;
    return nullptr;
}

// An entry of server data coded with a hex template.
TQL::Command entry(TQL::PacketFlag flag, const QString &text, const QString &path)
{
    TQL::Command command;
    command.flags = flag;
    command.argumentValues.insert(QStringLiteral("__text__"), text);
    command.argumentNames = HexLang::getUserArguments(text);
    command.pluginCommands = {TQL::PluginCommand{{}, hexLang()->id(), nullptr}};
    command.devicePaths = NBStringList{NBString(path)};
    return command;
}

}  // namespace

class TestScriptProject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runsHeadless();

private:
    ScratchHome m_home;
    PtyPair m_pty;
};

void TestScriptProject::initTestCase()
{
    QVERIFY(m_home.apply());
    QVERIFY(hexLang());
    QVERIFY2(m_pty.start(), qPrintable(m_pty.error()));
}

void TestScriptProject::cleanupTestCase()
{
    TQRuntime *runtime = TQRuntime::instance();
    runtime->connection.clear();
    runtime->formObjects.clear();
    runtime->serverData = TQL::ServerData();
}

void TestScriptProject::runsHeadless()
{
    TQRuntime *runtime = TQRuntime::instance();
    const QString path = NBIODevice::normalizeFullPath("ser://" + m_pty.first() + ":9600:8:N:1");
    ConnectionEdit edit;
    edit.addDevice("bus1", path);
    QVERIFY(runtime->connection.loadModel(edit.model()));

    // Lamp (address 7): command set(level) "01 07 <level>", event
    // Sensor.changed(value) on "02 07 <value>".
    TQL::ServerData data;
    TQL::Object lamp;
    lamp.addProperty("address", 7);
    lamp.commands.insert("set", entry(TQL::Output, "01 %address %0[level]", path));
    TQL::Object sensor;
    sensor.commands.insert("changed", entry(TQL::Input, "02 %address %0[value]", path));
    lamp.addObject("Sensor", sensor);
    data.root.addObject("Lamp", lamp);
    data.projectProperties.addProperty("name", "TestProject");
    runtime->setServerData(data);

    QWidget form;
    auto *on = new TQLButton(&form);
    on->setObjectName("buttonOn");
    on->setCommand("Lamp.set(0x64)");
    auto *fail = new TQLButton(&form);
    fail->setObjectName("buttonFail");
    fail->setCommand("failInUtil()");
    runtime->formObjects = {on, fail};

    // The server's order: form, block objects, connection, then the script.
    TQLScriptEngine engine;
    engine.scriptConnection().logToDebug = false;
    QSignalSpy errors(&engine, &TQLScriptEngine::error);
    QSignalSpy io(&engine, &TQLScriptEngine::logIO);
    engine.loadPlugins();
    engine.assignForm(&form);
    engine.createBlockObjects();
    engine.assignConnection(&runtime->connection);
    engine.prepare();
    engine.scriptDirectory = QDir(TestFiles::dataFile(QStringLiteral("project")));
    TQL::ServerProject project;
    project.mainScript = "main.qs";
    engine.loadFromProject(project);
    QVERIFY(engine.start());
    engine.started();
    QJSEngine *js = engine.jsEngine();
    QCOMPARE(js->evaluate("startedCount").toInt(), 1);

    runtime->connection.startAllThreadedReads();
    NBIODevice *device = runtime->connection.deviceByName("bus1");
    QVERIFY(device);
    QTRY_VERIFY_WITH_TIMEOUT(device->isOpen(), 5000);

    // The far end of the line: what the button sends, and the sensor.
    NBSerial far(m_pty.second());
    QMutex mutex;
    QByteArray arrived;
    far.connectEvent("dataReceived", [&](const QByteArray &bytes) {
        QMutexLocker lock(&mutex);
        arrived += bytes;
    });
    QVERIFY(far.startThreadedRead());
    QTRY_VERIFY_WITH_TIMEOUT(far.isOpen(), 5000);
    auto received = [&] {
        QMutexLocker lock(&mutex);
        return arrived;
    };

    on->click();
    QTRY_COMPARE_WITH_TIMEOUT(received(), QByteArray::fromHex("010764"), 5000);
    QVERIFY(io.count() >= 1);
    QVERIFY(io.at(0).at(0).toString().startsWith("snd: <bus1> - \"set\""));

    QCOMPARE(far.write(QByteArray::fromHex("02072a")), 3L);
    QTRY_COMPARE_WITH_TIMEOUT(js->evaluate("seen.join(',')").toString(),
                              QStringLiteral("handler:42,first:42,second:42"), 5000);

    // A wrong frame raises nothing.
    QCOMPARE(far.write(QByteArray::fromHex("020800")), 3L);
    QTest::qWait(600);
    QCOMPARE(js->evaluate("seen.length").toInt(), 3);

    fail->click();
    QVERIFY(errors.wait(2000));
    QCOMPARE(QFileInfo(errors.at(0).at(1).toString()).fileName(), QStringLiteral("util.qs"));
    QCOMPARE(errors.at(0).at(0).toInt(), 7);
    QVERIFY(errors.at(0).at(2).toString().startsWith("ReferenceError"));

    far.close();
    engine.remove();
}

QTEST_MAIN(TestScriptProject)
#include "tst_scriptproject.moc"
