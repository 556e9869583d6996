// The designer core: project folders with their device database (made new,
// seeded from the older file, failing to copy or to open), the plug-in
// properties file, project and default properties, the file watcher, the
// storages and the plug-in lookups. Plug-ins: the test plug-ins in
// TQ_Plugins beside this test, and the built-in HexLang.

#include <common/boxanswerer.h>
#include <common/devicedbfixture.h>
#include <common/messagecapture.h>
#include <common/sqliteshell.h>
#include <common/testfiles.h>
#include <neb/nbconnection.h>
#include <shared/tqlflags.h>
#include <shared/tqruntime.h>
#include <tql_architect/core.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using PluginProperties = QMap<unsigned int, PropertyStorage>;

// Every test works on this one instance, so whatever a test leaves in it (project, storages,
// runtime properties) is still there when the next one starts, unless init() or the test itself
// resets it.
TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

const QByteArray TableList = "select name from sqlite_master where type='table' order by name;";

// A current-layout database with one device type and one bus type.
void writeDatabase(const QString &file, const QString &typeName)
{
    TQDatabaseStorage storage;
    BlockType type;
    type.id = 3;
    type.name = typeName;
    // The map key repeats the id. Tests look the type up with value(3) and tell by its name which
    // file it was loaded from.
    storage.blockTypes.insert(3, type);
    BusType bus;
    bus.id = 2;
    bus.name = QStringLiteral("RS-485");
    storage.buses.insert(2, bus);
    // The connection is a local and ends with this function, before the caller hands the file to
    // the core or reads its bytes.
    DeviceDbFixture::Connection c(file);
    storage.save(c.db);
}

// The id comes from both the name and the kind of plug-in. The same number is the key in
// plugins.user and in the runtime's pluginProperties, so tests can address either with it.
quint32 probeId()
{
    return TQPluginBase::makeId(QStringLiteral("Probe"), TQPluginBase::Block);
}

PropertyStorage storageOf(const QList<PropertyStorage::Property> &properties)
{
    return PropertyStorage(properties);
}

// Two storages with equal bytes agree in everything the stream operator writes. The stream version
// is fixed to the one entries() reads with, because a different version could encode the same
// values differently.
QByteArray propertyBytes(const PropertyStorage &properties)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << properties;
    return bytes;
}

// The entries of a plugins.user file in stored order: id and the bytes of
// its properties.
QList<QPair<quint32, QByteArray>> entries(const QString &path)
{
    // The map is read by hand rather than into a QMap, which would sort the entries by key and
    // hide the order they have in the file.
    QList<QPair<quint32, QByteArray>> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_15);
    // The file starts with a qint32 version. The quint32 count after it is already part of the map
    // as QDataStream writes it, and is followed by key and value pairs.
    qint32 version = 0;
    quint32 count = 0;
    in >> version >> count;
    // The count comes from the file and may be larger than what follows, so the stream status ends
    // the loop as soon as the data runs out.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        quint32 id = 0;
        PropertyStorage properties;
        in >> id >> properties;
        out.append(qMakePair(id, propertyBytes(properties)));
    }
    return out;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here, with init() and cleanup()
// around each test and around each row of a _data table. The tests share the core but not their
// folders: each sets up its files first and then opens the project, since opening is what loads
// the database and merges the plug-in properties.
class tst_DesignerCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newProjectFolder();
    void olderFileSeedsCurrent_data();
    void olderFileSeedsCurrent();
    void bothFilesLeftAlone();
    void failedSeedCopy();
    void databaseThatDoesNotOpen();
    void emptyDatabaseName();
    void pluginPropertiesFile();
    void foreignPluginPropertiesFile_data();
    void foreignPluginPropertiesFile();
    void pluginPropertiesNotWritten();
    void projectProperties_data();
    void projectProperties();
    void defaultProperties();
    void folders();
    void fileWatcher();
    void storages();
    void lookups();
    void pinTypes();
    void pluginTypesPrepared();

private:
    QString folder(const QString &name) const;

    // Parent of the project folders; it is deleted with its content when the test object goes.
    QTemporaryDir m_dir;
    // The directory the run started in, noted before a project changes it and restored by
    // cleanup().
    QString m_start;
};

