// The script engine host: globals, plug-ins as globals, load and start,
// server_started, calls, error reports, create/remove cycles; block objects
// with command functions, events and property accessors; handlers of device
// events and widget signals; product buttons; refused names.

#include <common/messagecapture.h>
#include <common/scratchhome.h>
#include <script_engine/tqldebughandler.h>
#include <script_engine/tqlscriptengine.h>
#include <shared/tqpluginsloader.h>
#include <shared/tqruntime.h>
#include <widgets/tqlbutton.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

// ---- Plug-ins the test project uses ------------------------------------------

struct Sent
{
    // The fields are held by value, so a record still shows what a call passed after the command
    // entry has changed or the server data has been replaced.
    QString block;
    QString object;
    QString command;
    // Keyed by argument name. These are the values of the one recorded call, which may differ from
    // the defaults kept in the command entry.
    QMap<QString, QVariant> values;
};

// Frames: the command's name and its argument values as text.
class TestPacketPlugin : public TQPluginBasePacket
{
    Q_OBJECT

public:
    // initTestCase() and scriptPluginGlobal() look the plug-in up by this exact text, so a rename
    // has to be made there too.
    QString name() const override { return QStringLiteral("ScriptTestPacket"); }
    void prepareCommand(TQL::Object &, TQL::Object &, TQL::Command &command) override
    {
        // Keeps names only. commandFunctions() asks whether setLevel is among them and does not
        // count, because several commands of Room1 use this plug-in.
        prepared.append(command.name);
    }
    QByteArray sendPacket(TQL::Object &block, TQL::Object &object, TQL::Command &command) override
    {
        // The record is made before the bytes go back to the caller. The tests judge a call by
        // this record; the returned bytes are just the command's name in UTF-8.
        sent.append(Sent{block.name, object.name, command.name, command.argumentValues});
        return command.name.toUtf8();
    }

    // Static, so that tests can read the lists without going through the plug-in pointer. They
    // outlive each test, and init() has to empty them.
    static QList<Sent> sent;
    static QStringList prepared;
};
QList<Sent> TestPacketPlugin::sent;
QStringList TestPacketPlugin::prepared;

class TestBlockPlugin : public TQPluginBaseBlock
{
    Q_OBJECT

public:
    // buildServerData() derives the pluginId of Room1 from this same text and the type Block. If
    // the two differ, the commands of Room1 no longer resolve to this plug-in.
    QString name() const override { return QStringLiteral("ScriptTestBlock"); }
    void applyCommand(TQL::Object &block, TQL::Object &object, TQL::Command &command) override
    {
        // Filled in both directions: by a command the script sends (commandFunctions) and by an
        // event that arrives from a device (deviceEventRunsHandlerAndConnected).
        applied.append(Sent{block.name, object.name, command.name, command.argumentValues});
    }

    static QList<Sent> applied;
};
QList<Sent> TestBlockPlugin::applied;

// A script service with a lamp object: a command and an event.
class TestServicePlugin : public TQPluginBaseScript
{
    Q_OBJECT

public:
    // ModeAuto is 7 and not 1, its position in the list, so a script that reads 7 has got the
    // enumerator's real value. Q_ENUM puts the enum into the meta-object, where it can be found at
    // run time.
    enum Mode { ModeOff = 0, ModeAuto = 7 };
    Q_ENUM(Mode)

    QString name() const override { return QStringLiteral("LampService"); }
    // Builds an unnamed root with the object Lamp below it. Scripts reach it as LampService.Lamp,
    // and its entries carry the path {"LampService", "Lamp"}: the plug-in's name takes the place
    // of the root.
    TQL::Object createObject() override
    {
        TQL::Object lamp;
        // The command and the event have the same argument list, so only addCommand() or
        // addEvent() decides whether the script gets a function to call or something to connect
        // to.
        lamp.addCommand(QStringLiteral("switchOn"), {QStringLiteral("state")}, TQL::Command());
        lamp.addEvent(QStringLiteral("changed"), {QStringLiteral("state")}, TQL::Command());
        TQL::Object root;
        root.addObject(QStringLiteral("Lamp"), lamp);
        return root;
    }
    bool processCommand(TQL::Object &block, TQL::Object &object, TQL::Command &command) override
    {
        // Reached when the script calls switchOn. Raising an entry with invoke() does not lead
        // here, which scriptPluginObjects() checks by the length of this list.
        processed.append(Sent{block.name, object.name, command.name, command.argumentValues});
        return true;
    }
    // Counts calls and is not reset between tests, so a test has to note the value beforehand and
    // compare the difference.
    void init() override { ++inits; }
    void destroy() override { ++destroys; }

    static QList<Sent> processed;
    static int inits;
    static int destroys;
};
QList<Sent> TestServicePlugin::processed;
int TestServicePlugin::inits = 0;
int TestServicePlugin::destroys = 0;

// ---- Messages -------------------------------------------------------------------

namespace {

// Returns the first built-in plug-in that matches both name and type, or null when there is none.
// The result has the base type, so the caller must cast it to the class that belongs to that name.
TQPluginBase *builtin(const QString &name, TQPluginBase::PluginType type)
{
    for (const auto &info : TQPluginsLoader::builtinPlugins())
        if (info.plugin->name() == name && info.plugin->type() == type)
            return info.plugin;
    return nullptr;
}

}  // namespace

// ---- Tests --------------------------------------------------------------------------

