/*
 * Checks how events travel between NBObject instances: a source raises a declared event, and the
 * connected handlers run at once on the raising thread or, if the connection names a queue object,
 * later when that object calls callQueuedEvents(). Channel declares the events and Listener
 * records what its handlers get, so the delivery tests connect the two, raise, and compare the
 * records. Further tests cover refused connections, disconnecting, destroyed ends, calls by
 * handler name, properties, the class registry and mixing with QObject. Workers are joined before
 * the records are compared, because Listener takes no lock.
 */
#include <QtTest>

#include <neb/nbobject.h>
#include <neb/nbstring.h>

#include <atomic>
#include <thread>

// A source raising the shapes of events the channels raise.
class Channel : public NBObject
{
public:
    Channel()
    {
        // The warnings print this registered name, as in "Channel has no event undeclared", so the
        // messages expected below depend on it.
        registerClass("Channel", "NBObject");
        registerEvent<QByteArray>("dataReceived", {"data"});
        // The declared types are matched exactly when the event is raised: a plain int 7 for id is
        // refused, which is why the tests write uint(7).
        registerEvent<QByteArray, uint>("receiveEventTQ", {"data", "id"});
        registerEvent<int>("connected", {"channel"});
        // A pointer argument lets a handler write its answer into an object of the raiser.
        registerEvent<QByteArray *>("readRequest", {"data"});
    }
};

// A listener with handlers, registered like a platform class would.
class Listener : public NBObject
{
public:
    Listener()
    {
        // The registry takes the parent from this string, not from the C++ base, which is NBObject
        // here; inherits("Channel") rests on it.
        registerClass("Listener", "Channel");
        registerHandler("receive", this, &Listener::receive, {"data", "id"});
        registerHandler("connectedH", this, &Listener::connectedH, {"channel"});
        // The handler appends instead of assigning, so the raiser must pass an empty array to get
        // exactly "answer".
        registerHandler("fill", [](QByteArray *data) { data->append("answer"); }, {"data"});
    }
    void receive(const QByteArray &data, uint id)
    {
        received << data;
        ids << id;
        // The thread id tells the two kinds of delivery apart: the worker's for a direct call, the
        // test thread's for a queued one.
        threads << std::this_thread::get_id();
    }
    void connectedH(int channel) { channels << channel; }

    QList<QByteArray> received;
    QList<uint> ids;
    QList<int> channels;
    QList<std::thread::id> threads;
};

// NBObject mixes with QObject (and so with QWidget): both have property() and
// setProperty(), which a mixed class qualifies.
class Panel : public QObject, public NBObject
{
public:
    Panel()
        : NBObject("panel")
    {
        registerClass("Panel");
        registerHandler("dataH", [this](const QByteArray &d) { last = d; });
    }
    // Stays empty until the panel runs its queue, which shows that a raise on a worker thread did
    // not touch it.
    QByteArray last;
};

class tst_NBObject : public QObject
{
    Q_OBJECT
private slots:
    void directDeliveryOnRaisingThread();
    void queuedDeliveryOnlyAfterCallQueuedEvents();
    void queuedOrderKept();
    void handlerMayTakeFewerArguments();
    void connectRefusesUnknownOrMismatched_data();
    void connectRefusesUnknownOrMismatched();
    void raiseWithWrongTypesDeliversNothing();
    void pointerArgumentFilledSynchronously();
    void disconnect();
    void destroyedTargetGetsNoQueuedCalls();
    void destroyedSourceKeepsQueuedCalls();
    void variantCall();
    void properties();
    void classRegistry();
    void mixesWithQObject();
};

void tst_NBObject::directDeliveryOnRaisingThread()
{
    Channel channel;
    Listener listener;
    QVERIFY(NBObject::connectEvent(&channel, "receiveEventTQ", &listener, "receive"));
    std::thread::id workerId;
    std::thread worker([&] {
        // Written by the worker and read after join(), which orders the two accesses, so a plain
        // variable is enough.
        workerId = std::this_thread::get_id();
        channel.raiseEvent("receiveEventTQ", QByteArray("x"), uint(7));
    });
    worker.join();
    QCOMPARE(listener.received, QList<QByteArray>{"x"});
    QCOMPARE(listener.ids, QList<uint>{7});
    QVERIFY(listener.threads.first() == workerId);
    QVERIFY(!listener.usesEventQueue());
}

