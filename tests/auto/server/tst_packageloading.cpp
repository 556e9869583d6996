// Loading a project package into a server core: which members are taken,
// in which order, what each loader logs, and that damaged members or a
// damaged package are reported and load nothing.

#include <common/hostileforms.h>
#include <common/projectfixture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <neb/nbbroadcast.h>
#include <server/server_core.h>
#include <shared/tqruntime.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace ProjectFixture;

// Builds small project packages, loads each into a fresh server core in this process, and compares
// the project, the script runtime and the log with what the members should give. Most tests go
// through load(), which replaces m_core, and then read the outcome from core->project, TQRuntime
// and logLines(). The runtime is one object for the process and outlives each core, so a core has
// to be gone before the next one is built. The prepared form in m_form is made once and serves the
// tests that need a valid form.
class tst_PackageLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void wholePackage();
    void scriptChoice_data();
    void scriptChoice();
    void formMissing_data();
    void formMissing();
    void formPastItsBounds();
    void damagedMembers_data();
    void damagedMembers();
    void damagedPackage();
    void emptyPath();
    void laterMemberWins();

private:
    // A new core that loaded the package of these members; its log lines
    // ("type|text") in the order they were made.
    ServerCore *load(const QList<Member> &members);
    QStringList logLines() const;

    // Declared first and so destroyed last: the core and the scratch home, which use folders in
    // it, are gone before the directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    std::unique_ptr<ServerCore> m_core;
    QPair<QByteArray, QByteArray> m_form;  // prepared form and its resources
};

void tst_PackageLoading::initTestCase()
{
    // A failed check in initTestCase makes Qt Test skip the test functions, so they may rely on
    // the directory, the home and both halves of m_form.
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    QDir::setCurrent(m_dir.path());  // the variables store lands here
    m_form = preparedForm(QStringLiteral("press.ui"));
    QVERIFY(!m_form.first.isEmpty());
    QVERIFY(!m_form.second.isEmpty());
}

void tst_PackageLoading::cleanup()
{
    // Runs after each test, failed ones included. damagedPackage and emptyPath assign m_core
    // directly, and an assignment builds the new core before it destroys the old one. Without this
    // reset an old core's end, which clears form objects in the shared runtime, would run after
    // the new core's start.
    m_core.reset();
}

ServerCore *tst_PackageLoading::load(const QList<Member> &members)
{
    // The old core ends before the package file is rewritten and the next core is built, so two
    // cores never share the runtime here. If writing then fails, m_core stays null and the caller
    // gets null, hence the QVERIFY on the result.
    m_core.reset();
    const QString package = m_dir.filePath(QStringLiteral("p.baf"));
    if (!writePackage(package, members))
        return nullptr;
    m_core = std::make_unique<ServerCore>(false);
    m_core->engine.loadPlugins();
    m_core->loadBAF(NBString(package));
    // The pointer stays owned by m_core and is good only until the next load() or reset.
    return m_core.get();
}

QStringList tst_PackageLoading::logLines() const
{
    // A const method can still take entries from the log, because unique_ptr does not pass its own
    // constness on to the core. The number before the bar is the entry's type: a loaded member
    // gives "1|Loaded ...", a missing form "3|File ...".
    QStringList out;
    for (const LogEntry &e : m_core->logs.takeWindowLog())
        out.append(QString::number(e.type) + QLatin1Char('|') + e.text);
    return out;
}