class TestScriptEngine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these three by name: initTestCase() once before everything, init() and
    // cleanup() around each test function, and also around each data row of
    // serverStartedMissing().
    void initTestCase();
    void init();
    void cleanup();

    void globals();
    void projectObject();
    void scriptPluginGlobal();
    void startAndServerStarted();
    void serverStartedMissing_data();
    void serverStartedMissing();
    void callFunction();
    void startError();
    void abortRunningScript();
    void createRemoveCycles();

    void commandFunctions();
    void entryKinds();
    void deviceEventRunsHandlerAndConnected();
    void eventErrors();
    void propertyAccessors();
    void scriptPluginObjects();
    void refusedNames();
    void variableAccessors();

    void formGlobals();
    void buttonCommand();
    void buttonErrors();
    void widgetHandlers();
    void consoleOutput();

private:
    // Room1 (TestBlock) with the command setLevel(level, time) on TestPacket,
    // the property level and the bound property power; child Sensor with
    // the event changed(value).
    void buildServerData();
    // Finds an entry in the runtime's cache, or returns null. The cache is expected to be empty
    // after the engine's remove(), so look the pointer up again after a rebuild instead of keeping
    // it.
    TQL::Command *command(const QStringList &path, const QString &name);
    // Needs a live JavaScript engine: jsEngine() is null after remove(), and this would
    // dereference it. A script exception comes back as an error value and does not fail the test
    // by itself, so check the result or its effect.
    QJSValue eval(const QString &code) { return m_engine->jsEngine()->evaluate(code); }

    // Replaced for each test by init() and destroyed by cleanup(), while the plug-ins below stay
    // the same for the whole run.
    QScopedPointer<TQLScriptEngine> m_engine;
    ScratchHome m_home;
    // A pointer, because the capture must not be constructed together with the test object:
    // initTestCase() creates it after the debug handler.
    std::unique_ptr<MessageCapture> m_messages;
    TestPacketPlugin *m_packet = nullptr;
    TestBlockPlugin *m_block = nullptr;
    TestServicePlugin *m_service = nullptr;
};

void TestScriptEngine::initTestCase()
{
    // Done before any plug-in or engine exists. A failure here ends initTestCase(), and Qt Test
    // then runs none of the tests.
    QVERIFY(m_home.apply());
    // The plug-ins have to be registered before init() calls loadPlugins() for the first engine.
    TQPluginsLoader::addBuiltinPlugin(new TestPacketPlugin);
    TQPluginsLoader::addBuiltinPlugin(new TestBlockPlugin);
    TQPluginsLoader::addBuiltinPlugin(new TestServicePlugin);
    // The cast is unchecked and relies on name and type picking the right class. A failed lookup
    // stays null through the cast and is caught by the QVERIFY below.
    m_packet = static_cast<TestPacketPlugin *>(builtin("ScriptTestPacket", TQPluginBase::Packet));
    m_block = static_cast<TestBlockPlugin *>(builtin("ScriptTestBlock", TQPluginBase::Block));
    m_service = static_cast<TestServicePlugin *>(builtin("LampService", TQPluginBase::Script));
    QVERIFY(m_packet && m_block && m_service);

    // The engine's handler first, so that the capture sees every line.
    TQLDebugHandler::instance();
    m_messages = std::make_unique<MessageCapture>();
}

void TestScriptEngine::init()
{
    // The records are static and would otherwise carry over from the previous test, turning a
    // check such as "one packet sent" into a sum over tests.
    TestPacketPlugin::sent.clear();
    TestPacketPlugin::prepared.clear();
    TestBlockPlugin::applied.clear();
    TestServicePlugin::processed.clear();
    m_messages->clear();
    // Built anew each time, because tests such as projectObject() and refusedNames() write
    // straight into the runtime's server data. It is in place before the engine is created and
    // loads its plug-ins.
    buildServerData();
    m_engine.reset(new TQLScriptEngine);
    m_engine->loadPlugins();
}

void TestScriptEngine::cleanup()
{
    // The engine goes first, then the list of form objects. widgetHandlers() fills that list with
    // widgets of a local form, which no longer exist at this point and must not be seen by the
    // next test.
    m_engine.reset();
    TQRuntime::instance()->formObjects.clear();
}

void TestScriptEngine::buildServerData()
{
    TQL::ServerData data;
    TQL::Object room;
    // The id is computed from name and type and not written out. commandFunctions() confirms that
    // it resolves to m_block.
    room.pluginId = TQPluginBase::makeId("ScriptTestBlock", TQPluginBase::Block);
    // The two properties differ in one point: no command is bound to level, so writing it only
    // stores the value, while power is bound to setPower below and writing it also sends a packet.
    room.addProperty("level", 5);
    room.addProperty("power", 0);

    TQL::Command setLevel;
    setLevel.flags = TQL::Output;  // a command in server data
    // The list of names fixes the order of the script's parameters, the map holds the entry's own
    // values. Room1.setLevel(7) therefore means level = 7 and leaves time without a value; the 100
    // is not filled in.
    setLevel.argumentNames = QStringList{"level", "time"};
    setLevel.argumentValues = {{"level", 1}, {"time", 100}};
    // The value "A1" turns up again as primaryValues "code" of the resolved entry, and the plug-in
    // id decides which packet plug-in prepares and sends the command.
    setLevel.pluginCommands = {TQL::PluginCommand{{{"code", "A1"}}, m_packet->id(), nullptr}};
    setLevel.devicePaths = NBStringList{NBString("test://dev")};
    room.commands.insert("setLevel", setLevel);

    // The same argument list as setLevel: its own command all the same.
    TQL::Command fadeTo = setLevel;
    room.commands.insert("fadeTo", fadeTo);

    // Starts as a copy of setLevel to take over its flags, packet plug-in and device path. With
    // its single argument v and the bound property, the script's Room1.power = 1 becomes setPower
    // with v = 1.
    TQL::Command setPower = setLevel;
    setPower.argumentNames = QStringList{"v"};
    setPower.argumentValues.clear();
    setPower.boundProperty = "power";
    room.commands.insert("setPower", setPower);

    TQL::Command none;
    // Neither input nor output. The name still has to exist on the script object, with the value
    // undefined; see entryKinds().
    none.flags = TQL::PacketFlags();
    room.commands.insert("nothing", none);
    TQL::Command both;
    // With both directions set, the script gets the event form with connect(), not a plain
    // function.
    both.flags = TQL::Input | TQL::Output;
    room.commands.insert("both", both);

    TQL::Object sensor;
    TQL::Command changed;
    changed.flags = TQL::Input;  // an event in server data
    changed.argumentNames = QStringList{"value"};
    // The default -1 differs from the values the tests deliver (42, 5, 1), so a received value
    // that leaks into the entry would show.
    changed.argumentValues = {{"value", -1}};
    changed.devicePaths = NBStringList{NBString("test://dev")};
    sensor.commands.insert("changed", changed);
    sensor.addProperty("unit", "C");
    // The tree is assembled from the bottom up: each object is complete before it is handed to its
    // parent.
    room.addObject("Sensor", sensor);

    data.root.addObject("Room1", room);
    // These become the properties of the script's Project object. floors exists so that
    // projectObject() can check that a property goes away on refresh.
    data.projectProperties.addProperty("name", "House");
    data.projectProperties.addProperty("floors", 2);
    TQRuntime::instance()->setServerData(data);
}