void tst_DesignerCore::initTestCase()
{
    // A failed check in initTestCase() makes Qt Test skip the test functions, so none of them runs
    // without a folder or without plug-ins.
    QVERIFY(m_dir.isValid());
    m_start = QDir::currentPath();
    QVERIFY(core()->pluginsLoader.loadPlugins());
    // Pools of the designer never reach a device.
    QVERIFY(NBConnection::isFakeMode());
}

void tst_DesignerCore::init()
{
    // Opening a project merges stored properties into this map. Entries left by an earlier test
    // would pass for values that the plug-ins declare.
    TQRuntime::instance()->pluginProperties.clear();
}

// Each project makes its folder the current directory.
void tst_DesignerCore::cleanup()
{
    QDir::setCurrent(m_start);
}

// Whatever an earlier test or data row left under this name is deleted first, so many tests can
// use the name "P" and still start from an empty folder. The name matters, because the core builds
// the project name and the database file names from it.
QString tst_DesignerCore::folder(const QString &name) const
{
    const QString path = m_dir.filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

void tst_DesignerCore::newProjectFolder()
{
    const QString path = folder(QStringLiteral("Plant"));
    QSignalSpy changed(core(), &TQDesignerCore::changed);
    QSignalSpy properties(core(), &TQDesignerCore::changedPluginsProperties);
    QSignalSpy resave(core(), &TQDesignerCore::databaseResaveRequest);
    MessageCapture log(MessageCapture::Quiet);
    core()->setCurrentProject(path);
    QCOMPARE(core()->projectName, QStringLiteral("Plant"));
    QCOMPARE(core()->projectDir, path);
    QCOMPARE(QDir::currentPath(), QFileInfo(path).absoluteFilePath());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(properties.count(), 1);
    QVERIFY(TQDesignerCore::isDefaultDBOpened());
    QCOMPARE(core()->database.connectionName(), QString::fromLatin1(QSqlDatabase::defaultConnection));
    // The file name is "db_", the project name and "_v1.dat". The older layout of the name, used
    // in the tests below, lacks the "_v1".
    const QString file = path + QStringLiteral("/db_Plant_v1.dat");
    QCOMPARE(core()->database.databaseName(), file);
    // The shell opens the file by itself, so the checks see what is stored on disk and not what
    // the core holds in memory.
    SqliteShell shell(file);
    QCOMPARE(shell.run(".tables"),
             QByteArray("block_types  bus_types    common       groups       vendors    \n"));
    QCOMPARE(shell.run("select count(*) from common;"), QByteArray("1\n"));
    QVERIFY(core()->projectStorage.blockTypes.isEmpty());
    // A resave request arrives from the event loop after setCurrentProject() has returned, so the
    // loop has to run once before its absence means anything. No older file was here to copy, so
    // none may come.
    QTest::qWait(0);
    QCOMPARE(resave.count(), 0);
}

void tst_DesignerCore::olderFileSeedsCurrent_data()
{
    QTest::addColumn<bool>("oldLayout");
    QTest::newRow("current layout") << false;
    QTest::newRow("old layout, converted in the copy") << true;
}

// A folder with only the older file gets a copy of it under the current
// name, and the database window is asked once, after the call, to save its
// types anew. The older file stays as it was.
void tst_DesignerCore::olderFileSeedsCurrent()
{
    QFETCH(bool, oldLayout);
    const QString path = folder(QStringLiteral("P"));
    const QString older = path + QStringLiteral("/db_P.dat");
    // Both branches store type 3 as "Seeded", so the checks below hold for either row. The old
    // layout is written as plain SQL from the fixture, because the storage's own save() writes the
    // current one.
    if (oldLayout) {
        DeviceDbFixture::DeviceRow device;
        device.id = 3;
        device.name = QStringLiteral("Seeded");
        SqliteShell shell(older);
        shell.run(DeviceDbFixture::tables(DeviceDbFixture::Later)
                  + DeviceDbFixture::insert(device, DeviceDbFixture::Later));
        QVERIFY2(shell.ok(), qPrintable(shell.error()));
    } else {
        writeDatabase(older, QStringLiteral("Seeded"));
    }
    // Taken once the file is complete and before the core sees it, to compare byte for byte after
    // the copy and any conversion.
    const QByteArray old = TestFiles::readFile(older);
    QSignalSpy resave(core(), &TQDesignerCore::databaseResaveRequest);
    MessageCapture log(MessageCapture::Quiet);
    core()->setCurrentProject(path);
    // Still zero on return: the request is delayed until the event loop runs, which QTRY_COMPARE
    // below does.
    QCOMPARE(resave.count(), 0);
    QCOMPARE(core()->projectStorage.blockTypes.value(3).name, QStringLiteral("Seeded"));
    // Reads the copy itself: the type kept its id 3, and the common table has one row whichever
    // layout the older file had.
    SqliteShell current(path + QStringLiteral("/db_P_v1.dat"));
    QCOMPARE(current.run("select id, name from block_types; select count(*) from common;"),
             QByteArray("3|Seeded\n1\n"));
    QTRY_COMPARE(resave.count(), 1);
    QCOMPARE(TestFiles::readFile(older), old);

    // Both files now exist: opened again, nothing is copied or asked.
    core()->setCurrentProject(path);
    // The spy still holds the one request of the first opening, so the count must stay at 1. The
    // wait gives a second, delayed request time to show up.
    QTest::qWait(50);
    QCOMPARE(resave.count(), 1);
}

void tst_DesignerCore::bothFilesLeftAlone()
{
    const QString path = folder(QStringLiteral("P"));
    // Both files hold a type with id 3 under different names, so the name that is loaded tells
    // which file was used.
    writeDatabase(path + QStringLiteral("/db_P.dat"), QStringLiteral("Older"));
    writeDatabase(path + QStringLiteral("/db_P_v1.dat"), QStringLiteral("Current"));
    const QByteArray old = TestFiles::readFile(path + QStringLiteral("/db_P.dat"));
    QSignalSpy resave(core(), &TQDesignerCore::databaseResaveRequest);
    core()->setCurrentProject(path);
    QCOMPARE(core()->projectStorage.blockTypes.value(3).name, QStringLiteral("Current"));
    QTest::qWait(50);
    QCOMPARE(resave.count(), 0);
    QCOMPARE(TestFiles::readFile(path + QStringLiteral("/db_P.dat")), old);
}

// A seed copy that fails is shown, asks for no resave and leaves no empty
// current file that would hide the older one at the next opening.
void tst_DesignerCore::failedSeedCopy()
{
    // A project with types is opened first. If the storage were empty from the start, finding it
    // empty after the failure would prove nothing.
    const QString before = folder(QStringLiteral("Before"));
    writeDatabase(before + QStringLiteral("/db_Before_v1.dat"), QStringLiteral("Previous"));
    core()->setCurrentProject(before);
    QVERIFY(!core()->projectStorage.blockTypes.isEmpty());

    const QString path = folder(QStringLiteral("P"));
    QVERIFY(QDir().mkpath(path + QStringLiteral("/db_P.dat")));  // a folder: no file to copy
    QSignalSpy resave(core(), &TQDesignerCore::databaseResaveRequest);
    QSignalSpy changed(core(), &TQDesignerCore::changed);
    // Set up before the project is opened, since the box appears inside setCurrentProject(). It
    // records the title and text of each box for the checks below.
    BoxAnswerer boxes;
    MessageCapture log(MessageCapture::Quiet);
    core()->setCurrentProject(path);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains("db_P.dat"));
    QCOMPARE(boxes.titles.first(), QStringLiteral("TQ Architect"));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("/db_P_v1.dat")));
    QVERIFY(core()->projectStorage.blockTypes.isEmpty());
    QVERIFY(!TQDesignerCore::isDefaultDBOpened());
    // The switch to the new project is completed even without a database: changed is still sent
    // once and the project name is the new one.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(core()->projectName, QStringLiteral("P"));
    QTest::qWait(50);
    QCOMPARE(resave.count(), 0);
}

