/*
 * Checks how a server project gets from files into the one shared runtime. A small sample tree is
 * saved, read back, damaged in several ways and handed over through a small text file that names
 * the data and variable files, found in the current folder or through an environment variable.
 * Each test changes the same runtime object, and some change the working folder, so init empties
 * the runtime and cleanup returns to the old folder. The last test is separate: it turns a block's
 * pins into a connection model and parses that again.
 */
#include <common/testfiles.h>
#include <kel/blockitem.h>
#include <kel/chunkstream.h>
#include <kel/connectionedit.h>
#include <shared/blockconnectionmodel.h>
#include <shared/designerhandoff.h>
#include <shared/tqruntime.h>

#include <sys/time.h>

#include <unistd.h>

#include <QtTest>

using TQL::ServerData;

namespace {

// The expected numbers in the tests follow from this tree: root holds "dali", which holds "lamp",
// which holds the command "set". That makes two objects and one command, so a rebuilt cache ends
// at object id 2 and has command id 1. Adding an object here shifts those ids.
ServerData sampleData()
{
    TQL::Command set;
    set.flags = TQL::Output;  // server data: Output marks a command
    set.argumentNames = QStringList{"level"};
    set.devicePaths = NBStringList{"ser:///dev/ttyUSB0:9600:8:N:1"};
    TQL::Object lamp;
    lamp.commands.insert("set", set);
    TQL::Object block;
    block.pluginId = 77;
    block.addProperty("id", 3).addObject("lamp", lamp);
    ServerData data;
    data.root.addObject("dali", block);
    data.resourceDir = "/tmp/res";
    data.projectProperties.addProperty("name", QStringLiteral("Plant"));
    data.projectProperties.addProperty("key", QStringLiteral("secret"), "access key", 2);
    PropertyStorage plugin;
    plugin.addProperty("port", 1883);
    data.pluginProperties.insert(77, plugin);
    // An entry without properties, under a smaller key than 77. The tests expect it to survive
    // saving and loading, and the keys to come back as 5, 77.
    data.pluginProperties.insert(5, PropertyStorage());
    return data;
}

// The state openFromCmdFile starts from in each case.
void resetRuntime()
{
    TQRuntime *rt = TQRuntime::instance();
    rt->setServerData(ServerData());
    rt->variables.clear();
    rt->cache.clear();
}

}  // namespace

class tst_TQRuntime : public QObject
{
    Q_OBJECT

private:
    QString m_cwd;

private slots:
    void init()
    {
        m_cwd = QDir::currentPath();
        resetRuntime();
    }
    // Qt Test calls this after every test function and data row, also after a failed check, so a
    // test that returns early still leaves the working folder as it was.
    void cleanup() { QDir::setCurrent(m_cwd); }

    void oneRuntime()
    {
        TQRuntime *rt = TQRuntime::instance();
        QCOMPARE(TQRuntime::instance(), rt);
        QVERIFY(!rt->scriptEngine);
        QCOMPARE(rt->uiScale, 1.0);
        QVERIFY(!rt->testMode);
    }

    void setServerDataTakesPluginProperties()
    {
        TQRuntime *rt = TQRuntime::instance();
        // A leftover key that the new data lacks. The check for exactly 5 and 77 below shows that
        // the properties are replaced, not merged.
        rt->pluginProperties.insert(1, PropertyStorage());
        const ServerData data = sampleData();
        rt->setServerData(data);
        QCOMPARE(rt->serverData.resourceDir, QString("/tmp/res"));
        QCOMPARE(rt->serverData.projectProperties, data.projectProperties);
        QCOMPARE(rt->pluginProperties.keys(), (QList<unsigned int>{5, 77}));
        QVERIFY(rt->cache.objectsById.isEmpty());  // not renumbered
    }

