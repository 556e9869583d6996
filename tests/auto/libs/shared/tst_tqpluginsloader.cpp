/*
 * Runs TQPluginsLoader, and NBPluginLoader beneath it, against real libraries in the TQ_Plugins
 * folder next to the test program. Built-in plug-ins are registered during static initialisation
 * and shared by the loaders of the process, while the slots make loaders of their own. A loader
 * registers plug-ins under a key of name and kind, refuses a second one with the same key, and on
 * unload deletes the library plug-ins but leaves their code mapped. Many outcomes show only in the
 * log, so MessageCapture collects its lines. Mapped code and the built-ins carry over from slot to
 * slot.
 */
#include <common/messagecapture.h>
#include <neb/nbpluginloader.h>
#include <shared/tqpluginfactory.h>
#include <shared/tqpluginsloader.h>
#include <shared/tqruntime.h>

#include <QtTest>

#include <dlfcn.h>

using PluginInfo = TQPluginsLoader::PluginInfo;

namespace {

// One deletion is expected from start-up, that of the refused second packet. The impostor in
// builtinKeepsItsKey adds another when it goes out of scope, so the slots that compare this with 1
// have to run before that one; QtTest runs slots in the order they are declared.
int builtinPacketsDeleted = 0;

class BuiltinPacket : public TQPluginBasePacket
{
public:
    ~BuiltinPacket() override { ++builtinPacketsDeleted; }
    QString name() const override { return QStringLiteral("Builtin"); }
};

// Shares its name with a library plug-in of another kind.
class BuiltinBlock : public TQPluginBaseBlock
{
public:
    QString name() const override { return QStringLiteral("TestExtra"); }
};

// Registered during static initialisation, as programs register theirs; the
// second packet stands for a registration compiled in twice.
const bool builtinsRegistered = [] {
    // Four calls leave two entries: null adds nothing, and the second packet finds the key
    // "Builtin3" taken and is deleted on the spot.
    TQPluginsLoader::addBuiltinPlugin(nullptr);
    TQPluginsLoader::addBuiltinPlugin(new BuiltinPacket);
    TQPluginsLoader::addBuiltinPlugin(new BuiltinPacket);
    TQPluginsLoader::addBuiltinPlugin(new BuiltinBlock);
    return true;
}();

const QString ValidFile = QStringLiteral("libtst_plugin_valid.so");
const QString DuplicateFile = QStringLiteral("libtst_plugin_duplicate.so");
const QString NoListFile = QStringLiteral("libtst_plugin_nolist.so");

// A function and not a constant like the names above, because applicationDirPath() needs the
// application object, which does not exist yet during static initialisation.
QString pluginsDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/TQ_Plugins");
}

// (name, kind, file) of every registered entry, in key order.
QStringList describe(const QList<PluginInfo> &list)
{
    // An entry reads like "TestExtra/1/-": name, kind number, and the file, which is "-" for a
    // built-in.
    QStringList out;
    for (const PluginInfo &info : list)
        out.append(QStringLiteral("%1/%2/%3").arg(info.plugin->name()).arg(info.type).arg(info.file));
    return out;
}

// Where two blanks stand together, one belongs to the literal and one comes from the stream. The
// type is a plain C string, which the stream does not quote, so for a block the text reads " Block
// " between quotes that are part of the literals.
QString duplicateLine(const QString &name, const char *type, const QString &file)
{
    // The pieces of the message joined by the debug stream's blanks, the
    // plug-in's and the file's texts quoted.
    return QStringLiteral("[TQPluginsLoader::loadPlugin] Plugin with name  \"%1\"  and type \" %2 "
                          "\" already loaded!  \"%3\"  ignored")
        .arg(name, QLatin1String(type), file);
}

