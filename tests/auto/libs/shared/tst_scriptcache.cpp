/*
 * Builds small trees of objects and commands by hand, runs ScriptCache::build over them and checks
 * what the build writes into the tree and into the lookup tables of the cache. The tables hold
 * pointers into the tree that was passed in, so the tests keep that tree alive and look its
 * entries up by reference after the build. Counters carry on from one build to the next until
 * clear() resets them. Where a warning is expected, standard error is redirected to a temporary
 * file around the build and read back.
 */
#include <shared/scriptcache.h>

#include <QtTest>

#include <unistd.h>

using TQL::Command;
using TQL::Object;
using TQL::PacketFlags;

namespace {

Command entry(int flags, const QStringList &paths = QStringList())
{
    Command c;
    c.flags = PacketFlags(flags);
    c.devicePaths = paths;
    return c;
}

// a (command "c", child "a1" with command "d"), b (command "c").
Object twoBlocks()
{
    // Filled from the innermost object outwards. "b" is added before "a", so the numbers a=1,
    // a1=2, b=3 expected in numbering() show that order follows the names, not the insertion.
    Object a1;
    a1.commands.insert("d", entry(1));
    Object a;
    a.commands.insert("c", entry(1));
    a.addObject("a1", a1);
    Object b;
    b.commands.insert("c", entry(1));
    Object root;
    root.addObject("b", b).addObject("a", a);
    return root;
}

// What the platform's console stream (standard error) printed meanwhile.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        // Text still buffered belongs to the real console and has to leave before the redirection.
        // The temporary file has a descriptor to hand to dup2 only once it is open.
        fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        m_file.open();
        dup2(m_file.handle(), STDERR_FILENO);
    }
    QString take()
    {
        // Flushed while the redirection still holds, or the tail of the output would go to the
        // console. Call it once: it closes the saved descriptor. The file position stands at the
        // end of what was written, hence the seek to 0 before reading.
        fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

}  // namespace

class tst_ScriptCache : public QObject
{
    Q_OBJECT

private slots:
    void numbering()
    {
        Object root = twoBlocks();
        ScriptCache cache;
        cache.build(root, QString());

        // References, not copies: the checks below compare addresses with the pointers in the
        // cache.
        Object &a = root.children["a"];
        Object &a1 = a.children["a1"];
        Object &b = root.children["b"];
        QCOMPARE(a.id, 1u);
        QCOMPARE(a1.id, 2u);
        QCOMPARE(b.id, 3u);
        QCOMPARE(cache.objectsById.value(1), &a);
        QCOMPARE(cache.objectsById.value(2), &a1);
        QCOMPARE(cache.objectsById.value(3), &b);
        // An object's entries come before its children's.
        QCOMPARE(a.commands["c"].id, 1u);
        QCOMPARE(a1.commands["d"].id, 2u);
        QCOMPARE(b.commands["c"].id, 3u);
        QCOMPARE(cache.commandsById.value(2), &a1.commands["d"]);
        QCOMPARE(cache.lastObjectId, 3u);
        QCOMPARE(cache.lastCommandId, 3u);

        QCOMPARE(a.name, QString("a"));
        QVERIFY(a.parentPath.isEmpty());
        QCOMPARE(a1.name, QString("a1"));
        QCOMPARE(a1.parentPath, QStringList{"a"});
        QCOMPARE(a1.commands["d"].name, QString("d"));
        QCOMPARE(a1.commands["d"].objectPath, QStringList({"a", "a1"}));
        QCOMPARE(b.commands["c"].objectPath, QStringList{"b"});

        QVERIFY(!cache.commandsById.value(99));
        QVERIFY(!cache.objectsById.value(0));
    }

    void numbersContinueUntilCleared()
    {
        Object first = twoBlocks();
        Object second = twoBlocks();
        ScriptCache cache;
        cache.build(first, QString());
        // The first tree took 1 to 3, so the second starts at 4. The second argument becomes the
        // first element of each path, here "MQTT" before "a" and "a1".
        cache.build(second, QStringLiteral("MQTT"));
        QCOMPARE(second.children["a"].id, 4u);
        QCOMPARE(second.children["a"].commands["c"].id, 4u);
        QCOMPARE(second.children["a"].children["a1"].commands["d"].objectPath,
                 QStringList({"MQTT", "a", "a1"}));
        QCOMPARE(cache.objectsById.size(), 6);

        cache.clear();
        QVERIFY(cache.objectsById.isEmpty());
        QVERIFY(cache.commandsById.isEmpty());
        QVERIFY(cache.commandsByDevice.isEmpty());
        cache.build(second, QString());
        QCOMPARE(second.children["a"].id, 1u);
        QCOMPARE(cache.lastCommandId, 3u);
    }

    void devicePaths()
    {
        Object block;
        // Flags 1 and 3 are listed by device, 2 alone is not: the entry with both bits counts
        // through bit 1, and appears once.
        block.commands.insert("in", entry(1, {"ser://x", "ser://y"}));
        block.commands.insert("out", entry(2, {"ser://x"}));
        block.commands.insert("both", entry(3, {"ser://x"}));
        Object root;
        root.addObject("blk", block);
        ScriptCache cache;
        cache.build(root, QString());
        Object &b = root.children["blk"];
        // Numbering order: "both" before "in"; events are not listed.
        QCOMPARE(cache.commandsByDevice.value("ser://x"),
                 (QVector<Command *>{&b.commands["both"], &b.commands["in"]}));
        QCOMPARE(cache.commandsByDevice.value("ser://y"), QVector<Command *>{&b.commands["in"]});
        QVERIFY(cache.commandsByDevice.value("ser://z").isEmpty());
    }

    void boundProperties()
    {
        Object block;
        Command one = entry(1);
        one.argumentNames = QStringList{"v"};
        one.boundProperty = "level";
        Command two = entry(1);
        two.argumentNames = QStringList{"v", "w"};
        two.boundProperty = "mode";
        block.commands.insert("one", one);
        block.commands.insert("two", two);
        // An entry left in the map before the build has to be gone after it, so the only key
        // expected below is "level".
        block.boundCommands.insert("stale", nullptr);
        Object root;
        root.addObject("blk", block);

        ScriptCache cache;
        ConsoleCapture console;
        cache.build(root, QString());
        // Taken before the first check, so that the messages of a failing check reach the real
        // console again.
        const QString printed = console.take();

        Object &b = root.children["blk"];
        QCOMPARE(b.boundCommands.keys(), QStringList{"level"});
        QCOMPARE(b.boundCommands.value("level"), &b.commands["one"]);
        QCOMPARE(printed, QString("[ScriptCache] Warning: ignore binded property for command two\n"));
        // "two" has two arguments and loses its binding, but still gets its number after "one".
        QCOMPARE(b.commands["two"].id, 2u);  // numbering goes on
    }
};

QTEST_GUILESS_MAIN(tst_ScriptCache)
#include "tst_scriptcache.moc"