void tst_NBObject::queuedDeliveryOnlyAfterCallQueuedEvents()
{
    Channel channel;
    Listener listener;
    // The last argument names the object whose queue takes the calls. Here it is the target
    // itself; destroyedTargetGetsNoQueuedCalls() uses a separate one.
    QVERIFY(NBObject::connectEvent(&channel, "receiveEventTQ", &listener, "receive", &listener));
    QVERIFY(listener.usesEventQueue());
    std::thread worker([&] { channel.raiseEvent("receiveEventTQ", QByteArray("late"), uint(1)); });
    worker.join();
    QVERIFY(listener.received.isEmpty());
    QCOMPARE(listener.queuedEventCount(), 1);
    // The return value counts the calls that were run: 1 for the waiting event, then 0 once the
    // queue is empty.
    QCOMPARE(listener.callQueuedEvents(), 1);
    QCOMPARE(listener.received, QList<QByteArray>{"late"});
    QVERIFY(listener.threads.first() == std::this_thread::get_id());
    QCOMPARE(listener.callQueuedEvents(), 0);
}

void tst_NBObject::queuedOrderKept()
{
    Channel channel;
    Listener listener;
    QVERIFY(NBObject::connectEvent(&channel, "receiveEventTQ", &listener, "receive", &listener));
    QVERIFY(NBObject::connectEvent(&channel, "connected", &listener, "connectedH", &listener));
    // Atomic because the worker sets it while the test thread polls it; a plain bool would be a
    // data race.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (uint i = 0; i < 1000; ++i) {
            channel.raiseEvent("receiveEventTQ", QByteArray::number(i), i);
            // One event of another kind in the middle of the run puts calls of two connections
            // into the same queue.
            if (i == 500)
                channel.raiseEvent("connected", 2);
        }
        done = true;
    });
    // Drain while the worker raises, as a GUI timer would.
    while (!done)
        listener.callQueuedEvents();
    worker.join();
    // The loop can end with calls still waiting: the worker may raise its last events and set the
    // flag after a drain has finished. This last drain, after join(), collects them.
    listener.callQueuedEvents();
    QCOMPARE(listener.ids.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(listener.ids.at(i), uint(i));
    QCOMPARE(listener.channels, QList<int>{2});
}

void tst_NBObject::handlerMayTakeFewerArguments()
{
    Channel channel;
    int calls = 0;
    QByteArray seen;
    // The event carries a QByteArray and a uint. A handler may take none of them or only the
    // leading ones, as the next one does with the data alone.
    QVERIFY(channel.connectEvent("receiveEventTQ", [&] { ++calls; }));
    QVERIFY(channel.connectEvent("receiveEventTQ", [&](const QByteArray &d) { seen = d; }));
    channel.raiseEvent("receiveEventTQ", QByteArray("p"), uint(3));
    QCOMPARE(calls, 1);
    QCOMPARE(seen, QByteArray("p"));
}

void tst_NBObject::connectRefusesUnknownOrMismatched_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("handler");
    QTest::newRow("unknown event") << "nope"
                                   << "receive";
    QTest::newRow("unknown handler") << "receiveEventTQ"
                                     << "nope";
    // The event carries an int where the handler wants a QByteArray first.
    QTest::newRow("wrong types") << "connected"
                                 << "receive";
    // The event has one argument and the handler needs two: arguments may be dropped but not made
    // up.
    QTest::newRow("more arguments than the event") << "dataReceived"
                                                   << "receive";
}

void tst_NBObject::connectRefusesUnknownOrMismatched()
{
    QFETCH(QString, event);
    QFETCH(QString, handler);
    Channel channel;
    Listener listener;
    // QtTest fails a test whose announced message does not come, so the warning is required, not
    // merely tolerated. The pattern stops at the method name to fit the different reasons of the
    // rows.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NBObject::connectEvent\\]"));
    // 0 stands for no connection; an id from a successful connect is not 0.
    QCOMPARE(NBObject::connectEvent(&channel, event, &listener, handler), quint64(0));
}

