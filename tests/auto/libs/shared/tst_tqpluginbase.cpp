/*
 * Pins what the plug-in base classes, the block window base and the session store do when a
 * subclass adds almost nothing. The small classes in the anonymous namespace override just a name,
 * a call or a widget, so the other answers checked here come from the bases. Each test slot builds
 * its own objects, but the slots that touch TQRuntime::instance() share that one object for the
 * whole process. They therefore clear what they need before or after use.
 */
#include <kel/blockitem.h>
#include <neb/nbstring.h>
#include <shared/blocktype.h>
#include <shared/tqblockwidgetbase.h>
#include <shared/tqpacketwidgetbase.h>
#include <shared/tqpluginbase.h>
#include <shared/tqruntime.h>
#include <shared/tqserver.h>

#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// States no kind, so it stays None, which counts as 0 in the key: "Plain0".
class Untyped : public TQPluginBase
{
public:
    QString name() const override { return QStringLiteral("Plain"); }
};

class Packet : public TQPluginBasePacket
{
public:
    // The default name is the one Block uses too, which gives the tests one name under two kinds.
    // Passing another name makes a plug-in with a different id.
    explicit Packet(const QString &name = QStringLiteral("HexLang"))
        : m_name(name)
    {}
    QString name() const override { return m_name; }

private:
    QString m_name;
};

class Block : public TQPluginBaseBlock
{
public:
    QString name() const override { return QStringLiteral("HexLang"); }
};

class Bus : public TQPluginBaseBus
{
public:
    QString name() const override { return QStringLiteral("RS-485"); }
};

class Extra : public TQPluginBaseExtra
{
public:
    QString name() const override { return QStringLiteral("Watcher"); }
};

class Script : public TQPluginBaseScript
{
public:
    QString name() const override { return QStringLiteral("Cron"); }
};

// Builds its answer from both inputs, so a test can tell that the function name and the arguments
// arrived: "f" with {1, 2} gives "f2".
class Engine : public TQLScriptEngineBase
{
public:
    QVariant call(const QString &function, const QList<QVariant> &arguments) override
    {
        return function + QString::number(arguments.size());
    }
};

class Window : public TQBlockWidgetBase
{
public:
    QWidget *widget() override { return &m_widget; }

private:
    QWidget m_widget;
};

}  // namespace

class tst_TQPluginBase : public QObject
{
    Q_OBJECT

private slots:
    // An id is the hash of the name followed by the kind's number. For a packet (3) called
    // "HexLang" the hashed key is "HexLang3"; a block of the same name gets another number and so
    // another id.
    void ids()
    {
        Packet hex;
        QCOMPARE(hex.id(), NBString::hash("HexLang3"));
        QCOMPARE(hex.id(), TQPluginBase::makeId("HexLang", TQPluginBase::Packet));
        QCOMPARE(TQPluginBase::makeKey("HexLang", 3), QString("HexLang3"));
        Block block;
        QVERIFY(block.id() != hex.id());
        QCOMPARE(Untyped().id(), NBString::hash("Plain0"));
        // Pinned: stored plug-in properties are keyed by these numbers.
        QCOMPARE(Packet().id(), 0x8314400fu);  // FNV-1a of the UTF-8 "HexLang3"
    }