TQL::Command *TestScriptEngine::command(const QStringList &path, const QString &name)
{
    const auto &commands = TQRuntime::instance()->cache.commandsById;
    // The name alone is not enough: "changed" exists under Room1/Sensor and also under
    // LampService/Lamp once the block objects are created.
    for (TQL::Command *c : commands)
        if (c->objectPath == path && c->name == name)
            return c;
    return nullptr;
}

void TestScriptEngine::globals()
{
    m_engine->create();
    // typeof gives the text "undefined" for a missing member instead of throwing, so a failure
    // here names what was found.
    QCOMPARE(eval("typeof TQL.__sendCommand").toString(), QStringLiteral("function"));
    QCOMPARE(eval("typeof TQLConsole.clear").toString(), QStringLiteral("function"));
    QCOMPARE(eval("typeof console.clear").toString(), QStringLiteral("function"));
    QCOMPARE(eval("typeof console.log").toString(), QStringLiteral("function"));
    QCOMPARE(eval("typeof log").toString(), QStringLiteral("function"));
    QCOMPARE(eval("Qt.AlignRight").toInt(), int(Qt::AlignRight));
    // Scripts see these numbers, so they are compared with literals: renumbering the C++ enum
    // would change what existing scripts mean.
    QCOMPARE(eval("TQServer.LogError").toInt(), 3);
    QCOMPARE(eval("TQServer.RoleAdmin").toInt(), 4);
    // Scripts (and the rewrite of TQL.newTimer()) create timers with new.
    QCOMPARE(eval("var t = new QTimer(); t.interval = 250; t.singleShot = true; t.interval").toInt(), 250);
    // The script's timer is a real QTimer on the C++ side, not a script object that imitates one.
    QVERIFY(qobject_cast<QTimer *>(eval("t").toQObject()));

    // The bare log is TQL.log.
    QSignalSpy logs(m_engine.data(), &TQLScriptEngine::log);
    eval("log('hello'); TQL.log('warn', 2);");
    // One signal per call. The second parameter is 0 when the script leaves it out, as in
    // log('hello'), and otherwise the number passed, here 2.
    QCOMPARE(logs.count(), 2);
    QCOMPARE(logs.at(0), (QVariantList{"hello", 0}));
    QCOMPARE(logs.at(1), (QVariantList{"warn", 2}));

    QCOMPARE(m_engine->creatableObjects().size(), 4);
    QCOMPARE(m_engine->creatableObjects().first(), &QTimer::staticMetaObject);
    // The runtime publishes the same engine pointer, and remove() has to clear both;
    // startAndServerStarted() checks that.
    QCOMPARE(TQRuntime::instance()->jsEngine, m_engine->jsEngine());
}

void TestScriptEngine::projectObject()
{
    m_engine->create();
    QCOMPARE(eval("Project.name").toString(), QStringLiteral("House"));
    QCOMPARE(eval("Project.floors").toInt(), 2);
    QCOMPARE(m_engine->projectObject()->property("name").toString(), QStringLiteral("House"));
    // Script plug-ins receive the project's properties as well, in their own storage member,
    // without going through the script.
    QCOMPARE(m_service->projectPropertyStorage.propertyValueByName("name").toString(),
             QStringLiteral("House"));

    // A refresh drops what the project no longer has.
    PropertyStorage properties;
    properties.addProperty("name", "Barn");
    // Written directly into the runtime's data, so nothing but the following create(false) can
    // bring the change to Project and to the plug-ins.
    TQRuntime::instance()->serverData.projectProperties = properties;
    m_engine->create(false);
    QCOMPARE(eval("Project.name").toString(), QStringLiteral("Barn"));
    // Checked on the QObject and again in the script, since a stale property could survive on
    // either side.
    QVERIFY(!m_engine->projectObject()->property("floors").isValid());
    QVERIFY(eval("Project.floors === undefined").toBool());
    // Equal content would not be enough here: the storage has to be shared from the local variable
    // through the server data to the plug-in, with no deep copy on the way.
    QVERIFY(m_service->projectPropertyStorage.isSharedWith(properties));
}