void tst_NBObject::raiseWithWrongTypesDeliversNothing()
{
    Channel channel;
    Listener listener;
    QVERIFY(NBObject::connectEvent(&channel, "receiveEventTQ", &listener, "receive"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[NBObject::raiseEvent\\] Channel raised receiveEventTQ"));
    channel.raiseEvent("receiveEventTQ", QByteArray("x"), 7);  // int, declared uint
    channel.raiseEvent("receiveEventTQ", QByteArray("x"), 7);  // reported once only
    QVERIFY(listener.received.isEmpty());
    QTest::ignoreMessage(QtWarningMsg, "[NBObject::raiseEvent] Channel has no event undeclared");
    channel.raiseEvent("undeclared");
}

void tst_NBObject::pointerArgumentFilledSynchronously()
{
    Channel channel;
    Listener listener;
    // Connected without a queue on purpose: a queued call would run only after raiseEvent() had
    // returned, too late for the raiser to read the answer.
    QVERIFY(NBObject::connectEvent(&channel, "readRequest", &listener, "fill"));
    QByteArray answer;
    channel.raiseEvent("readRequest", &answer);
    QCOMPARE(answer, QByteArray("answer"));
}

void tst_NBObject::disconnect()
{
    Channel channel;
    Listener listener;
    QVERIFY(NBObject::connectEvent(&channel, "connected", &listener, "connectedH"));
    int calls = 0;
    const quint64 id = channel.connectEvent("connected", [&](int) { ++calls; });
    QVERIFY(id);
    channel.raiseEvent("connected", 1);
    // A connection can be removed by the names it was made with or by its id. Either way gives
    // true once, then false when nothing is left to remove.
    QVERIFY(NBObject::disconnectEvent(&channel, "connected", &listener, "connectedH"));
    QVERIFY(!NBObject::disconnectEvent(&channel, "connected", &listener, "connectedH"));
    QVERIFY(NBObject::disconnectEvent(id));
    QVERIFY(!NBObject::disconnectEvent(id));
    channel.raiseEvent("connected", 2);
    QCOMPARE(listener.channels, QList<int>{1});
    QCOMPARE(calls, 1);

    // Queued calls of a removed connection are dropped.
    QVERIFY(NBObject::connectEvent(&channel, "connected", &listener, "connectedH", &listener));
    channel.raiseEvent("connected", 3);
    listener.disconnectAll();
    // The event with 3 was already waiting when disconnectAll() ran, so the 0 shows that removal
    // also reaches queued calls, not just later raises.
    QCOMPARE(listener.callQueuedEvents(), 0);
    QCOMPARE(listener.channels, QList<int>{1});
}

void tst_NBObject::destroyedTargetGetsNoQueuedCalls()
{
    Channel channel;
    // The queue belongs to a third object that outlives the listener, so it can still be run and
    // counted after the delete.
    NBObject performer;
    auto *listener = new Listener;
    QVERIFY(NBObject::connectEvent(&channel, "connected", listener, "connectedH", &performer));
    channel.raiseEvent("connected", 1);
    // One call is waiting at this point. If it survived the listener, the performer would run
    // connectedH on freed memory.
    delete listener;
    QCOMPARE(performer.callQueuedEvents(), 0);
    channel.raiseEvent("connected", 2);  // no connection left
    QCOMPARE(performer.queuedEventCount(), 0);
}

void tst_NBObject::destroyedSourceKeepsQueuedCalls()
{
    Listener listener;
    auto *channel = new Channel;
    QVERIFY(NBObject::connectEvent(channel, "connected", &listener, "connectedH", &listener));
    channel->raiseEvent("connected", 5);
    // Unlike a destroyed target, a destroyed source does not cancel what it has raised: the
    // waiting call keeps its argument, 5, and needs nothing more from the channel.
    delete channel;
    QCOMPARE(listener.callQueuedEvents(), 1);
    QCOMPARE(listener.channels, QList<int>{5});
}

void tst_NBObject::variantCall()
{
    Listener listener;
    QVERIFY(listener.callHandler("receive", QByteArray("direct"), uint(4)));
    QVERIFY(listener.callHandlerVariant("receive", {QByteArray("v"), QVariant::fromValue(uint(9))}));
    // Another type, or a missing argument, gives an empty value.
    QVERIFY(listener.callHandlerVariant("receive", {QString("text")}));
    // The last entry of each list comes from the call with only a QString: the text is not
    // converted, so data is empty, and the missing id becomes 0. The call still returns true.
    QCOMPARE(listener.received, (QList<QByteArray>{"direct", "v", QByteArray()}));
    QCOMPARE(listener.ids, (QList<uint>{4, 9, 0}));
    QTest::ignoreMessage(QtWarningMsg, "[NBObject::callHandlerVariant] Listener has no handler nope");
    QVERIFY(!listener.callHandlerVariant("nope", {}));
}

void tst_NBObject::properties()
{
    NBObject object("device");
    QStringList changed;
    QVariantList values;
    object.connectEvent("propertyChanged", [&](const QString &name, const QVariant &value) {
        changed << name;
        values << value;
    });
    QVERIFY(!object.hasProperty("path"));
    QVERIFY(!object.property("path").isValid());
    object.setProperty("path", "/dev/ttyS0");
    object.setProperty("debug", false);
    object.setProperty("path", "/dev/ttyS1");
    QCOMPARE(object.property("path").toString(), QString("/dev/ttyS1"));
    // Three sets give two names, in the order they were first set: setting path again replaces its
    // value in place, while propertyChanged is raised all three times.
    QCOMPARE(object.propertyNames(), (QStringList{"path", "debug"}));
    QCOMPARE(changed, (QStringList{"path", "debug", "path"}));
    QCOMPARE(values.last().toString(), QString("/dev/ttyS1"));
    QCOMPARE(object.name(), QString("device"));
}

void tst_NBObject::classRegistry()
{
    Listener listener;
    QCOMPARE(listener.className(), QString("Listener"));
    QCOMPARE(listener.classNameID(), NBString::hash("Listener"));
    QCOMPARE(listener.parentClassName(), QString("Channel"));
    QVERIFY(listener.inherits("Channel"));
    // Two steps up the registered chain, from Listener to Channel to NBObject.
    QVERIFY(listener.inherits("NBObject"));
    QVERIFY(!listener.inherits("Panel"));
    QCOMPARE(NBObject::registeredParentClass("Listener"), QString("Channel"));
    NBObject plain;
    QCOMPARE(plain.className(), QString("NBObject"));
    // A plain NBObject declares this one event by itself, so properties() can connect to it
    // without registering anything.
    QCOMPARE(plain.eventNames(), QStringList{"propertyChanged"});
    QCOMPARE(plain.eventArgumentNames("propertyChanged"), (QStringList{"name", "value"}));
    QCOMPARE(listener.handlerArgumentNames("receive"), (QStringList{"data", "id"}));
}

void tst_NBObject::mixesWithQObject()
{
    Channel channel;
    Panel panel;
    QVERIFY(NBObject::connectEvent(&channel, "dataReceived", &panel, "dataH", &panel));
    std::thread worker([&] { channel.raiseEvent("dataReceived", QByteArray("to gui")); });
    worker.join();
    QVERIFY(panel.last.isEmpty());
    panel.callQueuedEvents();
    QCOMPARE(panel.last, QByteArray("to gui"));
    // The two bases keep separate stores: x set through NBObject stays unknown to QObject. An
    // unqualified call would be ambiguous and would not compile.
    panel.NBObject::setProperty("x", 1);
    QCOMPARE(panel.NBObject::property("x").toInt(), 1);
    QVERIFY(!panel.QObject::property("x").isValid());
}

QTEST_GUILESS_MAIN(tst_NBObject)
#include "tst_nbobject.moc"