void tst_PackageLoading::wholePackage()
{
    // The device database beside the server data is no server data,
    // wherever it stands in the package.
    ServerCore *core = load(
        {{QStringLiteral("db_plant_v1.dat"), serverData(QStringLiteral("db"), QStringLiteral("dbkey"))},
         {QStringLiteral("plant.uip"), m_form.first},
         {QStringLiteral("plant.rcc"), m_form.second},
         {QStringLiteral("plant.dat"), serverData(QStringLiteral("Plant"), QStringLiteral("k3y"))},
         {QStringLiteral("plant.cm"),
          connectionModel(QStringLiteral("bus"), QStringLiteral("ser:///dev/null:9600:8:N:1"))},
         {QStringLiteral("plant.var"), variables({QStringLiteral("t1"), QStringLiteral("t2")})},
         {QStringLiteral("main.qs"), TestFiles::readFile(TestFiles::dataFile(QStringLiteral("press.qs")))}});
    QVERIFY(core);
    const QString dir = core->project.assembly.privateDirectory();
    QVERIFY(!dir.isEmpty());
    // The mask leaves just the group and other read bits, and both must be clear: the unpacked
    // server data in this directory holds the access key.
    QCOMPARE(QFileInfo(dir).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // The loaders' order, not the package's: the resource comes before the form although plant.rcc
    // is packed after plant.uip, and the script comes last. The whole list is compared, so an
    // extra line, such as one for db_plant_v1.dat, fails the test as well.
    const QStringList expected = {
        QStringLiteral("1|Loaded resource \"%1/plant.rcc\"").arg(dir),
        QStringLiteral("1|Loaded form \"%1/plant.uip\"").arg(dir),
        QStringLiteral("1|Loaded connection \"%1/plant.cm\"").arg(dir),
        QStringLiteral("1|Loaded database \"%1/plant.dat\"").arg(dir),
        QStringLiteral("1|Loaded variables \"%1/plant.var\"").arg(dir),
        QStringLiteral("1|Loaded script \"%1/main.qs\"").arg(dir),
    };
    QCOMPARE(logLines(), expected);

    QCOMPARE(QString(core->project.projectName), QStringLiteral("Plant"));
    QCOMPARE(QString(core->project.accessKey), QStringLiteral("k3y"));
    QVERIFY(core->project.formWidget);
    QCOMPARE(core->project.formWidget->windowTitle(), QStringLiteral("plant"));
    // The hash is the form file's; panels get it compressed.
    QCOMPARE(qUncompress(core->project.formData), m_form.first);
    QCOMPARE(core->project.formHash, NBByteArray::hash(m_form.first));
    QCOMPARE(core->project.resourceData, NBByteArray(m_form.second));
    QCOMPARE(core->project.resourcesHash, NBByteArray::hash(m_form.second));
    QVERIFY(QFile::exists(QStringLiteral(":/dot.png")));
    QCOMPARE(core->project.variableInfos.size(), 2);
    QCOMPARE(core->project.variableInfos.at(1).name, QStringLiteral("t2"));
    QCOMPARE(core->project.variableInfos.at(1).keepTime, QStringLiteral("1 d"));

    // Still used after m_core.reset() below, which is fine because the core does not own the
    // runtime.
    TQRuntime *runtime = TQRuntime::instance();
    // With no project file in the package, the single script becomes the main script under its
    // full unpacked path.
    QCOMPARE(runtime->project.mainScript, dir + QStringLiteral("/main.qs"));
    QCOMPARE(runtime->project.scriptFiles, QStringList{dir + QStringLiteral("/main.qs")});
    QCOMPARE(runtime->serverData.resourceDir, dir + QStringLiteral("/res"));
    QCOMPARE(runtime->formObjects.size(), 3);
    QVERIFY(runtime->formJson.startsWith("{\"children\":["));
    QCOMPARE(runtime->connection.deviceNames(runtime->connection.deviceByName(QStringLiteral("bus"))),
             QStringList{QStringLiteral("bus")});

    // The core's end unregisters the resources and drops the form.
    m_core.reset();
    // The path exists only while the package's resources are registered, so its absence shows that
    // they were unregistered.
    QVERIFY(!QFile::exists(QStringLiteral(":/dot.png")));
    QVERIFY(runtime->formObjects.isEmpty());
}

void tst_PackageLoading::scriptChoice_data()
{
    QTest::addColumn<bool>("withProject");
    QTest::newRow("two scripts and a project file") << true;
    QTest::newRow("two scripts alone") << false;
}

void tst_PackageLoading::scriptChoice()
{
    QFETCH(bool, withProject);
    QTemporaryDir dir;
    TQL::ServerProject project;
    // The main script is the second of the two, so a loader that simply took the first script
    // would fail the test.
    project.mainScript = QStringLiteral("b.qs");
    project.scriptFiles = QStringList{QStringLiteral("a.qs"), QStringLiteral("b.qs")};
    QVERIFY(project.save(dir.filePath(QStringLiteral("p.tqproj"))));
    QList<Member> members = {{QStringLiteral("f.uip"), m_form.first},
                             {QStringLiteral("a.qs"), "var a = 1;"},
                             {QStringLiteral("b.qs"), "var b = 2;"}};
    if (withProject)
        members.append(
            {QStringLiteral("p.tqproj"), TestFiles::readFile(dir.filePath(QStringLiteral("p.tqproj")))});
    ServerCore *core = load(members);
    QVERIFY(core);
    const QString unpacked = core->project.assembly.privateDirectory();
    const QStringList lines = logLines();
    if (withProject) {
        QVERIFY(lines.contains(QStringLiteral("1|Loaded server project \"%1/p.tqproj\"").arg(unpacked)));
        QVERIFY(lines.contains(QStringLiteral("1|Loaded script \"%1/b.qs\"").arg(unpacked)));
        QCOMPARE(core->project.scriptFile, unpacked + QStringLiteral("/b.qs"));
        // The runtime keeps the name as the project file gives it, while the core's scriptFile
        // above is the full unpacked path.
        QCOMPARE(TQRuntime::instance()->project.mainScript, QStringLiteral("b.qs"));
    } else {
        // Two scripts and nothing to choose between them: neither is taken, and the script loader
        // reports an empty file name. It runs last, so its line is the last one.
        QCOMPARE(lines.last(), QStringLiteral("2|File \"\" doesn`t exists!"));
        QVERIFY(core->project.scriptFile.isEmpty());
        QVERIFY(TQRuntime::instance()->project.mainScript.isEmpty());
    }
}

void tst_PackageLoading::formMissing_data()
{
    QTest::addColumn<QString>("name");
    // A null name adds no form member at all. The other row adds a valid form whose ending differs
    // only in case, and it must count as missing too.
    QTest::newRow("no form") << QString();
    QTest::newRow("upper-case ending") << QStringLiteral("FORM.UIP");
}

void tst_PackageLoading::formMissing()
{
    QFETCH(QString, name);
    QList<Member> members = {{QStringLiteral("main.qs"), "var x = 1;"}};
    if (!name.isEmpty())
        members.append({name, m_form.first});
    ServerCore *core = load(members);
    QVERIFY(core);
    // A missing form is logged as type 3, a missing script as type 2; the text is the same for
    // both.
    QVERIFY(logLines().contains(QStringLiteral("3|File \"\" doesn`t exists!")));
    QVERIFY(!core->project.formWidget);
    QVERIFY(core->project.formData.isEmpty());
    QCOMPARE(core->project.formHash, 0u);
    // The script is adopted all the same.
    QVERIFY(!core->project.scriptFile.isEmpty());
}

// An uploaded package's form is held to the bounds every form loader
// keeps: the log says why it was not loaded.
void tst_PackageLoading::formPastItsBounds()
{
    // 10000 levels against a limit of 64. The form is refused, but the script beside it must still
    // be loaded.
    ServerCore *core = load({{QStringLiteral("f.uip"), HostileForms::nestedForm(10000)},
                             {QStringLiteral("main.qs"), "var x = 1;"}});
    QVERIFY(core);
    const QString dir = core->project.assembly.privateDirectory();
    QVERIFY(logLines().contains(
        QStringLiteral("3|Can`t load form \"%1/f.uip\": the form nests widgets more than 64 deep").arg(dir)));
    QVERIFY(!core->project.formWidget);
    QVERIFY(core->project.formData.isEmpty());
    QVERIFY(!core->project.scriptFile.isEmpty());
}

void tst_PackageLoading::damagedMembers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("line");
    QByteArray otherVersion = serverData(QStringLiteral("X"), QStringLiteral("secret"));
    // The version is a big-endian 32-bit word at the start, so byte 3 is its lowest byte. The rest
    // of the data, the key "secret" included, stays whole, which gives the log check in
    // damagedMembers something to find.
    otherVersion[3] = 2;  // version word 2
    QTest::newRow("server data of another version") << "p.dat" << otherVersion << "Can`t load database";
    // Nine bytes keep the four-byte version word intact, so the loader has to notice the missing
    // data after it.
    QTest::newRow("server data cut short")
        << "p.dat" << serverData(QStringLiteral("X"), QStringLiteral("secret")).left(9)
        << "Can`t load database";
    QTest::newRow("variables of another version")
        << "p.var" << QByteArray::fromHex("00000002 00000000") << "Can`t load variables";
    QTest::newRow("variables cut short")
        << "p.var" << variables({QStringLiteral("a")}).left(10) << "Can`t load variables";
    QTest::newRow("connection model of garbage")
        << "p.cm" << QByteArray("model = !!!\n") << "Can`t load connection";
    QTest::newRow("resources of garbage")
        << "p.rcc" << QByteArray("not a resource package") << "Can`t open resource";
}