void TestScriptEngine::scriptPluginGlobal()
{
    m_engine->create();
    QCOMPARE(eval("LampService.ModeAuto").toInt(), 7);
    QCOMPARE(eval("LampService.ModeOff").toInt(), 0);
    // A property that did not exist would read as the text "undefined". The empty text shows that
    // objectName is there and that the global's name is not taken from it.
    QCOMPARE(eval("LampService.objectName").toString(), QString());
    // The global wraps the plug-in object itself, so its properties and enums are the live ones.
    QCOMPARE(eval("LampService").toQObject(), m_service);

    // Plug-ins give the others a table of all of them.
    QCOMPARE(m_service->anotherPlugin(TQPluginBase::Packet, "ScriptTestPacket"), m_packet);

    // Plug-ins belong to the loader, not to the script engine.
    QPointer<QObject> service(m_service);
    m_engine->remove();
    QVERIFY(service);
}

void TestScriptEngine::startAndServerStarted()
{
    // The counter keeps growing over the whole run because each test that starts an engine may add
    // to it, hence the comparison with inits + 1.
    const int inits = TestServicePlugin::inits;
    m_engine->loadFromText("var started = 0;\nfunction server_started() { started++; log('up'); }\n",
                           "main.qs");
    QSignalSpy errors(m_engine.data(), &TQLScriptEngine::error);
    // start() evaluates the script and initialises the plug-ins, but leaves server_started alone.
    // The script's counter is still 0 after it and becomes 1 only through started().
    QVERIFY(m_engine->start());
    QCOMPARE(TestServicePlugin::inits, inits + 1);
    QCOMPARE(eval("started").toInt(), 0);
    m_engine->started();
    QCOMPARE(eval("started").toInt(), 1);
    // Script errors are reported later, through the event loop. Without this call the count would
    // be 0 even if an error were waiting.
    QCoreApplication::processEvents();
    QCOMPARE(errors.count(), 0);

    const int destroys = TestServicePlugin::destroys;
    // Undoes start(): the plug-in's destroy() runs once and both engine pointers become null, so
    // eval() must not be used after this.
    m_engine->remove();
    QCOMPARE(TestServicePlugin::destroys, destroys + 1);
    QVERIFY(!m_engine->jsEngine());
    QVERIFY(!TQRuntime::instance()->jsEngine);
}

void TestScriptEngine::serverStartedMissing_data()
{
    QTest::addColumn<QString>("script");
    // Both rows are valid scripts that start without error. They differ in whether the name is
    // unknown or is known but cannot be called, and started() has to pass over both in silence.
    QTest::newRow("undefined") << "var a = 1;";
    QTest::newRow("not a function") << "var server_started = 5;";
}

void TestScriptEngine::serverStartedMissing()
{
    QFETCH(QString, script);
    m_engine->loadFromText(script, "main.qs");
    QSignalSpy errors(m_engine.data(), &TQLScriptEngine::error);
    QVERIFY(m_engine->start());
    m_engine->started();
    QCoreApplication::processEvents();
    QCOMPARE(errors.count(), 0);
}

void TestScriptEngine::callFunction()
{
    QCOMPARE(m_engine->call("anything", {}), QVariant());  // no engine yet
    m_engine->loadFromText("function add(a, b) { return a + b; }\n"
                           "function fail() {\n  throw new Error('failed here');\n}\n",
                           "main.qs");
    QVERIFY(m_engine->start());
    QCOMPARE(m_engine->call("add", {2, 40}).toInt(), 42);
    // An unknown function gives an invalid QVariant, the same answer as a call made before any
    // engine exists, so the caller cannot tell the two apart.
    QCOMPARE(m_engine->call("missing", {}), QVariant());

    // Plug-ins reach the script through the runtime.
    QCOMPARE(m_service->call("add", {1, 2}).toInt(), 3);

    QSignalSpy errors(m_engine.data(), &TQLScriptEngine::error);
    m_engine->call("fail", {});
    QCOMPARE(errors.count(), 0);  // never inside the failing call
    // Runs the event loop until the queued report arrives, for at most two seconds.
    QVERIFY(errors.wait(2000));
    QCOMPARE(errors.at(0).at(0).toInt(), 3);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("main.qs"));
    QCOMPARE(errors.at(0).at(2).toString(), QStringLiteral("Error: failed here"));
    QVERIFY(errors.at(0).at(3).toString().contains("fail"));
}

void TestScriptEngine::startError()
{
    m_engine->loadFromText("var a = 1;\nundefinedName.x = 2;\n", "main.qs");
    QSignalSpy errors(m_engine.data(), &TQLScriptEngine::error);
    QVERIFY(!m_engine->start());
    QVERIFY(errors.wait(2000));
    QCOMPARE(errors.at(0).at(0).toInt(), 2);
    QVERIFY(errors.at(0).at(2).toString().startsWith("ReferenceError"));
}

void TestScriptEngine::abortRunningScript()
{
    m_engine->loadFromText("while (true) {}", "main.qs");
    // Loading the text is enough to have an engine. It must exist before the other thread is
    // started, because that thread calls abort() on it.
    QJSEngine *js = m_engine->jsEngine();
    QVERIFY(js);
    // The script blocks this thread; another one interrupts it.
    std::atomic<bool> done{false};
    // A plain pointer is captured, so the thread does not touch the test object's scoped pointer.
    // The engine outlives the thread, which is joined below.
    TQLScriptEngine *engine = m_engine.data();
    std::thread stopper([engine, &done] {
        // Gives start() time to enter the endless loop, so that the abort meets a running script.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        engine->abort();
        done = true;
    });
    const bool ok = m_engine->start();
    // The join has to come before the checks. A failed QVERIFY returns from the function, and
    // destroying a std::thread that is still joinable ends the program. It also keeps done alive
    // while the thread writes to it.
    stopper.join();
    QVERIFY(done);
    QVERIFY(!ok);
}