// RTLD_NOLOAD makes dlopen return a handle only if the library is already in the process, so
// asking does not load it. A handle obtained this way still counts as a reference and is given
// back with dlclose; otherwise the check itself would keep the library mapped.
bool libraryMapped(const QString &file)
{
    void *handle = dlopen(QFile::encodeName(pluginsDir() + '/' + file).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

}  // namespace

class tst_TQPluginsLoader : public QObject
{
    Q_OBJECT

private slots:

    void builtinsRegisterOnce()
    {
        QVERIFY(builtinsRegistered);
        const QList<PluginInfo> &builtins = TQPluginsLoader::builtinPlugins();
        QCOMPARE(builtins.size(), 2);
        QCOMPARE(builtinPacketsDeleted, 1);
        QCOMPARE(builtins.at(0).file, QString("-"));
        QCOMPARE(builtins.at(0).type, int(TQPluginBase::Packet));
        // The runtime is set at registration, before any loader has run.
        QCOMPARE(builtins.at(0).plugin->runtime, TQRuntime::instance());

        // A loader sees the built-ins only once it loads.
        TQPluginsLoader loader;
        QVERIFY(loader.loadedPlugins().isEmpty());
    }

    void loadRegistersValidPlugins()
    {
        QTemporaryDir elsewhere;
        const QString cwd = QDir::currentPath();
        // The whole load runs from a foreign working directory. The old one is put back after the
        // check that the loader did not change it, since the directory belongs to the process and
        // later slots would inherit it.
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        // A TQ_Plugins folder in the working directory is not searched.
        QVERIFY(QDir(elsewhere.path()).mkdir("TQ_Plugins"));
        // The copy is a loadable library, so it would leave traces in the log if the loader looked
        // here.
        QVERIFY(QFile::copy(pluginsDir() + '/' + DuplicateFile,
                            elsewhere.path() + "/TQ_Plugins/libcwd_plugin.so"));

        TQPluginsLoader loader;
        // Declared outside the block because the capture ends with it; the results are checked
        // afterwards.
        bool loaded;
        QStringList lines;
        {
            MessageCapture log(MessageCapture::Quiet);
            loaded = loader.loadPlugins();
            lines = log.lines();
        }
        QVERIFY(loaded);
        QCOMPARE(QDir::currentPath(), elsewhere.path());
        QDir::setCurrent(cwd);

        // Which X wins depends on the directory listing; the other is
        // refused with the line naming its file, and deleted at once.
        const PluginInfo x = loader.getPlugin("X", TQPluginBase::Block);
        QVERIFY(x.file == ValidFile || x.file == DuplicateFile);
        const QString loser = x.file == ValidFile ? DuplicateFile : ValidFile;
        // The two libraries give their X different versions, 1.0 and 2.0, so the version proves
        // that the object and the recorded file belong together.
        QCOMPARE(x.plugin->version(), QString(x.file == ValidFile ? "1.0" : "2.0"));
        QCOMPARE(lines.count(duplicateLine("X", "Block", loser)), 1);
        QVERIFY(lines.contains(x.file == ValidFile ? "test plugin deleted: X duplicate"
                                                   : "test plugin deleted: X"));

        // TestExtra appears twice because its kinds differ: the keys "TestExtra1" and "TestExtra6"
        // do not clash. X appears once, as both libraries offer it as a block.
        QCOMPARE(describe(loader.loadedPlugins()),
                 QStringList({"Builtin/3/-", "TestExtra/1/-", "TestExtra/6/" + ValidFile,
                              "TestPacket/3/" + ValidFile, "X/1/" + x.file}));

        // Exactly one line for the library without getPluginList; nothing
        // for the text files.
        QStringList noList;
        for (const QString &line : lines)
            if (line.startsWith("[TQPluginsLoader::loadPlugin] Can`t resolve \"getPluginList()\" "
                                "function in plugin"))
                noList.append(line);
        QCOMPARE(noList.size(), 1);
        QVERIFY(noList.at(0).contains("/TQ_Plugins/" + NoListFile + "\""));
        QVERIFY(noList.at(0).endsWith("\" ! Maybe you forgot \"TQL_PLUGIN\" macro?"));
        for (const QString &line : lines)
            QVERIFY2(!line.contains("readme.txt") && !line.contains("libbroken.so")
                         && !line.contains("libcwd_plugin"),
                     qPrintable(line));

        for (const QString &line :
             {QString("[TQPluginsLoader::loadPlugins] \"-\" : loaded \"Builtin\" ( Packet )"),
              QString("[TQPluginsLoader::loadPlugins] \"-\" : loaded \"TestExtra\" ( Block )"),
              QString("[TQPluginsLoader::loadPlugins] \"%1\" : loaded \"TestPacket\" ( Packet )")
                  .arg(ValidFile),
              QString("[TQPluginsLoader::loadPlugins] \"%1\" : loaded \"TestExtra\" ( Extra )")
                  .arg(ValidFile)})
            QVERIFY2(lines.contains(line), qPrintable(line));

        // Lookups.
        const PluginInfo packet = loader.getPlugin("TestPacket", TQPluginBase::Packet);
        // The 5 and the 7 come from the library's plug-in; the base class would answer -1 for the
        // size. The cast below is valid because the entry was looked up by the Packet kind.
        QCOMPARE(packet.flags, 5);
        QCOMPARE(static_cast<TQPluginBasePacket *>(packet.plugin)->receiveSize(), 7);
        QCOMPARE(packet.plugin->runtime, TQRuntime::instance());
        QCOMPARE(loader.getPlugin(packet.plugin->id()).plugin, packet.plugin);
        QCOMPARE(describe(loader.getPlugins(TQPluginBase::Block)),
                 QStringList({"TestExtra/1/-", "X/1/" + x.file}));
        QVERIFY(loader.getPlugins(TQPluginBase::Script).isEmpty());
        // A miss gives an entry with an empty file, a null plugin and type 0, so callers have to
        // test the plugin pointer before using it.
        const PluginInfo none = loader.getPlugin("TestPacket", TQPluginBase::Block);
        QVERIFY(none.file.isEmpty());
        QVERIFY(!none.plugin);
        QCOMPARE(none.type, 0);
        QVERIFY(!loader.getPlugin(12345u).plugin);
    }

    void unloadDeletesPluginsKeepsCode()
    {
        TQPluginsLoader loader;
        QSignalSpy aboutUnload(&loader, &TQPluginsLoader::aboutUnload);
        QVERIFY(loader.loadPlugins());
        // Drops whatever loadPlugins() emitted, so that the count below belongs to unloadPlugins()
        // alone.
        aboutUnload.clear();
        QVERIFY(libraryMapped(ValidFile));
        // Kept across the unload on purpose: a built-in may still be used afterwards, whereas the
        // packet pointer below is dead by then.
        TQPluginBase *builtin = loader.getPlugin("Builtin", TQPluginBase::Packet).plugin;
        // A text made from a literal of the library, and a timer whose slot
        // object is the library's code (its init() starts it).
        TQPluginBase *packet = loader.getPlugin("TestPacket", TQPluginBase::Packet).plugin;
        const QString name = packet->name();
        // The plug-in's timer reports by changing the application's object name. The spy is
        // attached before init() starts the timer, so the change cannot be missed.
        QSignalSpy spoken(qApp, &QObject::objectNameChanged);
        packet->init();

        QStringList lines;
        {
            MessageCapture log(MessageCapture::Quiet);
            loader.unloadPlugins();
            lines = log.lines();
        }
        QCOMPARE(aboutUnload.count(), 1);
        // The unload line comes first, ahead of the lines the plug-ins write as they are deleted.
        QCOMPARE(lines.value(0), QString("[TQPluginsLoader::unloadPlugins]"));
        QVERIFY(loader.loadedPlugins().isEmpty());
        QVERIFY(!loader.getPlugin("X", TQPluginBase::Block).plugin);
        for (const char *name : {"TestPacket", "TestExtra"})
            QVERIFY(lines.contains(QString("test plugin deleted: %1").arg(name)));

        // The code stays: a text and a pending timer the plug-in gave out
        // outlive it and its unload, and nothing of the library is torn
        // down before the process ends.
        QVERIFY(!lines.contains("test library closed: valid"));
        QVERIFY(libraryMapped(ValidFile));
        QCOMPARE(name, QString("TestPacket"));
        // Runs the event loop for up to five seconds. The timer fires here, after its plug-in has
        // been deleted, and would run unmapped code if the library had been closed.
        QVERIFY(spoken.wait(5000));
        QCOMPARE(spoken.takeFirst().value(0).toString(), QString("tick from TestPacket"));
        // Built-in plug-ins are not the loader's to delete.
        QCOMPARE(builtin->name(), QString("Builtin"));
        QCOMPARE(builtinPacketsDeleted, 1);

        // Nothing beyond the built-ins registered: no unload line.
        {
            MessageCapture log(MessageCapture::Quiet);
            loader.unloadPlugins();
            lines = log.lines();
        }
        QVERIFY(!lines.contains("[TQPluginsLoader::unloadPlugins]"));
    }

    void reloadGivesTheSameKeys()
    {
        TQPluginsLoader loader;
        QSignalSpy aboutUnload(&loader, &TQPluginsLoader::aboutUnload);
        QVERIFY(loader.loadPlugins());
        QStringList first;
        // Keys are compared and not pointers, since a reload creates new library plug-ins. The
        // file is left out too, because either library may win X.
        for (const PluginInfo &info : loader.loadedPlugins())
            first.append(TQPluginBase::makeKey(info.plugin->name(), info.type));
        aboutUnload.clear();
        // Loading again without an unload in between makes the loader unload first, which the
        // single signal shows.
        QVERIFY(loader.loadPlugins());
        QCOMPARE(aboutUnload.count(), 1);
        QStringList second;
        for (const PluginInfo &info : loader.loadedPlugins())
            second.append(TQPluginBase::makeKey(info.plugin->name(), info.type));
        QCOMPARE(second, first);
    }

    // A reload sees the files as they are then: an unchanged file gives the
    // library mapped already, a new file is loaded, and a file replaced at
    // the same path (as an install or a build writes it) brings its new
    // code, though the old code stays mapped.
    void reloadFindsNewAndReplacedFiles()
    {
        // Works on copies in a folder of its own, so that files can be replaced without touching
        // the libraries the other slots load.
        QTemporaryDir dir;
        const QString first = dir.filePath("libfirst.so");
        const QString second = dir.filePath("libsecond.so");
        QVERIFY(QFile::copy(pluginsDir() + '/' + ValidFile, first));
        MessageCapture log(MessageCapture::Quiet);
        TQPluginsLoader loader;
        QVERIFY(loader.loadPlugin(first));
        QCOMPARE(loader.getPlugin("X", TQPluginBase::Block).plugin->version(), QString("1.0"));
        NBPluginLoader library(first);
        // The symbol's address tells the mappings apart: the same address means the same mapped
        // library, a different one means that a new copy was mapped. This loader also keeps access
        // to the first copy for the check at the end.
        void *collection = library.resolve("collection");
        QVERIFY(collection);

        // Unchanged, and a new file beside it.
        loader.unloadPlugins();
        QVERIFY(QFile::copy(pluginsDir() + '/' + DuplicateFile, second));
        // Loaded ahead of the second file, so X has to come from libfirst.so and the other X is
        // refused.
        QVERIFY(loader.loadPlugin(first));
        QVERIFY(loader.loadPlugin(second));
        QCOMPARE(loader.getPlugin("X", TQPluginBase::Block).file, QString("libfirst.so"));
        QCOMPARE(loader.getPlugin("TestPacket", TQPluginBase::Packet).file, QString("libfirst.so"));
        QCOMPARE(NBPluginLoader(first).resolve("collection"), collection);

        // Replaced twice: each time the new file's plug-ins.
        for (const QString &source : {DuplicateFile, ValidFile}) {
            // Frees the keys first. With the old X still registered, the one from the new file
            // would be refused as a duplicate.
            loader.unloadPlugins();
            // QFile::copy does not overwrite, so the old file has to go first. Removing it also
            // leaves the data behind the existing mapping untouched, where writing into the same
            // file would change it.
            QVERIFY(QFile::remove(first));
            QVERIFY(QFile::copy(pluginsDir() + '/' + source, first));
            QVERIFY(loader.loadPlugin(first));
            const PluginInfo x = loader.getPlugin("X", TQPluginBase::Block);
            QCOMPARE(x.file, QString("libfirst.so"));
            QCOMPARE(x.plugin->version(), QString(source == ValidFile ? "1.0" : "2.0"));
            // Only the valid library has a TestPacket, so its absence after the first replacement
            // shows that nothing of the old file was registered again.
            QCOMPARE(bool(loader.getPlugin("TestPacket", TQPluginBase::Packet).plugin), source == ValidFile);
            NBPluginLoader reopened(first);
            QVERIFY(reopened.isLoaded());
            // The path reported is the one that was asked for, even though another library was
            // mapped from that path earlier.
            QCOMPARE(QString(reopened.libPath()), QFileInfo(first).absoluteFilePath());
            // Holds in the second round as well, when the file has the same contents as at the
            // start: the code mapped first is not taken up again.
            QVERIFY(reopened.resolve("collection") != collection);
        }
        // The first library's code is still there for what it gave out.
        QCOMPARE(library.resolve("collection"), collection);
        loader.unloadPlugins();
    }

    // Here the order is fixed by the two calls, so the winner is certain, unlike in a folder scan.
    // The second call still returns true although its X is refused: success refers to the library,
    // not to each of its plug-ins.
    void firstLibraryKeepsTheName()
    {
        TQPluginsLoader loader;
        MessageCapture log(MessageCapture::Quiet);
        QVERIFY(loader.loadPlugin(pluginsDir() + '/' + ValidFile));
        QVERIFY(loader.loadPlugin(pluginsDir() + '/' + DuplicateFile));
        QCOMPARE(loader.getPlugin("X", TQPluginBase::Block).file, ValidFile);
        QCOMPARE(log.lines().count(duplicateLine("X", "Block", DuplicateFile)), 1);
        QVERIFY(log.lines().contains("test plugin deleted: X duplicate"));
    }

    void builtinKeepsItsKey()
    {
        TQPluginsLoader loader;
        QVERIFY(loader.loadPlugins());
        MessageCapture log(MessageCapture::Quiet);
        BuiltinPacket impostor;
        // A refused plug-in remains the caller's. This one lives on the stack, so insertPlugin()
        // must not delete it.
        QVERIFY(!loader.insertPlugin(PluginInfo{"libother.so", &impostor, TQPluginBase::Packet, 0}));
        QCOMPARE(log.lines(), QStringList{duplicateLine("Builtin", "Packet", "libother.so")});
        QCOMPARE(loader.getPlugin("Builtin", TQPluginBase::Packet).file, QString("-"));
        // The same name with another kind stands beside the built-in.
        QCOMPARE(loader.getPlugin("TestExtra", TQPluginBase::Block).file, QString("-"));
        QCOMPARE(loader.getPlugin("TestExtra", TQPluginBase::Extra).file, ValidFile);
    }

    void filesThatAreNoPlugins_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("text file") << "readme.txt";
        QTest::newRow("text named like a library") << "libbroken.so";
        QTest::newRow("missing file") << "libmissing.so";
    }
    // Each row must be turned down without a log line and without an entry, whether the name, the
    // contents or the file itself is what is lacking.
    void filesThatAreNoPlugins()
    {
        QFETCH(QString, file);
        TQPluginsLoader loader;
        MessageCapture log(MessageCapture::Quiet);
        QVERIFY(!loader.loadPlugin(pluginsDir() + '/' + file));
        QVERIFY(log.lines().isEmpty());
        QVERIFY(loader.loadedPlugins().isEmpty());
    }

    void writableByOthersIsRefused()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(ValidFile);
        QVERIFY(QFile::copy(pluginsDir() + '/' + ValidFile, copy));
        TQPluginsLoader loader;

        // First case: only the file is writable by others. The load fails with exactly one line,
        // before any plug-in is registered.
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOther);
        {
            MessageCapture log(MessageCapture::Quiet);
            QVERIFY(!loader.loadPlugin(copy));
            QCOMPARE(log.lines().size(), 1);
            QVERIFY(log.lines().at(0).startsWith("[NBPluginLoader::load] Writable by others"));
        }

        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Second case: the file is now limited to its owner, but others may write to its folder
        // and could swap the file, so it is refused too.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::WriteOther);
        {
            MessageCapture log(MessageCapture::Quiet);
            QVERIFY(!loader.loadPlugin(copy));
        }
        // With file and folder both limited to the owner the same copy loads, which shows that the
        // permissions alone caused the refusals. The execute right on a folder is what allows
        // files in it to be opened.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(loader.loadPlugin(copy));
        loader.unloadPlugins();
    }

    void platformLoader()
    {
        NBPluginLoader library;
        // A loader that has loaded nothing answers with null and an empty path, so it can be asked
        // before load().
        QVERIFY(!library.isLoaded());
        QVERIFY(!library.resolve("getPluginList"));
        QVERIFY(library.libPath().isEmpty());
        QVERIFY(library.load(pluginsDir() + '/' + ValidFile));
        QCOMPARE(QString(library.libPath()), QFileInfo(pluginsDir() + '/' + ValidFile).absoluteFilePath());
        // resolve() returns a bare address; the cast has to match the function's real signature,
        // as the compiler cannot check it.
        auto version = reinterpret_cast<int (*)()>(library.resolve("neb_loader_version"));
        QVERIFY(version);
        QCOMPARE(version(), 2);
        QVERIFY(library.resolve("collection"));
        QVERIFY(!library.resolve("no_such_symbol"));

        // The factory list is the library's: the same factories every call.
        auto list = reinterpret_cast<TQPluginListFunction>(library.resolve("getPluginList"));
        const QList<TQPluginFactoryBase *> first = list();
        QCOMPARE(first.size(), 3);
        QCOMPARE(list(), first);
        // A factory's product comes without parent or runtime. It belongs to the caller until a
        // loader takes it and sets the runtime, hence the delete below.
        TQPluginBase *plugin = first.at(1)->createPlugin();
        QCOMPARE(plugin->name(), QString("TestPacket"));
        QVERIFY(!plugin->parent());
        QVERIFY(!plugin->runtime);
        {
            MessageCapture log(MessageCapture::Quiet);
            delete plugin;
        }

        // A failed load also ends the earlier success: the object no longer counts as loaded, and
        // the reason is in errorString().
        QVERIFY(!library.load(pluginsDir() + "/readme.txt"));
        QVERIFY(!library.isLoaded());
        QVERIFY(!library.errorString().isEmpty());
    }

    void pluginsDirectoriesLookNextToTheProgram()
    {
        const QString cwd = QDir::currentPath();
        QTemporaryDir elsewhere;
        // A decoy: were the working directory searched, the list below would have a second entry.
        QDir(elsewhere.path()).mkdir("TQ_Plugins");
        QDir::setCurrent(elsewhere.path());
        const NBStringList found = NBPluginLoader::pluginsDirectories("TQ_Plugins");
        // Restored before the checks, so that a failing one cannot leave the process in a folder
        // about to be deleted.
        QDir::setCurrent(cwd);
        // The result is a canonical path, with symbolic links resolved, so the expected one is
        // built the same way.
        QCOMPARE(found, NBStringList{QFileInfo(pluginsDir()).canonicalFilePath()});
        QVERIFY(NBPluginLoader::pluginsDirectories("No_Such_Dir").isEmpty());
    }
};

// The application object made here is what pluginsDir() and qApp rely on. The built-ins are
// registered earlier, before main() runs.
QTEST_MAIN(tst_TQPluginsLoader)
#include "tst_tqpluginsloader.moc"
