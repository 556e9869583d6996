/*
 * Builds small trees of objects and commands, runs the tree operations on them, and sends them
 * through QDataStream records and back. record() and fromRecord() are the two halves of the record
 * checks: a tree goes out as bytes, returns as a new object, and is compared by field or by
 * writing it a second time. flagTree() feeds the checks that choose entries by their flags,
 * sampleTree() the ones that need well-filled records. The link and invoke() checks share the
 * object behind TQRuntime::instance(), so a connection made to it has to be undone before the test
 * function ends.
 */
#include <kel/chunkstream.h>
#include <neb/nbiodevice.h>
#include <shared/tqlobject.h>
#include <shared/tqruntime.h>

#include <QtTest>

using TQL::Command;
using TQL::Object;
using TQL::PacketFlags;

Q_DECLARE_METATYPE(TQL::PacketFlags)

namespace {

// Takes the flags as a plain int so that tests can also ask for values without a name of their
// own, such as 0, 3 (both bits) and 5 (an extra bit beside Input).
Command entry(int flags, const QString &comment = QString())
{
    Command c;
    c.flags = PacketFlags(flags);
    c.comment = comment;
    return c;
}

// One entry per flag value 0..3 under "f<flags>", and a child holding the
// same, so recursive operations can be checked on both levels.
Object flagTree()
{
    Object leaf;
    for (int f = 0; f < 4; ++f)
        leaf.commands.insert(QStringLiteral("f%1").arg(f), entry(f));
    // The copy is taken before the child is added, so the child holds the four entries and no
    // child of its own; the tree is exactly two levels deep.
    Object root = leaf;
    root.addObject(QStringLiteral("child"), leaf);
    return root;
}

// The result begins with the four-byte length that QDataStream puts before a byte array; a test
// that wants the chunks themselves has to skip it.
QByteArray record(const Object &o)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << o;
    return bytes;
}

// The comment is filled beforehand so that a reader which leaves old values in place shows up: an
// object recorded without a comment must come back with a null one, not with "stale". Pass a
// status pointer when the input may be damaged, since the returned object does not tell.
Object fromRecord(const QByteArray &bytes, QDataStream::Status *status = nullptr)
{
    Object o;
    o.comment = QStringLiteral("stale");
    QDataStream s(bytes);
    s >> o;
    if (status)
        *status = s.status();
    return o;
}

// Puts something into the fields a record carries, on three levels below the root, together with
// the awkward cases: an empty child, a default plug-in command and text outside ASCII. A field
// added to the record should get a value here too, or the round trip would pass without having
// tested it.
Object sampleTree()
{
    Command set;
    set.comment = QStringLiteral("Sets the level");
    set.argumentNames = QStringList{"level", "fade"};
    set.argumentValues = {{"__text__", "DA 71 %1"}, {"level", 254}};
    set.boundProperty = QStringLiteral("level");
    set.devicePaths = NBStringList{"ser://ttyUSB0", "file:///tmp/x"};
    TQL::PluginCommand pc;
    pc.values = {{"address", 3}, {"cmd", QStringLiteral("dapc")}};
    // The top bit is set, so an id that passes through a signed or narrower number on its way
    // would not compare equal afterwards.
    pc.pluginId = 0xdeadbeef;
    // The second entry is a default one: an empty plug-in command has to keep its place in the
    // list, which is why the round trip expects a size of 2.
    set.pluginCommands = {pc, TQL::PluginCommand()};
    set.packet = QStringLiteral("DAPC");

    Object lamp;
    lamp.comment = QStringLiteral("Lamp");
    lamp.text = QStringLiteral("free text ü");
    lamp.addProperty("level", 100).addProperty("_hidden", QStringList{"a", "b"});
    lamp.addCommand("set", set).addEvent("changed", QStringList{"level"}, Command());
    // Inserted straight into the map because addCommand() stores an entry as Input, whatever flags
    // it came with; only this way does the value 3 reach the record.
    lamp.commands.insert("raw", entry(3, "both bits"));

    Object block;
    block.pluginId = 42;
    block.addProperty("id", 7);
    block.addObject("lamp", lamp).addObject("empty", Object());

    Object root;
    root.addObject("dali1", block);
    return root;
}

}  // namespace