void TestScriptEngine::createRemoveCycles()
{
    // Taken before the first create(), as the number the engine must return to after twenty
    // rounds.
    const int children = m_engine->children().size();
    QList<QPointer<QObject>> scriptObjects;
    for (int i = 0; i < 20; ++i) {
        // There is no remove() between the rounds: each create(true) has to dispose of what the
        // previous round left, including a running timer and a connected event handler.
        m_engine->create(true);
        m_engine->createBlockObjects();
        m_engine->loadFromText("var keep = new QTimer(); keep.interval = 50; keep.start();\n"
                               "function on_Room1_Sensor_changed(v) {}\n",
                               "main.qs");
        QVERIFY(m_engine->start());
        // QPointers turn null when their object is destroyed. Three are kept per round, 60 in the
        // end: one object made by the script and two provided by the engine.
        scriptObjects << eval("keep").toQObject() << eval("TQL").toQObject()
                      << eval("TQLConsole").toQObject();
        QVERIFY(!scriptObjects.last().isNull());
    }
    m_engine->remove();
    // Objects released with deleteLater() die only when this event is delivered, and no event loop
    // is running here. The null receiver means all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto &object : scriptObjects)
        QVERIFY(object.isNull());
    QCOMPARE(m_engine->children().size(), children);
    QVERIFY(TQRuntime::instance()->cache.commandsById.isEmpty());
}

void TestScriptEngine::commandFunctions()
{
    m_engine->createBlockObjects();
    TQRuntime *runtime = TQRuntime::instance();
    // Gives the engine the connection its commands go out through; the packets then show up in
    // TestPacketPlugin::sent.
    m_engine->assignConnection(&runtime->connection);
    m_engine->loadFromText("", "main.qs");
    QVERIFY(m_engine->start());

    TQL::Command *setLevel = command({"Room1"}, "setLevel");
    QVERIFY(setLevel);
    QCOMPARE(setLevel->packetPlugin, m_packet);
    QCOMPARE(setLevel->blockPlugin, m_block);
    // The owner is the object inside the runtime's own tree, not a copy, so the entry depends on
    // that tree staying in place.
    QCOMPARE(setLevel->owner, &runtime->serverData.root.children["Room1"]);
    QCOMPARE(setLevel->primaryValues.value("code").toString(), QStringLiteral("A1"));
    QVERIFY(TestPacketPlugin::prepared.contains("setLevel"));

    // The function is generated with the declared parameters, so its length is the number of
    // argument names: level and time.
    QCOMPARE(eval("Room1.setLevel.length").toInt(), 2);

    // One argument: the second element is undefined, and sent as such.
    eval("Room1.setLevel(7)");
    QCOMPARE(TestPacketPlugin::sent.size(), 1);
    QCOMPARE(TestPacketPlugin::sent.at(0).command, QStringLiteral("setLevel"));
    QCOMPARE(TestPacketPlugin::sent.at(0).block, QStringLiteral("Room1"));
    QCOMPARE(TestPacketPlugin::sent.at(0).values.value("level").toInt(), 7);
    // An invalid value, not the entry's 100: a missing argument is not replaced by the default.
    QVERIFY(!TestPacketPlugin::sent.at(0).values.value("time").isValid());
    // The entry keeps its own values; the block plug-in saw the call.
    QCOMPARE(setLevel->argumentValues.value("time").toInt(), 100);
    QCOMPARE(TestBlockPlugin::applied.size(), 1);

    // Commands with one argument list are distinct functions, each sending
    // its own command; extra arguments are not passed on.
    QVERIFY(eval("Room1.fadeTo !== Room1.setLevel").toBool());
    QCOMPARE(eval("Room1.fadeTo.length").toInt(), 2);
    eval("Room1.fadeTo(3, 40, 'extra')");
    QCOMPARE(TestPacketPlugin::sent.size(), 2);
    QCOMPARE(TestPacketPlugin::sent.at(1).command, QStringLiteral("fadeTo"));
    QCOMPARE(TestPacketPlugin::sent.at(1).values.value("level").toInt(), 3);
    QCOMPARE(TestPacketPlugin::sent.at(1).values.value("time").toInt(), 40);
    QCOMPARE(TestPacketPlugin::sent.at(1).values.size(), 2);
}

void TestScriptEngine::entryKinds()
{
    m_engine->createBlockObjects();
    // The "in" test matters, since a name that was never defined reads as undefined too. Only both
    // parts together show that the entry was kept without a function.
    QVERIFY(eval("'nothing' in Room1 && Room1.nothing === undefined").toBool());
    QCOMPARE(eval("typeof Room1.both.connect").toString(), QStringLiteral("function"));
    // targets is the array on the event object; functions passed to connect() are run when the
    // event is raised.
    QVERIFY(eval("Array.isArray(Room1.Sensor.changed.targets)").toBool());
    QCOMPARE(eval("typeof Room1.setLevel").toString(), QStringLiteral("function"));
}