    void kindDefaults()
    {
        Untyped plain;
        QCOMPARE(plain.type(), TQPluginBase::None);
        QCOMPARE(plain.description(), QString("No description"));
        QCOMPARE(plain.version(), QString("0.0"));
        QCOMPARE(plain.flags(), 0);
        QVERIFY(plain.checkProjectAction(TQPluginBase::PluginAction()));
        QVERIFY(plain.projectProperties().isEmpty());
        QVERIFY(!plain.parent());

        Block block;
        QCOMPARE(block.type(), TQPluginBase::Block);
        QCOMPARE(block.description(), QString("Block plugin"));
        // The default agrees even when the first argument is null, so it cannot depend on that
        // object.
        QVERIFY(block.checkAction(nullptr, TQPluginBase::PluginAction()));
        QVERIFY(block.createObject(nullptr).children.isEmpty());
        QVERIFY(!block.createEditor());
        QVERIFY(block.createBlockTypes().isEmpty());

        Bus bus;
        QCOMPARE(bus.type(), TQPluginBase::Bus);
        QCOMPARE(bus.description(), QString("Bus plugin"));
        QVERIFY(bus.isConnected(nullptr, nullptr));
        QVERIFY(bus.checkAction(nullptr, TQPluginBase::PluginAction()));

        Packet packet;
        // One empty object stands for both object arguments here and in the script check below, as
        // the defaults return fixed answers.
        TQL::Object o;
        TQL::Command c;
        QVariantMap values;
        QCOMPARE(packet.description(), QString("Packet plugin"));
        QCOMPARE(packet.receiveSize(), -1);
        // Two bytes are offered, yet the default returns 0 and a packet plug-in has to override
        // this to handle data.
        QCOMPARE(packet.receivePacket(o, o, c, QByteArray("\x01\x02"), values), 0);
        QVERIFY(packet.sendPacket(o, o, c).isEmpty());
        QVERIFY(!packet.createEditor());

        Script script;
        QCOMPARE(script.type(), TQPluginBase::Script);
        QCOMPARE(script.description(), QString("Script plugin"));
        QVERIFY(script.processCommand(o, o, c));

        Extra extra;
        QCOMPARE(extra.type(), TQPluginBase::Extra);
        QCOMPARE(extra.description(), QString("Extra plugin"));
        QVERIFY(extra.deviceWatcherRequest().isEmpty());
        QVERIFY(extra.deviceWatcherDesignerIcon().isNull());

        // The lookup by number goes through Qt's meta-object data, so these enums must stay
        // registered with it. The numbers themselves are pinned as well: LogIO is 5 and RoleAdmin
        // is 4.
        const QMetaEnum types = QMetaEnum::fromType<TQPluginBase::PluginType>();
        QCOMPARE(QString(types.valueToKey(TQPluginBase::Gateway)), QString("Gateway"));
        QCOMPARE(int(TQServer::LogIO), 5);
        QCOMPARE(QString(QMetaEnum::fromType<TQServer::ClientRole>().valueToKey(4)), QString("RoleAdmin"));
    }

    void callGoesThroughTheRuntime()
    {
        Packet p;
        QVERIFY(!p.call("f", {1}).isValid());  // not taken by a loader yet
        // A call needs two things in place: the plug-in's runtime pointer and an engine in that
        // runtime. With either one null the result is an invalid QVariant, not a crash.
        p.runtime = TQRuntime::instance();
        QVERIFY(!p.call("f", {1}).isValid());  // no script runs
        Engine engine;
        TQRuntime::instance()->scriptEngine = &engine;
        QCOMPARE(p.call("f", {1, 2}), QVariant("f2"));
        // The engine lives on this slot's stack while the runtime outlives it, so the pointer is
        // cleared here. Left set, a later call would reach a destroyed object.
        TQRuntime::instance()->scriptEngine = nullptr;
    }

    void siblings()
    {
        Packet hex;
        Packet other(QStringLiteral("Other"));
        QVERIFY(!other.anotherPlugin(TQPluginBase::Packet, "HexLang"));
        // Siblings are entered under their id, which covers both name and kind. That is why the
        // same name asked for as a Block finds nothing below.
        other.siblingPlugins.insert(hex.id(), &hex);
        QCOMPARE(other.anotherPlugin(TQPluginBase::Packet, "HexLang"), &hex);
        QVERIFY(!other.anotherPlugin(TQPluginBase::Block, "HexLang"));
    }

    void pluginProperties()
    {
        Packet p;
        // The values live in the process-wide runtime under the plug-in's id, not in the plug-in,
        // so a leftover from another Packet would break the first check.
        TQRuntime::instance()->pluginProperties.remove(p.id());
        QVERIFY(!p.pluginProperty("a").isValid());
        p.setPluginProperty("a", 5);
        QCOMPARE(p.pluginProperty("a"), QVariant(5));
        // Setting a name again replaces its value: the storage still holds one entry, now 6, and
        // not a 5 followed by a 6.
        p.setPluginProperty("a", 6);
        const PropertyStorage stored = TQRuntime::instance()->pluginProperties.value(p.id());
        QCOMPARE(stored.count(), 1);
        QCOMPARE(stored.at(0).value, QVariant(6));
        QCOMPARE(stored.at(0).flags, 0);
        QVERIFY(stored.at(0).comment.isEmpty());
    }