// A database that does not open leaves no types of the project before.
void tst_DesignerCore::databaseThatDoesNotOpen()
{
    // As in failedSeedCopy(), types are loaded first so that the empty storage at the end shows
    // they were dropped.
    const QString before = folder(QStringLiteral("Before"));
    writeDatabase(before + QStringLiteral("/db_Before_v1.dat"), QStringLiteral("Previous"));
    core()->setCurrentProject(before);
    QVERIFY(!core()->projectStorage.blockTypes.isEmpty());

    const QString path = folder(QStringLiteral("P"));
    // The current name already exists here, so no seeding is tried and the failure is that of
    // opening the database.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/db_P_v1.dat")));  // a folder, not a database
    QSignalSpy changed(core(), &TQDesignerCore::changed);
    BoxAnswerer boxes;
    MessageCapture log(MessageCapture::Quiet);
    core()->setCurrentProject(path);
    QVERIFY(!log.matching("[TQDesignerCore::addDatabase] Open").isEmpty());
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains("db_P_v1.dat"));
    QVERIFY(core()->projectStorage.blockTypes.isEmpty());
    QVERIFY(core()->projectStorage.buses.isEmpty());
    QCOMPARE(changed.count(), 1);
    QVERIFY(!TQDesignerCore::isDefaultDBOpened());
}