class tst_TQLObject : public QObject
{
    Q_OBJECT

private slots:
    // One meta-object carries every enumeration of the namespace, so
    // programs can list and name them.
    void flagsInMetaObject_data()
    {
        QTest::addColumn<QByteArray>("enumName");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("value");
        // The enumeration has to be named in each row because numbers repeat between them: 2 is
        // Output, Hidden and Error, and 16 is both AlwaysConnected and InstallFileWatcher.
        QTest::newRow("Input") << QByteArray("PacketFlags") << QByteArray("Input") << 1;
        QTest::newRow("Output") << QByteArray("PacketFlags") << QByteArray("Output") << 2;
        QTest::newRow("Gateway") << QByteArray("BlockFlags") << QByteArray("Gateway") << 4;
        QTest::newRow("Computer") << QByteArray("BlockFlags") << QByteArray("Computer") << 8;
        QTest::newRow("AlwaysConnected") << QByteArray("BlockFlags") << QByteArray("AlwaysConnected") << 16;
        QTest::newRow("All") << QByteArray("BlockFlags") << QByteArray("All") << 0xFFFF;
        QTest::newRow("Hidden") << QByteArray("PropertyFlags") << QByteArray("Hidden") << 2;
        QTest::newRow("Label") << QByteArray("PropertyFlags") << QByteArray("Label") << 9;
        QTest::newRow("InstallFileWatcher")
            << QByteArray("PropertyFlags") << QByteArray("InstallFileWatcher") << 16;
        QTest::newRow("Warning") << QByteArray("MessageClass") << QByteArray("Warning") << 1;
        QTest::newRow("Error") << QByteArray("MessageClass") << QByteArray("Error") << 2;
    }

    void flagsInMetaObject()
    {
        QFETCH(QByteArray, enumName);
        QFETCH(QByteArray, key);
        QFETCH(int, value);
        const QMetaObject &meta = TQL::staticMetaObject;
        const int index = meta.indexOfEnumerator(enumName.constData());
        // indexOfEnumerator() answers -1 for an unknown name. QVERIFY leaves the function then, so
        // enumerator() is not asked with a negative index.
        QVERIFY(index >= 0);
        // keyToValue() gives -1 for a key it does not know, a value no row expects, so a renamed
        // or dropped key fails here as well.
        QCOMPARE(meta.enumerator(index).keyToValue(key.constData()), value);
    }

    void lookups()
    {
        // command() and event() compare the whole flag value instead of testing one bit. f1 is
        // found as a command and f2 as an event, but f3, which has both bits, is found by neither,
        // and the caller gets a default Command, just as for a missing name.
        Object o = flagTree();
        QCOMPARE(o.command("f1").flags, PacketFlags(TQL::Input));
        QCOMPARE(o.event("f2").flags, PacketFlags(TQL::Output));
        for (const char *name : {"f0", "f2", "f3", "missing"})
            QCOMPARE(o.command(name).flags, PacketFlags());
        for (const char *name : {"f0", "f1", "f3", "missing"})
            QCOMPARE(o.event(name).flags, PacketFlags());

        // The same entry with flags 3 goes in through both functions. Each replaces the flags with
        // its own single bit, so "c" is visible to command() but not to event(), and "e" the other
        // way round. addEvent() also takes the argument names from its own parameter.
        Command c = entry(3, "kept");
        o.addCommand("c", c).addEvent("e", QStringList{"x", "y"}, c);
        QCOMPARE(o.command("c").flags, PacketFlags(TQL::Input));
        QCOMPARE(o.command("c").comment, QString("kept"));
        QCOMPARE(o.event("c").flags, PacketFlags());
        QCOMPARE(o.event("e").argumentNames, QStringList({"x", "y"}));
        QCOMPARE(o.command("e").flags, PacketFlags());

        QVERIFY(!o.property("none").isValid());
        // Adding a name a second time replaces the value, and the calls can be chained because
        // each returns the object.
        QCOMPARE(o.addProperty("p", 1).addProperty("p", 2).property("p"), QVariant(2));
        QVERIFY(o.object("none").children.isEmpty());
    }