    // The pin's entry in pins_properties is created if it is missing, and the bus name and the
    // plug-in name are added to it in that order.
    void configurePin()
    {
        BlockType type;
        TQPluginBaseBlock::configurePin(type, "485", "RS-485", "DALIDesigner");
        const PropertyStorage pin = type.pins_properties.value("485");
        QCOMPARE(pin.count(), 2);
        QCOMPARE(pin.at(0).name, QString("__bus__"));
        QCOMPARE(pin.at(0).value, QVariant("RS-485"));
        QCOMPARE(pin.at(0).flags, 2);
        QCOMPARE(pin.at(1).name, QString("__plugin__"));
        QCOMPARE(pin.at(1).value, QVariant("DALIDesigner"));
        QCOMPARE(pin.at(1).flags, 6);

        // A pin that already has properties keeps them: "speed" plus the two added ones make
        // three.
        type.pins_properties["USB"].addProperty("speed", 9600);
        TQPluginBaseBlock::configurePin(type, "USB", "USB", "DALIDesigner");
        QCOMPARE(type.pins_properties.value("USB").count(), 3);
        QCOMPARE(type.pins_properties.value("USB").propertyValueByName("speed"), QVariant(9600));

        // The rest of the record keeps its defaults.
        QCOMPARE(type.width, 120.0);
        QCOMPARE(type.height, 160.0);
        QCOMPARE(type.pins_margin, 20.0);
        QCOMPARE(type.color.rgba(), 0xFFC0C0C0u);
    }

    // By default the path is the "device" property of the first pin, paired with that pin's name.
    // The second pin plays no part, so null will do for it, and a pin without the property still
    // gives a pair, with an empty path.
    void defaultPaths()
    {
        Bus bus;
        BlockItem block;
        BlockItemPin *with = block.addPin(Qt::AlignLeft, 0, "A");
        with->addProperty("device", QStringLiteral("ser:///dev/ttyS0:9600:8:N:1"));
        BlockItemPin *without = block.addPin(Qt::AlignLeft, 0, "B");
        using Pairs = QList<QPair<QString, QString>>;
        QCOMPARE(bus.readPathes(with, without), (Pairs{{"A", "ser:///dev/ttyS0:9600:8:N:1"}}));
        QCOMPARE(bus.readPathes(without, with), (Pairs{{"B", QString()}}));
        QCOMPARE(bus.writePathes(with, nullptr), bus.readPathes(with, without));
    }

    void blockWindowDefaults()
    {
        // Held by pointer so that the window can be destroyed in the middle of the slot. The
        // QPointer below turns null once the notifier is deleted, which is how its ownership is
        // checked.
        auto window = std::make_unique<Window>();
        QVERIFY(window->changeNotifier);
        QVERIFY(!window->changeNotifier->parent());
        // Attached before the calls below, so a signal from any of them would be counted.
        QSignalSpy changed(window->changeNotifier, &TQBlockWidgetBaseInterface::changed);
        QPointer<TQBlockWidgetBaseInterface> notifier = window->changeNotifier;

        // The base's document does not change: none of its defaults reports
        // a change to the host.
        QVERIFY(window->fileExtension().isEmpty());
        window->reset();
        QVERIFY(window->load(QByteArray("x")));
        QVERIFY(window->save().isEmpty());
        window->loadSession();
        window->saveSession();
        window->setAddress(3);
        window->deviceOpened();
        window->deviceReaded(QByteArray("\x01"));
        window->deviceClosed();
        QVERIFY(!window->plugin);
        QVERIFY(!window->deviceWidget);
        QVERIFY(window->sessionManager.fileName().isEmpty());
        QCOMPARE(changed.count(), 0);

        // The window owns its notifier: it goes with the window.
        window.reset();
        QVERIFY(notifier.isNull());
    }

    void sessionValues()
    {
        QTemporaryDir dir;
        SessionManager session;
        session.setValue("tab", "2", "n");
        QVERIFY(!session.save());  // no file: memory only
        session.setFile(dir.filePath("session"));
        QVERIFY(session.save());
        // A second manager starts from the file alone, so the value it returns must have gone
        // through the disk.
        SessionManager reread(dir.filePath("session"));
        QVERIFY(reread.load());
        QCOMPARE(reread.value("tab"), QString("2"));
        QCOMPARE(reread.value("none", "7"), QString("7"));

        // A session file of the older data-stream form that breaks off.
        QFile damaged(dir.filePath("damaged"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray::fromHex("000000050001"));
        // Closed before the load, so that the bytes have left QFile's buffer.
        damaged.close();
        SessionManager other(dir.filePath("damaged"));
        // Set before the load, to show that a load that fails leaves the values already held in
        // place.
        other.setValue("keep", "true", "b");
        // Must come before the load that logs the warning. QtTest also fails the slot if the
        // message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged session file"));
        QVERIFY(!other.load());
        QCOMPARE(other.value("keep"), QString("true"));
    }
};

// With QtWidgets in use this macro creates a QApplication, which the QWidget inside Window needs.
QTEST_MAIN(tst_TQPluginBase)
#include "tst_tqpluginbase.moc"