void tst_DesignerCore::emptyDatabaseName()
{
    BoxAnswerer boxes;
    MessageCapture log(MessageCapture::Quiet);
    // An empty name is replaced by ".". SQLite would take an empty name for a temporary database,
    // while a folder cannot be opened as one.
    core()->setDatabaseFile(QString());
    QCOMPARE(core()->database.databaseName(), QStringLiteral("."));
}

// Entries of plug-ins that are loaded are merged with what the plug-ins
// declare; an entry of a plug-in that is not loaded stays in the file.
void tst_DesignerCore::pluginPropertiesFile()
{
    const QString path = folder(QStringLiteral("P"));
    // An id that none of the loaded test plug-ins has; the check on the runtime map below relies
    // on that.
    const quint32 absent = 0x12345678;
    // One property has a comment and flags and the other just a number, so the comparison of bytes
    // later covers more than names and values.
    const PropertyStorage absentProperties =
        storageOf({{QStringLiteral("token"), QStringLiteral("abc"), QStringLiteral("kept as it is"), 2},
                   {QStringLiteral("level"), 3}});
    PluginProperties file;
    // The file changes "server" and adds "custom" but says nothing of "port". After the merge the
    // first two must come from the file and the port, 13361, from the plug-in's declaration.
    file.insert(probeId(), storageOf({{QStringLiteral("server"), QStringLiteral("10.0.0.9")},
                                      {QStringLiteral("custom"), true}}));
    file.insert(absent, absentProperties);
    // The last argument is the version written at the head of the file; it has to be the one the
    // reader expects, here 1.
    QVERIFY(TQDesignerCore::saveToFile(path + QStringLiteral("/plugins.user"), file, 1));

    // What the plug-in declares, as reloading the plug-ins leaves it.
    PluginProperties &runtime = TQRuntime::instance()->pluginProperties;
    // A reference to the live map is used, so the merge done by setCurrentProject() is visible
    // through it without fetching the map again.
    runtime.insert(probeId(),
                   PropertyStorage(core()->blockPlugin(QStringLiteral("Probe"))->projectProperties()));
    core()->setCurrentProject(path);
    const PropertyStorage probe = runtime.value(probeId());
    QCOMPARE(probe.propertyValueByName("server").toString(), QStringLiteral("10.0.0.9"));
    QCOMPARE(probe.propertyValueByName("port").toInt(), 13361);
    QVERIFY(probe.propertyValueByName("custom").toBool());
    QVERIFY(!runtime.contains(absent));
    // Every loaded plug-in has an entry now, the built-in one included.
    QVERIFY(runtime.contains(TQPluginBase::makeId(QStringLiteral("HexLang"), TQPluginBase::Packet)));

    const QString saved = path + QStringLiteral("/saved.user");
    // The map passed in has no entry for the absent plug-in and saved.user is a new file, so the
    // core itself has to add that entry from the project it opened.
    QVERIFY(core()->savePropertiesToFile(saved, runtime));
    const auto stored = entries(saved);
    QList<quint32> ids;
    for (const auto &entry : stored)
        ids << entry.first;
    // Qt 5 streams a QMap from the highest key to the lowest. The kept entry therefore has to sit
    // at its sorted place among the others, not at the end.
    QList<quint32> descending = ids;
    std::sort(descending.begin(), descending.end(), std::greater<quint32>());
    QCOMPARE(ids, descending);
    QVERIFY(ids.contains(absent));
    for (const auto &entry : stored)
        if (entry.first == absent)
            QCOMPARE(entry.second, propertyBytes(absentProperties));

    // Read back in the file's own reader.
    const PluginProperties back = TQDesignerCore::loadFromFile<PluginProperties>(saved, 1);
    // The hand-written reader checked the stored bytes; this checks that the core's own reader
    // gets equal properties from the same file.
    QCOMPARE(back.value(absent), absentProperties);
    QCOMPARE(back.value(probeId()), probe);
}