    void renameObject_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("commentOfB");
        // Renaming to the same name must not lose the entry, which a plain insert under the new
        // name followed by a removal of the old one would do.
        QTest::newRow("to itself") << "a"
                                   << "a" << QStringList{"a", "b"} << "B";
        QTest::newRow("missing name") << "x"
                                      << "y" << QStringList{"a", "b"} << "B";
        // The target gives way: "a" moves onto "b", so one key is left and it carries the comment
        // "A".
        QTest::newRow("onto existing") << "a"
                                       << "b" << QStringList{"b"} << "A";
        QTest::newRow("new name") << "a"
                                  << "c" << QStringList{"b", "c"} << "B";
    }
    void renameObject()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, keys);
        QFETCH(QString, commentOfB);
        Object root, a, b;
        a.comment = "A";
        b.comment = "B";
        root.addObject("a", a).addObject("b", b);
        root.renameObject(from, to);
        // The keys come in sorted order, not in the order of insertion, so the expected lists are
        // written sorted.
        QCOMPARE(root.children.keys(), keys);
        QCOMPARE(root.object("b").comment, commentOfB);
    }

    void applyPathes_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<QStringList>("changed");
        // Zero is not a wildcard. It matches the entry that has no flags and nothing else, while a
        // nonzero flag matches each entry that contains all of its bits: 1 picks f1 and f3 because
        // 3 & 1 is 1, and 3 picks f3 alone because 1 & 3 and 2 & 3 are not 3.
        QTest::newRow("0") << 0 << QStringList{"f0"};
        QTest::newRow("Input") << 1 << QStringList{"f1", "f3"};
        QTest::newRow("Output") << 2 << QStringList{"f2", "f3"};
        QTest::newRow("both") << 3 << QStringList{"f3"};
    }
    void applyPathes()
    {
        QFETCH(int, flag);
        QFETCH(QStringList, changed);
        Object o = flagTree();
        const QString path = QStringLiteral("ser://ttyUSB0");
        o.applyPathes(NBStringList{path}, PacketFlags(flag));
        // Paths are stored in normalized form, so the expectation goes through the same
        // normalizing function instead of repeating the text that was passed in.
        const NBStringList expected{NBIODevice::normalizeFullPath(path)};
        // Both levels are walked, so an operation that stops at the root fails on the child.
        for (const Object *level : {&o, &o.children["child"]}) {
            for (auto it = level->commands.begin(); it != level->commands.end(); ++it)
                QCOMPARE(it->devicePaths, changed.contains(it.key()) ? expected : NBStringList());
        }
    }
    // The choice of entries follows the same rule as for applyPathes(), so the same rows serve
    // here. Qt Test pairs a data function with its test by name, hence the forwarding function.
    void applyPluginCommands_data() { applyPathes_data(); }
    void applyPluginCommands()
    {
        QFETCH(int, flag);
        QFETCH(QStringList, changed);
        Object o = flagTree();
        TQL::PluginCommand pc;
        pc.pluginId = 5;
        o.applyPluginCommands({pc}, PacketFlags(flag));
        for (const Object *level : {&o, &o.children["child"]}) {
            // Entries whose flags do not match must be left without a plug-in command, so the size
            // is checked for the untouched ones too.
            for (auto it = level->commands.begin(); it != level->commands.end(); ++it)
                QCOMPARE(it->pluginCommands.size(), changed.contains(it.key()) ? 1 : 0);
        }
    }

    void swapIOFlags()
    {
        Object o = flagTree();
        // 5 is binary 101: Input plus a bit that has nothing to do with direction.
        o.commands.insert("f5", entry(5));
        o.swapIOFlags();
        // The two low bits change places and higher bits stay: 5 (101) becomes 6 (110), while 0
        // and 3 look the same after the swap.
        const QMap<QString, int> expected{{"f0", 0}, {"f1", 2}, {"f2", 1}, {"f3", 3}, {"f5", 6}};
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(int(o.commands[it.key()].flags), it.value());
        QCOMPARE(int(o.children["child"].commands["f1"].flags), 2);
    }

    void applyLinks()
    {
        Object o = flagTree();
        TQRuntime *runtime = TQRuntime::instance();
        // There is no plug-in at this address. The test compares the pointer and never follows it,
        // so applyBlockPlugin() may store it but must not look behind it.
        auto *plugin = reinterpret_cast<TQPluginBase *>(0x1234);
        o.applyRuntime(runtime);
        o.applyBlockPlugin(plugin);
        // The links reach entries of the child whatever their flags; f0 has none set and f3 has
        // both.
        QCOMPARE(o.children["child"].commands["f0"].runtime, runtime);
        QCOMPARE(o.children["child"].commands["f3"].blockPlugin, plugin);
    }

    void userArguments()
    {
        Command c;
        c.argumentNames = QStringList{"a", "b"};
        // Values are matched to names by position: 1 goes to "a", 2 to "b", and the 3 has no name
        // and is dropped.
        c.applyUserArguments({1, 2, 3});
        QCOMPARE(c.argumentValues, (QVariantMap{{"a", 1}, {"b", 2}}));
        Command d;
        d.argumentNames = QStringList{"a", "b"};
        // With too few values the remaining names get no entry in the map at all, rather than an
        // entry holding an invalid value.
        d.applyUserArguments({1});
        QCOMPARE(d.argumentValues, (QVariantMap{{"a", 1}}));
        // Going back, there is one place for each name, in the order of the names. "b" was never
        // given, so its place holds an invalid QVariant and the positions stay right.
        const QVector<QVariant> values = d.obtainUserArguments();
        QCOMPARE(values.size(), 2);
        QCOMPARE(values.at(0), QVariant(1));
        QVERIFY(!values.at(1).isValid());
    }

    void invoke()
    {
        TQRuntime *runtime = TQRuntime::instance();
        Command c;
        // The names are deliberately not in alphabetical order. A map would deliver "a" before
        // "b", so the check on the order of the arguments below would notice if they were taken
        // from the map.
        c.argumentNames = QStringList{"b", "a"};
        // Copied before the runtime is set, so this one has no runtime to call.
        Command early = c;
        c.runtime = runtime;

        QVariantList seen;
        Command *sender = nullptr;
        // The lambda holds references to local variables, while the runtime is shared with other
        // tests, hence the disconnect at the end. Connected without a context object, it is called
        // directly, so the answer is in *result before invoke() returns.
        QMetaObject::Connection connection =
            connect(runtime, &TQRuntime::invokeCommand,
                    [&](TQL::Command *command, QVariantList arguments, QVariant *result) {
                        sender = command;
                        seen = arguments;
                        *result = QStringLiteral("answer");
                    });
        // Without a runtime, invoke() returns an invalid QVariant and no signal is sent.
        QCOMPARE(early.invoke({{"a", 1}}), QVariant());
        QVERIFY(!sender);
        // Arguments are given by name and delivered by position. With the names b, a the receiver
        // gets an invalid value and then 1; "x" is no argument of the command and is left out.
        QCOMPARE(c.invoke({{"a", 1}, {"x", 9}}), QVariant("answer"));
        // The receiver gets the address of the command that was invoked, not of a copy.
        QCOMPARE(sender, &c);
        QCOMPARE(seen.size(), 2);
        QVERIFY(!seen.at(0).isValid());
        QCOMPARE(seen.at(1), QVariant(1));
        disconnect(connection);
    }

    void bindProperty()
    {
        Object o = flagTree();
        o.bindProperty("level", "f1");
        // A name without an entry is ignored. Reaching it with operator[] inside bindProperty()
        // would create an empty command, which the last check would find.
        o.bindProperty("other", "missing");
        QCOMPARE(o.commands["f1"].boundProperty, QString("level"));
        QVERIFY(!o.commands.contains("missing"));
    }

    void copiesKeepLinks()
    {
        Object o = flagTree();
        o.id = 3;
        o.name = "n";
        o.parentPath = QStringList{"p"};
        // This points into the source's own map. It holds as long as that entry exists, so whoever
        // uses the links of a copy depends on the source staying alive.
        Command *bound = &o.commands["f1"];
        o.boundCommands.insert("level", bound);
        const Object copy = o;
        // Copying carries id, name and parent path along. A record does not carry id and name, as
        // recordRoundTrip() checks, so copying and streaming are not interchangeable.
        QCOMPARE(copy.id, 3u);
        QCOMPARE(copy.name, QString("n"));
        QCOMPARE(copy.parentPath, QStringList{"p"});
        // Still the source's entry (the copy shares the source's links).
        QCOMPARE(copy.boundCommands.value("level"), bound);
    }

    void commandTravelsInVariant()
    {
        QCOMPARE(QMetaType::type("TQL::Command"), qMetaTypeId<TQL::Command>());
        // The pointer type is looked up by its name alone, so it passes only if code that has
        // already run registered it under that name.
        QVERIFY(QMetaType::type("TQL::Command*") != QMetaType::UnknownType);
        const QVariant v = QVariant::fromValue(entry(1, "c"));
        QCOMPARE(v.value<TQL::Command>().comment, QString("c"));
    }

    void recordRoundTrip()
    {
        Object tree = sampleTree();
        // Ids, names and the runtime link belong to the running program and not to the record.
        // They get values here so that the checks below can see them come back as 0, empty and
        // null.
        tree.id = 9;
        tree.name = "root";
        tree.children["dali1"].commands.insert("x", entry(1));
        tree.children["dali1"].commands["x"].runtime = TQRuntime::instance();
        tree.children["dali1"].commands["x"].id = 4;

        const QByteArray bytes = record(tree);
        QDataStream::Status status;
        const Object read = fromRecord(bytes, &status);
        QCOMPARE(status, QDataStream::Ok);
        // Writing the read object again also compares whatever is not looked at by hand below.
        QCOMPARE(record(read), bytes);

        QCOMPARE(read.id, 0u);
        QVERIFY(read.name.isEmpty());
        // Null and not merely empty: the record keeps the difference, and the reader has replaced
        // the "stale" that fromRecord() put there.
        QVERIFY(read.comment.isNull());
        const Object block = read.object("dali1");
        QCOMPARE(block.pluginId, 42u);
        QCOMPARE(block.children.keys(), QStringList({"empty", "lamp"}));
        QCOMPARE(block.commands["x"].runtime, nullptr);
        QCOMPARE(block.commands["x"].id, 0u);
        const Object lamp = block.object("lamp");
        QCOMPARE(lamp.text, QString("free text ü"));
        QCOMPARE(lamp.property("_hidden"), QVariant(QStringList{"a", "b"}));
        const Command set = lamp.command("set");
        QCOMPARE(set.comment, QString("Sets the level"));
        QCOMPARE(set.argumentNames, QStringList({"level", "fade"}));
        QCOMPARE(set.argumentValues.value("__text__"), QVariant("DA 71 %1"));
        QCOMPARE(set.boundProperty, QString("level"));
        QCOMPARE(set.devicePaths, (NBStringList{"ser://ttyUSB0", "file:///tmp/x"}));
        QCOMPARE(set.pluginCommands.size(), 2);
        QCOMPARE(set.pluginCommands.at(0).pluginId, 0xdeadbeefu);
        QCOMPARE(set.pluginCommands.at(0).values.value("cmd"), QVariant("dapc"));
        QCOMPARE(set.packet, QString("DAPC"));
        // Read from the map because command("raw") does not find an entry that has both bits set.
        QCOMPARE(int(lamp.commands["raw"].flags), 3);
        QCOMPARE(lamp.event("changed").argumentNames, QStringList{"level"});
    }

    // Fixes the stored form, so a change of chunk ids, order or number formats fails here even if
    // reading and writing still agree. The length 0x25 is 37: one marker byte plus six chunks of
    // an id byte, a length byte and four bytes of payload, 1 + 6 * 6. A length of ffffffff marks a
    // null string.
    void recordBytesArePinned()
    {
        // An empty object: six chunks in id order, null strings and empty
        // maps, inside one big-endian length-prefixed byte array.
        QCOMPARE(record(Object()).toHex(), QByteArray("00000025"
                                                      "82"
                                                      "0104ffffffff"
                                                      "0204ffffffff"
                                                      "030400000000"
                                                      "040400000000"
                                                      "050400000000"
                                                      "060400000000"));

        // Tables are written from the last key to the first.
        Object o;
        o.commands.insert("a", entry(1));
        o.commands.insert("b", entry(2));
        ChunkStream cs;
        // The first four bytes are the length of the byte array; the chunk stream itself begins at
        // the marker behind them.
        cs.setSource(record(o).mid(4));
        QByteArray commands;
        for (const ChunkStream::Chunk &c : cs.chunks())
            if (c.id == 5)
                commands = c.payload;
        QDataStream s(commands);
        quint32 count = 0;
        QString first;
        // The table starts with the number of entries, followed by a key and its command for each.
        // Reading one key is enough to see the direction.
        s >> count >> first;
        QCOMPARE(count, 2u);
        QCOMPARE(first, QString("b"));
    }

    void unknownChunkIgnored()
    {
        ChunkStream cs;
        // The unknown id 9 stands between two known ones. The reader has to step over exactly its
        // payload, or the plug-in id in chunk 6 would not come out as 7.
        cs.add(1, QStringLiteral("c")).add(9, QStringLiteral("future")).add(6, quint32(7));
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << cs;
        QDataStream::Status status;
        const Object o = fromRecord(bytes, &status);
        QCOMPARE(status, QDataStream::Ok);
        QCOMPARE(o.comment, QString("c"));
        QCOMPARE(o.pluginId, 7u);
        QVERIFY(o.text.isEmpty());
    }

    void damagedRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = record(sampleTree());
        QTest::newRow("empty input") << QByteArray();
        QTest::newRow("short length") << good.left(2);
        QTest::newRow("truncated") << good.left(good.size() / 2);
        // The length of 2 is right here; it is the first byte, 81 instead of 82, that has to be
        // refused.
        QTest::newRow("wrong marker") << QByteArray::fromHex("0000000281ff");
        // The outer length is right as well. Inside, chunk 1 announces a payload and nothing
        // follows.
        QTest::newRow("chunk length past the end") << QByteArray::fromHex("000000038201ff");
        auto withChunk = [](quint32 id, const QByteArray &payload) {
            ChunkStream cs;
            // addRaw() takes the payload as it is, so the framing around it is valid and the
            // damage lies purely inside the chunk. The reader has to look at the payload to
            // notice.
            cs.addRaw(id, payload);
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << cs;
            return bytes;
        };
        QTest::newRow("child count beyond data") << withChunk(4, QByteArray::fromHex("ffffffff"));
        QTest::newRow("command count beyond data") << withChunk(5, QByteArray::fromHex("00000002"));
        QTest::newRow("forged property count") << withChunk(3, QByteArray::fromHex("7ffffff0"));
        // The plug-in id is a 32-bit number, and two bytes are not enough for it.
        QTest::newRow("short plug-in id") << withChunk(6, QByteArray::fromHex("0102"));
        // A command whose plug-in command list claims more than it holds.
        ChunkStream command;
        command.addRaw(3, QByteArray::fromHex("7fffffff"));
        QByteArray table;
        {
            QDataStream s(&table, QIODevice::WriteOnly);
            // A table with one entry, "c". The damage sits in a chunk of a command in a table in a
            // chunk, so the error has to be passed up through each of these layers to the outer
            // stream.
            s << quint32(1) << QStringLiteral("c") << command;
        }
        QTest::newRow("damaged plug-in commands") << withChunk(5, table);

        // Nesting far deeper than any tree: must not exhaust the stack.
        QByteArray nested = record(Object());
        for (int i = 0; i < 2000; ++i) {
            QByteArray children;
            QDataStream s(&children, QIODevice::WriteOnly);
            s << quint32(1) << QStringLiteral("c");
            // nested is already a complete record with its length in front. Writing it with <<
            // would add a second length, and the reader would fail at the first level instead of
            // going deep.
            s.writeRawData(nested.constData(), nested.size());
            nested = withChunk(4, children);
        }
        QTest::newRow("deep nesting") << nested;
    }
    void damagedRecords()
    {
        QFETCH(QByteArray, bytes);
        QDataStream::Status status;
        fromRecord(bytes, &status);
        // What was read before the damage is not checked; a caller has to rely on the status.
        QVERIFY(status != QDataStream::Ok);
    }

    void commandRecordAlone()
    {
        // A command record is read on its own as well (editors, clipboards).
        ChunkStream cs;
        // Flags, comment and device paths, under the ids a command uses. The paths are written as
        // a QStringList and read into an NBStringList, so the two must share one stored form.
        cs.add(1, qint32(2)).add(2, QStringLiteral("ev")).add(4, QStringList{"ser://a"});
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << cs;
        // The target is not a fresh command. Reading has to replace the old flags and comment, and
        // also clear the name, for which the record has no value.
        Command c = entry(1, "old");
        c.name = "n";
        QDataStream in(bytes);
        in >> c;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(int(c.flags), 2);
        QCOMPARE(c.comment, QString("ev"));
        QCOMPARE(c.devicePaths, NBStringList{"ser://a"});
        QVERIFY(c.name.isEmpty());
    }
};

QTEST_MAIN(tst_TQLObject)
#include "tst_tqlobject.moc"