void tst_PackageLoading::damagedMembers()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, line);
    ServerCore *core = load({{QStringLiteral("f.uip"), m_form.first}, {name, content}});
    QVERIFY(core);
    const QStringList lines = logLines();
    // The package has no script, so a missing-file line is logged too; filtering by the loader's
    // own text leaves that one out.
    const QStringList reported = lines.filter(line);
    QCOMPARE(reported.size(), 1);
    QVERIFY(reported.first().startsWith(QStringLiteral("2|")));
    QVERIFY(reported.first().endsWith(QStringLiteral("/") + name + QStringLiteral("\"!")));
    // Nothing claims it was loaded, and nothing of it was taken.
    QVERIFY(lines.filter(QStringLiteral("Loaded form")).size() == 1);
    // Together with the check above, this means that the form's line is the only "Loaded" line.
    QCOMPARE(lines.filter(QStringLiteral("Loaded")).size(), 1);
    QVERIFY(core->project.accessKey.isEmpty());
    QVERIFY(core->project.projectName.isEmpty());
    QVERIFY(core->project.variableInfos.isEmpty());
    // Keys never reach the log.
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("secret")));
}

void tst_PackageLoading::damagedPackage()
{
    const QString package = m_dir.filePath(QStringLiteral("bad.baf"));
    QVERIFY(writePackage(package,
                         {{QStringLiteral("f.uip"), m_form.first},
                          {QStringLiteral("p.dat"), serverData(QStringLiteral("X"), QStringLiteral("k"))}}));
    QFile f(package);
    // ReadWrite without Truncate keeps the content, so the write replaces only the first three
    // bytes and the members behind them stay as they were.
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.write("XQA");  // not the package magic
    f.close();
    m_core = std::make_unique<ServerCore>(false);
    m_core->loadBAF(NBString(package));
    // Only the form and the script are reported when absent; the other loaders stay silent about
    // members that are not there.
    QCOMPARE(logLines(), (QStringList{QStringLiteral("3|File \"\" doesn`t exists!"),
                                      QStringLiteral("2|File \"\" doesn`t exists!")}));
    QVERIFY(!m_core->project.formWidget);
    QVERIFY(m_core->project.accessKey.isEmpty());
    QVERIFY(m_core->project.resourceData.isEmpty());
}