void tst_DesignerCore::foreignPluginPropertiesFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    PluginProperties map;
    map.insert(probeId(), storageOf({{QStringLiteral("server"), QStringLiteral("stored")}}));
    QByteArray good;
    {
        QDataStream out(&good, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << qint32(1) << map;
    }
    QByteArray newer = good;
    // QDataStream writes big-endian, so version 1 is the bytes 00 00 00 01 and index 3 is the low
    // one. Setting it to 2 changes the version and leaves the map intact.
    newer[3] = 2;
    QTest::newRow("version 2") << newer;
    // The version and count stay whole; the data ends inside the last property.
    QTest::newRow("cut short") << good.left(good.size() - 5);
    // Version 1 followed by a count of 0x7fffffff and no entries at all. A reader must stop at the
    // end of the data rather than trust the count.
    QTest::newRow("forged count") << QByteArray::fromHex("000000017fffffff");
    QTest::newRow("empty") << QByteArray();
}

// A file of another version or a damaged one counts as empty: the plug-ins
// keep what they declare.
void tst_DesignerCore::foreignPluginPropertiesFile()
{
    QFETCH(QByteArray, bytes);
    const QString path = folder(QStringLiteral("P"));
    // For the empty row the result of writing is not looked at, as a write of zero bytes may be
    // reported either way.
    QVERIFY(TestFiles::writeFile(path + QStringLiteral("/plugins.user"), bytes) || bytes.isEmpty());
    PluginProperties &runtime = TQRuntime::instance()->pluginProperties;
    runtime.insert(probeId(),
                   PropertyStorage(core()->blockPlugin(QStringLiteral("Probe"))->projectProperties()));
    core()->setCurrentProject(path);
    // "localhost" is what the plug-in declares. In the version 2 row the file holds a complete
    // "stored" for the same property, so reading it in spite of its version would show here.
    QCOMPARE(runtime.value(probeId()).propertyValueByName("server").toString(), QStringLiteral("localhost"));
    QVERIFY(
        TQDesignerCore::loadFromFile<PluginProperties>(path + QStringLiteral("/plugins.user"), 1).isEmpty());
}

// A file that cannot be written is reported, and the file before stays.
void tst_DesignerCore::pluginPropertiesNotWritten()
{
    const QString path = folder(QStringLiteral("P"));
    PluginProperties map;
    map.insert(probeId(), storageOf({{QStringLiteral("server"), QStringLiteral("first")}}));
    const QString file = path + QStringLiteral("/plugins.user");
    QVERIFY(core()->savePropertiesToFile(file, map));
    const QByteArray before = TestFiles::readFile(file);
    // QDataStream stores a QString as UTF-16, so 4096 characters take 8192 bytes, far above the
    // limit of 256 set below. The write must break off part way.
    map[probeId()].addProperty(QStringLiteral("big"), QString(4096, QLatin1Char('x')));
    MessageCapture log(MessageCapture::Quiet);
    {
        // The limit lasts to the end of this block, so the checks after it run without it.
        TestFiles::FileSizeLimit limit(256);
        QVERIFY(limit.ok());
        QVERIFY(!core()->savePropertiesToFile(file, map));
    }
    QVERIFY(!log.matching("[TQDesignerCore::savePropertiesToFile] Error:").isEmpty());
    QCOMPARE(TestFiles::readFile(file), before);
    // The other way to fail: the parent folder does not exist, and saving reports false instead of
    // creating it.
    QVERIFY(!core()->savePropertiesToFile(path + QStringLiteral("/missing/plugins.user"), map));
}