void TestScriptEngine::deviceEventRunsHandlerAndConnected()
{
    m_engine->createBlockObjects();
    m_engine->loadFromText(
        "var order = [];\n"
        "function on_Room1_Sensor_changed(v) { order.push('handler:' + v); }\n"
        "Room1.Sensor.changed.connect(function(v) { order.push('f:' + v); });\n"
        "Room1.Sensor.changed.connect(function(v) { order.push('g:' + v + ':' + this); });\n",
        "main.qs");
    QVERIFY(m_engine->start());
    TQL::Command *changed = command({"Room1", "Sensor"}, "changed");
    QVERIFY(changed);

    // Device input decoded for the event, as the script connection reports it.
    emit m_engine->scriptConnection().received(changed, QVariantMap{{"value", 42}});
    // The global on_ handler runs first, then the connected functions in the order of their
    // connect() calls. The last one also shows that "this" is null inside them.
    QCOMPARE(eval("order.join(',')").toString(), QStringLiteral("handler:42,f:42,g:42:null"));
    // The block plug-in saw the received values; the entry keeps its own.
    QCOMPARE(TestBlockPlugin::applied.size(), 1);
    QCOMPARE(TestBlockPlugin::applied.at(0).command, QStringLiteral("changed"));
    QCOMPARE(TestBlockPlugin::applied.at(0).object, QStringLiteral("Sensor"));
    QCOMPARE(TestBlockPlugin::applied.at(0).values.value("value").toInt(), 42);
    QCOMPARE(changed->argumentValues.value("value").toInt(), -1);

    // Through the runtime, as script plug-ins raise events.
    changed->invoke({{"value", 5}});
    // Three entries from the device event and three more from invoke(): both ways run the same
    // handler and the same functions.
    QCOMPARE(eval("order.length").toInt(), 6);
}

void TestScriptEngine::eventErrors()
{
    m_engine->createBlockObjects();
    // Of the four functions the first throws, f records itself, the next throws and h is never
    // reached. The order array therefore ends up as just "f".
    m_engine->loadFromText("var order = [];\n"
                           "function on_Room1_Sensor_changed(v) { throw new Error('in handler'); }\n"
                           "Room1.Sensor.changed.connect(function(v) { order.push('f'); });\n"
                           "Room1.Sensor.changed.connect(function(v) { throw new Error('in g'); });\n"
                           "Room1.Sensor.changed.connect(function(v) { order.push('h'); });\n",
                           "main.qs");
    QVERIFY(m_engine->start());
    QSignalSpy errors(m_engine.data(), &TQLScriptEngine::error);
    command({"Room1", "Sensor"}, "changed")->invoke({{"value", 1}});
    // The handler's error does not stop the connected functions; an error
    // in one of them ends the event.
    QCOMPARE(eval("order.join(',')").toString(), QStringLiteral("f"));
    // The reports arrive through the event loop, in the order in which the errors happened.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, 2000);
    QCOMPARE(errors.at(0).at(2).toString(), QStringLiteral("Error: in handler"));
    QCOMPARE(errors.at(0).at(0).toInt(), 2);
    QCOMPARE(errors.at(1).at(2).toString(), QStringLiteral("Error: in g"));
    QCOMPARE(errors.at(1).at(0).toInt(), 4);
}

void TestScriptEngine::propertyAccessors()
{
    m_engine->createBlockObjects();
    TQRuntime *runtime = TQRuntime::instance();
    m_engine->assignConnection(&runtime->connection);
    // A reference into the live data, so the checks below see what the script's writes really
    // stored.
    TQL::Object &room = runtime->serverData.root.children["Room1"];

    QCOMPARE(eval("Room1.level").toInt(), 5);
    QCOMPARE(eval("Room1.Sensor.unit").toString(), QStringLiteral("C"));
    QCOMPARE(eval("Room1.level = 9").toInt(), 9);
    // The check that counts: in JavaScript an assignment expression yields its right-hand side, so
    // the 9 above would appear even if nothing had been stored.
    QCOMPARE(room.properties.value("level").toInt(), 9);
    QVERIFY(TestPacketPlugin::sent.isEmpty());

    // A property with a bound one-argument command sends it.
    eval("Room1.power = 1");
    // A bound property does both: the value is stored in the object and the packet is sent.
    QCOMPARE(room.properties.value("power").toInt(), 1);
    QCOMPARE(TestPacketPlugin::sent.size(), 1);
    QCOMPARE(TestPacketPlugin::sent.at(0).command, QStringLiteral("setPower"));
    QCOMPARE(TestPacketPlugin::sent.at(0).values.value("v").toInt(), 1);

    // Unknown objects and properties read undefined.
    QVERIFY(eval("TQL.__propGet(9999, 'level') === undefined").toBool());
    // Here the object id is real and only the property name is unknown, so the second lookup is
    // exercised apart from the first.
    QVERIFY(eval("TQL.__propGet(" + QString::number(room.id) + ", 'none') === undefined").toBool());
    QVERIFY(eval("TQL.__propSet(9999, 'level', 1) === undefined").toBool());
}

void TestScriptEngine::scriptPluginObjects()
{
    m_engine->createBlockObjects();
    QCOMPARE(eval("typeof LampService.Lamp.switchOn").toString(), QStringLiteral("function"));
    TQL::Command *switchOn = command({"LampService", "Lamp"}, "switchOn");
    QVERIFY(switchOn);
    QCOMPARE(eval("LampService.Lamp.switchOn.length").toInt(), 1);

    eval("LampService.Lamp.switchOn(true, 'extra')");
    QCOMPARE(TestServicePlugin::processed.size(), 1);
    QCOMPARE(TestServicePlugin::processed.at(0).object, QStringLiteral("Lamp"));
    QCOMPARE(TestServicePlugin::processed.at(0).values.value("state").toBool(), true);
    QCOMPARE(TestServicePlugin::processed.at(0).values.size(), 1);
    // Entries of plug-in objects take the last block built.
    QCOMPARE(TestServicePlugin::processed.at(0).block, QStringLiteral("Room1"));

    // The plug-in raises its event.
    m_engine->loadFromText("var seen = [];\n"
                           "function on_LampService_Lamp_changed(s) { seen.push('h' + s); }\n"
                           "LampService.Lamp.changed.connect(function(s) { seen.push('f' + s); });\n",
                           "main.qs");
    QVERIFY(m_engine->start());
    TQL::Command *changed = command({"LampService", "Lamp"}, "changed");
    QVERIFY(changed);
    changed->invoke({{"state", 1}});
    // The same order as for device events: the named handler, then the connected function.
    QCOMPARE(eval("seen.join(',')").toString(), QStringLiteral("h1,f1"));

    // An unknown plug-in or command id does nothing.
    m_engine->processCommand(int(switchOn->id), 12345, {});
    m_engine->processCommand(99999, m_service->id(), {});
    QCOMPARE(TestServicePlugin::processed.size(), 1);

    // Invoking a command entry never calls its command function.
    switchOn->invoke({{"state", 0}});
    QCOMPARE(TestServicePlugin::processed.size(), 1);
}