void tst_PackageLoading::emptyPath()
{
    // Left in the runtime as if by an earlier project, to show that the new core with an empty
    // path clears it.
    TQRuntime::instance()->project.mainScript = QStringLiteral("old.qs");
    m_core = std::make_unique<ServerCore>(false);
    m_core->loadBAF(NBString());
    // Unlike a damaged package, an empty path does not even report a missing form or script.
    QVERIFY(logLines().isEmpty());
    QVERIFY(TQRuntime::instance()->project.mainScript.isEmpty());
    QVERIFY(m_core->project.assembly.privateDirectory().isEmpty());
}

void tst_PackageLoading::laterMemberWins()
{
    ServerCore *core =
        load({{QStringLiteral("a.dat"), serverData(QStringLiteral("First"), QStringLiteral("1"))},
              {QStringLiteral("b.dat"), serverData(QStringLiteral("Second"), QStringLiteral("2"))}});
    QVERIFY(core);
    QCOMPARE(QString(core->project.projectName), QStringLiteral("Second"));
    // One line, not two: the earlier member is passed over, not loaded and then overwritten.
    QCOMPARE(logLines().filter(QStringLiteral("Loaded database")).size(), 1);
}

// Loading a form creates a QWidget, which needs a QApplication; QTEST_MAIN sets one up when Qt
// Widgets is in use.
QTEST_MAIN(tst_PackageLoading)
#include "tst_packageloading.moc"