void tst_DesignerCore::projectProperties_data()
{
    QTest::addColumn<QVariantMap>("given");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QVariant>("enabled");
    QTest::newRow("none") << QVariantMap() << "localhost:13561" << QVariant(false);
    QTest::newRow("address set") << QVariantMap{{"cloud_address", "relay.example:1"}} << "relay.example:1"
                                 << QVariant(false);
    // The address is given as the number 5 and expected as "5": a value that is present is kept,
    // even if its type is not that of the default.
    QTest::newRow("both set") << QVariantMap{{"cloud_address", 5}, {"cloud_enabled", true}} << "5"
                              << QVariant(true);
}

void tst_DesignerCore::projectProperties()
{
    QFETCH(QVariantMap, given);
    QFETCH(QString, address);
    QFETCH(QVariant, enabled);
    PropertyStorage storage(given);
    TQDesignerCore::actualizeProjectProperties(storage);
    // Two properties in each row: a missing one is added with its default, and one that was given
    // is not doubled.
    QCOMPARE(storage.count(), 2);
    QCOMPARE(storage.propertyValueByName("cloud_address").toString(), address);
    QCOMPARE(storage.propertyValueByName("cloud_enabled"), enabled);
    // The comments belong to properties made from the defaults, so they are checked where the
    // address was not given; that is the row with neither property set.
    if (!given.contains("cloud_address")) {
        QCOMPARE(storage.propertyByName("cloud_address").comment,
                 QStringLiteral("DOVozuz dispatcher address (host:port)"));
        QCOMPARE(storage.propertyByName("cloud_enabled").comment,
                 QStringLiteral("DOVozuz dispatcher enable"));
    }
}

void tst_DesignerCore::defaultProperties()
{
    // The letter in brackets picks the type of the value: s is a string, n an int, f a double and
    // b a bool. Empty and blank entries are dropped without leaving a gap, so six entries give
    // four properties and "id" is at index 1.
    const QList<PropertyStorage::Property> list =
        TQDesignerCore::parseDefaultProperties({"name(s)", "", "id(n)", "   ", "length(f)", "on(b)"});
    QCOMPARE(list.size(), 4);
    QCOMPARE(list.at(0).name, QStringLiteral("name"));
    QCOMPARE(list.at(0).value.userType(), int(QMetaType::QString));
    QCOMPARE(list.at(1).value.userType(), int(QMetaType::Int));
    QCOMPARE(list.at(2).value.userType(), int(QMetaType::Double));
    QCOMPARE(list.at(3).value.userType(), int(QMetaType::Bool));
}

void tst_DesignerCore::folders()
{
    // A relative projects folder is created under the current directory, so that is moved into the
    // temporary folder first.
    QDir::setCurrent(m_dir.path());
    core()->setProjectsDir(QStringLiteral("work/projects"));
    QCOMPARE(core()->projectsDir, QStringLiteral("work/projects/"));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("work/projects"))).isDir());
    // "$home" is replaced by the user's home folder. This makes a real folder there, which is why
    // it is removed again below.
    core()->setProjectsDir(QStringLiteral("$home/tql projects"));
    QCOMPARE(core()->projectsDir, QDir::homePath() + QStringLiteral("/tql projects/"));
    QVERIFY(QFileInfo(core()->projectsDir).isDir());
    QDir(core()->projectsDir).removeRecursively();

    // Unlike the projects folder, a relative databases folder is placed beside the executable,
    // whatever the current directory is. It lies outside m_dir and so has to be removed by hand.
    core()->setDatabasesDir(QStringLiteral("databases"));
    QCOMPARE(core()->databasesDir, QCoreApplication::applicationDirPath() + QStringLiteral("/databases/"));
    QVERIFY(QFileInfo(core()->databasesDir).isDir());
    QDir(core()->databasesDir).removeRecursively();
}

// Every report of a watched file leads to one request 500 ms later.
void tst_DesignerCore::fileWatcher()
{
    const QString file = folder(QStringLiteral("W")) + QStringLiteral("/watched.txt");
    QVERIFY(TestFiles::writeFile(file, "one"));
    QVERIFY(core()->fileWatcher.addPath(file));
    QSignalSpy requests(core(), &TQDesignerCore::updateFileWatcherRequest);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(TestFiles::writeFile(file, "two"));
    QVERIFY(requests.wait(5000));
    // 450 rather than 500 ms leaves room for a timer that fires slightly early; Qt's coarse timers
    // may be 5 percent off, which is 475 ms here.
    QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));
    // The path is taken off the watcher so that the second half counts just the direct calls
    // below.
    core()->fileWatcher.removePath(file);

    requests.clear();
    clock.restart();
    // Three reports in quick succession give three requests, each after its own delay; they are
    // not merged into one.
    for (int i = 0; i < 3; ++i)
        core()->fileChanged(file);
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 3, 5000);
    QVERIFY(clock.elapsed() >= 450);
}

