// The system designer as installed: its program folder (here the test's
// own, made a read-only mount in a private mount namespace, so even root
// cannot write there) holds no databases folder. The window says once that
// the databases go to the user's data folder instead, keeps them there, and
// makes new projects as anywhere else.

#include <common/boxanswerer.h>
#include <common/mountns.h>
#include <common/schemerig.h>
#include <common/scratchhome.h>

#include <tql_architect/core.h>
#include <tql_architect/tql_architect.h>

#include <QtTest>

class tst_ReadOnlyProgramFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void databasesInUserFolder();
    void newProject();

private:
    ScratchHome m_home;
    QString m_projects;
};

void tst_ReadOnlyProgramFolder::initTestCase()
{
    if (!MountNamespace::insideReadOnly())
        QSKIP("needs a private mount namespace (unshare -rm), which this machine does not allow");
    const QString programFolder = QCoreApplication::applicationDirPath();
    QVERIFY2(!QFileInfo(programFolder).isWritable(), qPrintable(programFolder));
    QVERIFY(!QDir().mkpath(programFolder + QStringLiteral("/probe")));
    QVERIFY(m_home.apply());
    m_projects = m_home.path(QStringLiteral("projects"));
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
    QFile prefs(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                + QStringLiteral("/tql_architect"));
    QVERIFY(prefs.open(QIODevice::WriteOnly));
    prefs.write("projects dir:s = " + m_projects.toUtf8() + "\n");
}

// The preferences' "TQ_Databases" lands in the user's data folder; the
// notice comes with the first window only. (The program's folder is not
// listed afterwards: the mount keeps this program from writing there, and
// the other tests of this build share the folder writable.)
void tst_ReadOnlyProgramFolder::databasesInUserFolder()
{
    const QString own = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                        + QStringLiteral("/TQ_Databases/");
    QVERIFY(!QFileInfo::exists(own));
    {
        BoxAnswerer boxes;
        TQDesigner window;
        QCOMPARE(SchemeRig::core()->databasesDir, own);
        QVERIFY(QFileInfo(own).isDir());
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(QStringLiteral("cannot be written"))
                     && boxes.texts.first().contains(QDir::toNativeSeparators(own)),
                 qPrintable(boxes.texts.first()));
    }
    BoxAnswerer later;
    TQDesigner again;
    QCOMPARE(SchemeRig::core()->databasesDir, own);
    QVERIFY2(later.texts.isEmpty(), qPrintable(later.texts.join('\n')));
}

// "New" makes the project folder with its device database.
void tst_ReadOnlyProgramFolder::newProject()
{
    TQDesigner window;
    BoxAnswerer answerer;
    answerer.setInput(QStringLiteral("house"));
    QVERIFY(window.newProject(QStringLiteral("proposal")));
    QCOMPARE(SchemeRig::core()->projectName, QStringLiteral("house"));
    const QDir project(QDir(m_projects).filePath(QStringLiteral("house")));
    QVERIFY(project.exists());
    QVERIFY(QFileInfo(project.filePath(QStringLiteral("db_house_v1.dat"))).isFile());
    QVERIFY(SchemeRig::core()->database.isOpen());
}

int main(int argc, char *argv[])
{
    // The program's folder read-only, as an installed program's is.
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) > 0)
        MountNamespace::reexecWithReadOnly(argc, argv, {QFileInfo(QFile::decodeName(self)).absolutePath()});
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_ReadOnlyProgramFolder tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_readonlyprogramfolder.moc"