    void serverDataFileRoundTrip()
    {
        QTemporaryDir dir;
        const ServerData data = sampleData();
        QVERIFY(data.save(dir.filePath("a.dat")));
        const QByteArray bytes = TestFiles::readFile(dir.filePath("a.dat"));
        // QDataStream writes big-endian by default, so a leading qint32 version of 1 appears as 00
        // 00 00 01.
        QCOMPARE(bytes.left(4), QByteArray::fromHex("00000001"));

        ServerData read;
        QVERIFY(read.load(dir.filePath("a.dat")));
        QVERIFY(read.resourceDir.isEmpty());  // not stored
        QCOMPARE(read.projectProperties, data.projectProperties);
        QCOMPARE(read.pluginProperties, data.pluginProperties);
        QCOMPARE(read.root.object("dali").pluginId, 77u);
        QCOMPARE(read.root.object("dali").object("lamp").commands["set"].devicePaths,
                 NBStringList{"ser:///dev/ttyUSB0:9600:8:N:1"});
        // Saving what was just loaded must give the same bytes, which also catches a field that is
        // written but lost on reading, even where no check above names it.
        QVERIFY(read.save(dir.filePath("b.dat")));
        QCOMPARE(TestFiles::readFile(dir.filePath("b.dat")), bytes);
    }