void tst_DesignerCore::storages()
{
    QCOMPARE(core()->getStorage(0), &core()->projectStorage);
    QCOMPARE(core()->getStorage(1), &core()->pluginStorage);
    QCOMPARE(core()->databaseStorage(), &core()->projectStorage);
    // Numbers other than 0 and 1 share one further storage, so 7 and -1 must give the same
    // pointer.
    TQDatabaseStorage *spare = core()->getStorage(7);
    QVERIFY(spare != &core()->projectStorage && spare != &core()->pluginStorage);
    QCOMPARE(core()->getStorage(-1), spare);
    // The cast picks the overload for items; a bare nullptr or 0 would not say which one is meant.
    // No item means the project's storage.
    QCOMPARE(core()->getStorage(static_cast<BlockItem *>(nullptr)), &core()->projectStorage);
    BlockItem block;
    QCOMPARE(core()->getStorage(&block), &core()->projectStorage);
    // Data key 2001 of an item holds the number of its storage. A new item has no such value and
    // so falls to the project's storage, as number 0 does.
    block.setData(2001, 1);
    QCOMPARE(core()->getStorage(&block), &core()->pluginStorage);
}

void tst_DesignerCore::lookups()
{
    const QString path = folder(QStringLiteral("P"));
    {
        TQDatabaseStorage storage;
        BusType line;
        // Gives busPlugin(4) something to find: the lookup by number goes from the bus type of the
        // project to the plug-in named in it.
        line.id = 4;
        line.plugin = QStringLiteral("LineB");
        storage.buses.insert(4, line);
        DeviceDbFixture::Connection c(path + QStringLiteral("/db_P_v1.dat"));
        storage.save(c.db);
    }
    core()->setCurrentProject(path);
    QCOMPARE(core()->blockPlugin(QStringLiteral("Probe"))->name(), QStringLiteral("Probe"));
    QVERIFY(!core()->blockPlugin(QStringLiteral("LineA")));  // a bus plug-in
    QVERIFY(!core()->blockPlugin(QString()));
    QCOMPARE(core()->busPlugin(QStringLiteral("LineA"))->name(), QStringLiteral("LineA"));
    QVERIFY(!core()->scriptPlugin(QStringLiteral("Probe")));
    QCOMPARE(core()->busPlugin(4)->name(), QStringLiteral("LineB"));
    QVERIFY(!core()->busPlugin(5));
    // Asking for the unknown type 5 must not add an empty entry to the map, as QMap's operator[]
    // would.
    QCOMPARE(core()->projectStorage.buses.keys(), QList<int>({4}));
    QCOMPARE(core()->defaultPacketPlugin()->name(), QStringLiteral("HexLang"));
}

// A pin takes the bus type its "__bus__" names, the smallest id of that
// name; pins naming none, or no known bus type, keep theirs.
void tst_DesignerCore::pinTypes()
{
    TQDatabaseStorage &project = core()->projectStorage;
    project.unload();
    // Types 6 and 2 share the name "RS-485", and 6 is inserted first. Pin "a" must therefore end
    // on 2 by the smallest id, not by the order of insertion.
    for (int id : {6, 2, 9}) {
        BusType bus;
        bus.id = id;
        bus.name = id == 9 ? QStringLiteral("CAN") : QStringLiteral("RS-485");
        project.buses.insert(id, bus);
    }
    BlockType type;
    TQPluginBaseBlock::configurePin(type, QStringLiteral("a"), QStringLiteral("RS-485"),
                                    QStringLiteral("HexLang"));
    TQPluginBaseBlock::configurePin(type, QStringLiteral("b"), QStringLiteral("CAN"),
                                    QStringLiteral("HexLang"));
    TQPluginBaseBlock::configurePin(type, QStringLiteral("c"), QStringLiteral("Unknown"), QString());
    BlockItem block;
    // The pins start on bus type 1, which none of the types above has, so a pin still on 1 was
    // left alone. Pin "c" names an unknown bus and "d" is not configured at all.
    block.addPin(Qt::AlignLeft, 1, QStringLiteral("a"));
    block.addPin(Qt::AlignLeft, 1, QStringLiteral("b"));
    block.addPin(Qt::AlignLeft, 1, QStringLiteral("c"));
    block.addPin(Qt::AlignLeft, 1, QStringLiteral("d"));
    core()->assignPinTypes(&block, type);
    QCOMPARE(block.pinByText("a")->busType(), 2);
    QCOMPARE(block.pinByText("b")->busType(), 9);
    QCOMPARE(block.pinByText("c")->busType(), 1);
    QCOMPARE(block.pinByText("d")->busType(), 1);
    // Leaves no hand-made bus types behind for the next test.
    project.unload();
}