void TestScriptEngine::refusedNames()
{
    TQRuntime *runtime = TQRuntime::instance();
    // The names are added before createBlockObjects(), which is when accessors and functions are
    // generated from them.
    TQL::Object &room = runtime->serverData.root.children["Room1"];
    // A quote would end a string literal in generated source, and the backslash of the next name
    // would start an escape sequence.
    room.addProperty("bad\"name", 1);
    room.addProperty("esc\\ape", 1);
    TQL::Command evil = room.commands.value("setLevel");
    // Pasted into a parameter list unchecked, this text would close the function and run
    // TQL.log('pwned'). The log spy staying at zero shows that it did not run.
    evil.argumentNames = QStringList{"a) {}); TQL.log('pwned'); (function(b"};
    room.commands.insert("evil", evil);
    TQL::Object odd;
    odd.addProperty("x", 1);
    runtime->serverData.root.addObject("odd.name", odd);

    QSignalSpy logs(m_engine.data(), &TQLScriptEngine::log);
    m_engine->createBlockObjects();
    QCOMPARE(logs.count(), 0);

    // Asks for the descriptor because simply reading the property would give undefined both for a
    // missing accessor and for one that finds no value.
    QVERIFY(eval("Object.getOwnPropertyDescriptor(Room1, 'bad\"name') === undefined").toBool());
    // Two levels of escaping: four backslashes in C++ are two in the script, which stand for the
    // single one in the property's name.
    QVERIFY(eval("Object.getOwnPropertyDescriptor(Room1, 'esc\\\\ape') === undefined").toBool());
    QVERIFY(eval("!('evil' in Room1)").toBool());
    // Good names beside them keep their accessors.
    QCOMPARE(eval("Room1.level").toInt(), 5);

    const QStringList refused = m_messages->matching("SyntaxError");
    // One line for each refused name: the one with the quote, the one with the backslash, the
    // command evil and the object odd.name.
    QCOMPARE(refused.size(), 4);
    QVERIFY(refused.filter("bad\"name").size() == 1);
    QVERIFY(refused.filter("odd.name").size() == 1);
}

void TestScriptEngine::variableAccessors()
{
    // The variables database keeps its files in the working directory.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Restores the old directory even when a check returns early. Being declared after dir, the
    // guard runs before the temporary folder is removed.
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    TQL::ScriptVariable temperature;
    temperature.name = "temperature";
    TQL::ScriptVariable humidity;
    humidity.name = "humidity";
    TQL::ScriptVariable bad;
    // The quote and bracket would end a generated call and start another. This name has to be
    // refused without spoiling the two good variables in the same list.
    bad.name = "x\");TQL.log(\"pwned";
    QSignalSpy logs(m_engine.data(), &TQLScriptEngine::log);
    m_engine->assignVariables({temperature, humidity, bad});
    QCOMPARE(m_messages->matching("SyntaxError").size(), 1);
    QVERIFY(logs.isEmpty());

    // A variable that has not been written yet reads as the number 0, not as undefined.
    QCOMPARE(eval("temperature").toNumber(), 0.0);
    QCOMPARE(eval("temperature = 21.5").toNumber(), 21.5);
    QCOMPARE(eval("temperature").toNumber(), 21.5);
    QCOMPARE(eval("humidity").toNumber(), 0.0);
    // Looks the variable up by name to get its id and reads the value by that id, which shows that
    // the script's assignment went into the database.
    QCOMPARE(
        m_engine->variablesDatabase().variableValue(m_engine->variablesDatabase().variableID("temperature")),
        21.5);
    QVERIFY(logs.isEmpty());  // the database runs

    m_engine->remove();  // stops the database before the folder goes
}

void TestScriptEngine::formGlobals()
{
    // The form lives on the stack and owns its children, so widgets created with new below need no
    // delete.
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *label1 = new QLabel(&form);
    label1->setObjectName("label1");
    auto *label2 = new QLabel(&form);
    label2->setObjectName("label2");
    auto *internal = new QWidget(&form);
    internal->setObjectName("qt_internal");
    // Left without an object name on purpose of the count below: it gets no global of its own,
    // though its class can still be used, as QSpinBox.UpDownArrows shows.
    auto *anonymous = new QSpinBox(&form);
    auto *button = new TQLButton(&form);
    button->setObjectName("button1");
    for (QWidget *w : {static_cast<QWidget *>(label1), static_cast<QWidget *>(label2), internal,
                       static_cast<QWidget *>(anonymous), static_cast<QWidget *>(button)})
        layout->addWidget(w);

    m_engine->assignForm(&form);
    QCOMPARE(eval("ui").toQObject(), &form);
    QCOMPARE(eval("label1").toQObject(), label1);
    QCOMPARE(eval("button1").toQObject(), button);
    QVERIFY(eval("typeof qt_internal === 'undefined'").toBool());
    QVERIFY(eval("typeof QLabel !== 'undefined'").toBool());
    QCOMPARE(eval("QSpinBox.UpDownArrows").toInt(), int(QAbstractSpinBox::UpDownArrows));
    // label1, label2 and button1. The widget with the qt_ prefix and the unnamed spin box are left
    // out.
    QCOMPARE(m_engine->widgets().size(), 3);
    QVERIFY(!m_engine->widgets().contains("qt_internal"));

    // Widgets belong to the form, not to the script engine.
    QPointer<QLabel> alive(label1);
    m_engine->remove();
    // Delivers pending deletions, so a label that had been scheduled for deletion would be gone
    // before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive);
}