    void refusedServerDataFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray good;
        {
            QDataStream s(&good, QIODevice::WriteOnly);
            s << qint32(1) << sampleData();
        }
        // The first four bytes are the version, so mid(4) keeps the valid body and the version is
        // the one thing wrong in this row and the next.
        QTest::newRow("version 2") << QByteArray::fromHex("00000002") + good.mid(4);
        QTest::newRow("version 0") << QByteArray::fromHex("00000000") + good.mid(4);
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("version only") << QByteArray::fromHex("00000001");
        QTest::newRow("truncated") << good.left(good.size() - 10);
        QTest::newRow("garbage record") << QByteArray::fromHex("00000001"
                                                               "00000004"
                                                               "deadbeef");
        ChunkStream cs;
        // Eight bytes in chunk 3: ffffffff where the count is expected, then a single 00000001.
        // The data cannot hold that many entries, so the load has to fail on the count.
        cs.addRaw(3, QByteArray::fromHex("ffffffff00000001"));
        QByteArray forged = QByteArray::fromHex("00000001");
        {
            // Append makes the stream start after the four version bytes; without it writing would
            // begin at offset 0 and cover them.
            QDataStream s(&forged, QIODevice::WriteOnly | QIODevice::Append);
            s << cs;
        }
        QTest::newRow("forged plug-in count") << forged;
    }
    void refusedServerDataFiles()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QVERIFY(TestFiles::writeFile(dir.filePath("x.dat"), bytes));
        // Loading into a filled object shows that a refused file also empties what was there
        // before, so the caller is not left with a mix of old and new data.
        ServerData data = sampleData();
        QVERIFY(!data.load(dir.filePath("x.dat")));
        QVERIFY(data.root.children.isEmpty());
        QVERIFY(data.projectProperties.isEmpty());
        QVERIFY(data.pluginProperties.isEmpty());
    }

    void openFromCmdFile()
    {
        QTemporaryDir dir;
        QVERIFY(sampleData().save(dir.filePath("plant.dat")));
        TQL::ScriptVariable v;
        v.name = "t";
        // Given as text alone; the runtime is later expected to hold it in milliseconds: 1 h = 60
        // * 60 * 1000 = 3600000.
        v.storeText = "1 h";
        QVERIFY(TQL::ScriptVariable::saveToFile(dir.filePath("plant.var"), {v}));
        QVERIFY(TestFiles::writeFile(dir.filePath("_ui_config_"),
                                     QString("dat = %1\nvar = %2\n")
                                         .arg(dir.filePath("plant.dat"), dir.filePath("plant.var"))
                                         .toUtf8()));
        QDir::setCurrent(dir.path());

        TQRuntime *rt = TQRuntime::instance();
        rt->openFromCmdFile();
        QCOMPARE(rt->serverData.root.object("dali").pluginId, 77u);
        QCOMPARE(rt->pluginProperties.keys(), (QList<unsigned int>{5, 77}));
        QCOMPARE(rt->variables.size(), 1);
        QCOMPARE(rt->variables.at(0).storeMs, quint64(3600000));
        // Cache rebuilt over the runtime's own tree.
        QCOMPARE(rt->cache.lastObjectId, 2u);
        // Compares addresses, not contents: the cache must point into the runtime's tree, not into
        // a temporary copy used while loading.
        QCOMPARE(rt->cache.objectsById.value(1), &rt->serverData.root.children["dali"]);
        QCOMPARE(rt->cache.commandsById.value(1)->objectPath, QStringList({"dali", "lamp"}));
    }

    void openFromCmdFileWithoutKeys()
    {
        TQRuntime *rt = TQRuntime::instance();
        rt->setServerData(sampleData());
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        // No hand-off file at all, then one without "dat": the tree stays and
        // the cache is still rebuilt.
        rt->openFromCmdFile();
        QCOMPARE(rt->cache.lastObjectId, 2u);
        QVERIFY(TestFiles::writeFile(dir.filePath("_ui_config_"), "other = 1\n"));
        // Emptied so that the id checked after the second call can come from that call and not
        // from the first one.
        rt->cache.clear();
        rt->openFromCmdFile();
        QCOMPARE(rt->serverData.root.object("dali").pluginId, 77u);
        QCOMPARE(rt->cache.lastObjectId, 2u);
    }

    void openFromCmdFileWithForeignData()
    {
        TQRuntime *rt = TQRuntime::instance();
        rt->setServerData(sampleData());
        QTemporaryDir dir;
        QByteArray v2;
        {
            QDataStream s(&v2, QIODevice::WriteOnly);
            // The body is valid and the version alone is foreign. Unlike a hand-off without "dat",
            // a named file that is refused leaves the tree empty, and the rebuilt cache then ends
            // at id 0.
            s << qint32(2) << sampleData();
        }
        QVERIFY(TestFiles::writeFile(dir.filePath("v2.dat"), v2));
        QVERIFY(TestFiles::writeFile(dir.filePath("_ui_config_"), "dat = v2.dat\nvar = missing.var\n"));
        QDir::setCurrent(dir.path());
        rt->openFromCmdFile();
        QVERIFY(rt->serverData.root.children.isEmpty());
        QVERIFY(rt->pluginProperties.isEmpty());
        QVERIFY(rt->variables.isEmpty());
        QCOMPARE(rt->cache.lastObjectId, 0u);
    }

    // Where the hand-off is looked for and what is refused: only a small
    // plain file of this user, and through TQL_UI_CONFIG only in a folder
    // closed to other users.
    void handOffTrust_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::newRow("plain file") << "plain" << true;
        QTest::newRow("link to a hand-off") << "link" << false;
        QTest::newRow("folder of that name") << "folder" << false;
        QTest::newRow("too large") << "large" << false;
        QTest::newRow("other user's file") << "foreign" << false;
        QTest::newRow("named, private folder") << "env-private" << true;
        QTest::newRow("named, open folder") << "env-open" << false;
    }
    void handOffTrust()
    {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QTemporaryDir dir;
        QVERIFY(sampleData().save(dir.filePath("plant.dat")));
        const QByteArray handOff = "dat = plant.dat\nvar =\n";
        // Written for every kind: it is the link's target and the file the environment variable
        // names. In the other rows it lies unused beside the name being tested.
        QVERIFY(TestFiles::writeFile(dir.filePath("real"), handOff));
        const QString name = dir.filePath("_ui_config_");
        if (kind == "plain" || kind == "foreign") {
            QVERIFY(TestFiles::writeFile(name, handOff));
        } else if (kind == "link") {
            QVERIFY(QFile::link(dir.filePath("real"), name));
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("_ui_config_"));
        } else if (kind == "large") {
            // The text before the padding is a valid hand-off, so size is the one reason to refuse
            // it: 70 * 1024 = 71680 bytes are added.
            QVERIFY(TestFiles::writeFile(name, handOff + QByteArray(70 * 1024, '#')));
        }
        // Giving a file away normally needs root rights, so without them this row is skipped
        // instead of failing.
        if (kind == "foreign" && ::chown(QFile::encodeName(name).constData(), 65534, 65534) != 0)
            QSKIP("files cannot be given to another user here");
        if (kind.startsWith("env")) {
            const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
            QVERIFY(QFile::setPermissions(
                dir.path(), kind == "env-open" ? own | QFile::ReadOther | QFile::ExeOther : own));
            qputenv("TQL_UI_CONFIG", QFile::encodeName(dir.filePath("real")));
        }
        QTemporaryDir elsewhere;
        // For the environment rows the current folder holds no hand-off, so a loaded tree proves
        // that the variable was followed and that "plant.dat" was looked up beside the hand-off.
        QDir::setCurrent(kind.startsWith("env") ? elsewhere.path() : dir.path());

        TQRuntime *rt = TQRuntime::instance();
        rt->setServerData(ServerData());
        rt->openFromCmdFile();
        // Unset before the check, because a failing QCOMPARE returns at once and would leave the
        // variable set for later rows and tests.
        qunsetenv("TQL_UI_CONFIG");
        QCOMPARE(rt->serverData.root.children.contains("dali"), read);
    }

    // The server project designer's private hand-off, read back as the
    // Designer plug-in reads it: from another folder, through the
    // environment; names relative to the project become absolute. Folders
    // of earlier hand-offs go once stale, nothing else in the folder does.
    void privateHandOff()
    {
        QTemporaryDir runtime;
        QVERIFY(
            QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
        // Each name tests one condition: the first has the prefix and is old, the second has the
        // prefix but is fresh, the third is old but lacks the prefix. Only the first may be
        // removed.
        for (const char *name : {"tql-designer-old", "tql-designer-new", "other-old"}) {
            QVERIFY(QDir(runtime.path()).mkdir(name));
            const bool old = QByteArray(name).endsWith("old");
            // utimes takes the access time first and the modification time second. The access time
            // is the epoch for all three, so the folders differ in modification time alone.
            const timeval times[2] = {{0, 0},
                                      {(old ? hourAgo : QDateTime::currentDateTime()).toSecsSinceEpoch(), 0}};
            QVERIFY(::utimes(QFile::encodeName(runtime.filePath(name)).constData(), times) == 0);
        }
        QTemporaryDir project;
        QVERIFY(sampleData().save(project.filePath("plant.dat")));
        const QString path = DesignerHandOff::writePrivate(project.path(), "plant.dat", QString());
        qputenv("XDG_RUNTIME_DIR", savedRuntime);

        QVERIFY(path.startsWith(runtime.path() + "/tql-designer-"));
        const QFileInfo folder(QFileInfo(path).absolutePath());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(folder.ownerId(), uint(::geteuid()));
        QCOMPARE(int(folder.permissions() & others), 0);
        // The relative data name is joined to the project folder, while the empty variable name
        // stays empty instead of turning into the folder's own path.
        QCOMPARE(TestFiles::readFile(path),
                 ("dat = " + project.filePath("plant.dat") + "\nvar = \n").toUtf8());
        QVERIFY(!QFileInfo::exists(runtime.filePath("tql-designer-old")));
        QVERIFY(QFileInfo::exists(runtime.filePath("tql-designer-new")));
        QVERIFY(QFileInfo::exists(runtime.filePath("other-old")));

        QTemporaryDir elsewhere;
        // Nothing in this folder can be picked up, so "dali" can only arrive through the
        // environment variable.
        QDir::setCurrent(elsewhere.path());
        TQRuntime *rt = TQRuntime::instance();
        rt->setServerData(ServerData());
        qputenv(DesignerHandOff::EnvironmentVariable, QFile::encodeName(path));
        rt->openFromCmdFile();
        qunsetenv(DesignerHandOff::EnvironmentVariable);
        QVERIFY(rt->serverData.root.children.contains("dali"));
    }

    void blockConnectionModel()
    {
        ConnectionEdit parsed;
        BlockItem empty;
        QVERIFY(parsed.setModel(TQL::blockConnectionModel(&empty).toUtf8()));
        QCOMPARE(parsed.name(), QString("conn"));
        QVERIFY(parsed.devices().isEmpty());

        BlockItem block;
        // Of the three pins one is expected back: "none" has no device property and "bad" has an
        // address with an unknown scheme. The check sees the result after both building and
        // parsing.
        block.addPin(Qt::AlignLeft, 0, "485")
            ->addProperty("device", QStringLiteral("ser:///dev/ttyUSB0:9600:8:N:1"));
        block.addPin(Qt::AlignLeft, 0, "none");
        block.addPin(Qt::AlignLeft, 0, "bad")->addProperty("device", QStringLiteral("nosuch://x"));
        QVERIFY(parsed.setModel(TQL::blockConnectionModel(&block).toUtf8()));
        QCOMPARE(parsed.devices().size(), 1);
        QCOMPARE(parsed.devices().at(0).name, QString("485"));
        QCOMPARE(parsed.devices().at(0).fullPath, QString("ser:///dev/ttyUSB0:9600:8:N:1"));
    }
};

QTEST_MAIN(tst_TQRuntime)
#include "tst_tqruntime.moc"