// Device types of block plug-ins get prepared items of their own: pins on
// the project's bus types, merged properties, and their name as a hidden
// property for the "%block_name" of their drawings.
void tst_DesignerCore::pluginTypesPrepared()
{
    const QString path = folder(QStringLiteral("P"));
    {
        TQDatabaseStorage storage;
        BusType line;
        line.id = 5;
        line.name = QStringLiteral("Line A");
        line.plugin = QStringLiteral("LineA");
        storage.buses.insert(5, line);
        DeviceDbFixture::Connection c(path + QStringLiteral("/db_P_v1.dat"));
        storage.save(c.db);
    }
    BlockType type;
    type.name = QStringLiteral("Relay");
    type.block_plugin = QStringLiteral("Probe");
    type.properties.addProperty(QStringLiteral("addr"), 1);
    TQPluginBaseBlock::configurePin(type, QStringLiteral("bus"), QStringLiteral("Line A"),
                                    QStringLiteral("HexLang"));
    BlockItem drawing;
    // The pin is drawn on bus type 0. Finding 5 on it later shows that the type was assigned from
    // the project by the name "Line A".
    drawing.addPin(Qt::AlignLeft, 0, QStringLiteral("bus"));
    type.model = drawing.saveModel();
    // The key is the hash of plug-in name, underscore and type name. It is cast to int because the
    // storage keys and the item's data hold it as one.
    const int id = int(NBString::hash(QStringLiteral("Probe_Relay")));
    // The type has to be in the plug-in storage before the project is opened, since
    // setCurrentProject() is what prepares the items.
    core()->pluginStorage.blockTypes.insert(id, type);

    core()->setCurrentProject(path);
    BlockItem *item = core()->pluginStorage.srcBlocks.value(id);
    QVERIFY(item);
    // Key 2000 holds the id of the type and 2001 the number of the storage it belongs to, 1 being
    // the plug-in storage that getStorage() returns for it.
    QCOMPARE(item->data(2000).toInt(), id);
    QCOMPARE(item->data(2001).toInt(), 1);
    const BlockItemPin *pin = item->pinByText("bus");
    QCOMPARE(pin->busType(), 5);
    // The bus plug-in of the assigned type was asked, for the pin and the block.
    QCOMPARE(pin->propertyValueByName("pin_a").toString(), QStringLiteral("bus"));
    QCOMPARE(pin->propertyValueByName("__plugin__").toString(), QStringLiteral("HexLang"));
    QCOMPARE(item->propertyValueByName("speed").toInt(), 9600);
    QCOMPARE(item->propertyValueByName("address").toInt(), 1);
    // The type itself has no "block_name" property; it is added during preparation with the type's
    // name as its value.
    const PropertyStorage::Property name = item->propertyByName("block_name");
    QCOMPARE(name.value.toString(), QStringLiteral("Relay"));
    QCOMPARE(name.flags, int(TQL::Hidden));

    // Reloading replaces the prepared item, not adds one.
    core()->reloadDB();
    QCOMPARE(core()->pluginStorage.srcBlocks.keys(), QList<int>({id}));
    core()->pluginStorage.unload();
}

// Runs the test class with an application object, which message boxes and graphics items need. The
// moc file is included below because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(tst_DesignerCore)
#include "tst_designercore.moc"