void TestScriptEngine::buttonCommand()
{
    TQRuntime *runtime = TQRuntime::instance();
    QWidget form;
    auto *button = new TQLButton(&form);
    button->setObjectName("button1");
    // The text is script code that runs on a click. It needs the Room1 object, which
    // createBlockObjects() provides.
    button->setCommand("Room1.setLevel(3, 20)");

    m_engine->createBlockObjects();
    m_engine->assignForm(&form);
    m_engine->assignForm(&form);  // a second assignment connects nothing more
    m_engine->assignConnection(&runtime->connection);
    m_engine->loadFromText("", "main.qs");
    QVERIFY(m_engine->start());

    button->click();
    // One packet for one click, although the form was assigned twice; a doubled connection would
    // give two.
    QCOMPARE(TestPacketPlugin::sent.size(), 1);
    QCOMPARE(TestPacketPlugin::sent.at(0).command, QStringLiteral("setLevel"));
    QCOMPARE(TestPacketPlugin::sent.at(0).values.value("level").toInt(), 3);
    QCOMPARE(TestPacketPlugin::sent.at(0).values.value("time").toInt(), 20);

    button->setCommand(QString());
    // With an empty command a click sends nothing, and the count stays at the one packet from
    // before.
    button->click();
    QCOMPARE(TestPacketPlugin::sent.size(), 1);
}

void TestScriptEngine::buttonErrors()
{
    QWidget form;
    auto *button = new TQLButton(&form);
    button->setObjectName("button2");
    button->setCommand("var x = 1;\nnoSuchThing()");
    m_engine->assignForm(&form);
    m_engine->loadFromText("var a = 1;", "main.qs");
    QVERIFY(m_engine->start());

    QSignalSpy errors(m_engine.data(), &TQLScriptEngine::error);
    button->click();
    QVERIFY(errors.wait(2000));
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("TQLButton(button2)"));
    QCOMPARE(errors.at(0).at(0).toInt(), 2);
    QVERIFY(errors.at(0).at(2).toString().startsWith("ReferenceError"));
}

void TestScriptEngine::widgetHandlers()
{
    QWidget form;
    auto *spin = new QSpinBox(&form);
    spin->setObjectName("spin");
    auto *label = new QLabel(&form);
    label->setObjectName("label");
    // No other test fills this list; cleanup() empties it again.
    TQRuntime::instance()->formObjects = {spin, label};

    m_engine->assignForm(&form);
    m_engine->loadFromText("var values = [];\n"
                           "function on_spin_valueChanged(v) { values.push(v); }\n",
                           "main.qs");
    QVERIFY(m_engine->start());
    // The spin box starts at 0, so this is a real change. valueChanged is not emitted when the
    // value stays the same.
    spin->setValue(5);
    // valueChanged has overloads; one connection only.
    QCOMPARE(eval("values.join(',')").toString(), QStringLiteral("5"));

    // A failed evaluation connects nothing.
    spin->setValue(0);
    m_engine->remove();
    m_engine->assignForm(&form);
    m_engine->loadFromText("var values = [];\n"
                           "function on_spin_valueChanged(v) { values.push(v); }\n"
                           "throw new Error('stop');\n",
                           "main.qs");
    // The throw comes after the handler function has been defined, so the function exists in the
    // engine but must not be connected.
    QVERIFY(!m_engine->start());
    // 6 differs from the 0 set above, so the signal does fire. The array staying empty then shows
    // that nobody listens.
    spin->setValue(6);
    QCOMPARE(eval("values.length").toInt(), 0);
}

void TestScriptEngine::consoleOutput()
{
    QPlainTextEdit view;
    m_engine->setLogView(&view);
    m_engine->create();
    QSignalSpy debug(m_engine.data(), &TQLScriptEngine::debug);
    eval("console.log('from script')");
    // One console.log() goes two ways: through the debug signal and into the log view.
    QCOMPARE(debug.count(), 1);
    QCOMPARE(debug.at(0).at(0).toString(), QStringLiteral("from script"));
    QVERIFY(view.toPlainText().contains("from script"));

    // The program's own debug lines are not the script's output.
    qDebug() << "program line";
    // Still 1: the line written by the program itself was told apart from script output, although
    // both are debug messages.
    QCOMPARE(debug.count(), 1);

    // Unlike the console object, TQLConsole produces no debug signal for log and warn. Its clear()
    // does work, as shown further down.
    eval("TQLConsole.log('ignored'); TQLConsole.warn('ignored')");
    QCOMPARE(debug.count(), 1);

    eval("console.clear()");
    QVERIFY(view.toPlainText().isEmpty());
    m_engine->logToWidget("host text");
    // Compared as a whole: host text is put into the view as it is, without a prefix.
    QCOMPARE(view.toPlainText(), QStringLiteral("host text"));
    eval("TQLConsole.clear()");
    QVERIFY(view.toPlainText().isEmpty());
}

// With Qt Widgets in use this macro creates a QApplication, which the form tests need. The moc
// file is included because the classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(TestScriptEngine)
#include "tst_tqlscriptengine.moc"
