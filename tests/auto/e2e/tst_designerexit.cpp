// The designers end as a user ends them: the system designer, the project
// designer and the device workbench, each the real program on a private X
// screen with every plug-in of the build loaded and a project open (a
// scheme, a server project whose script uses the script plug-ins, a
// dry-contact document), are asked to close their window the way a window
// manager asks it; each program then ends by itself with status 0. Their
// windows hold plug-in texts (palettes, combos, editors, completion lists)
// to the very end, after the plug-in objects are gone. The system designer
// also starts once as a new user starts it, without a project: no table
// of its database window waits for a database (and says so every second).

#include <common/moduledocuments.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <common/xscreen.h>
#include <kel/chunkstream.h>
#include <kel/propertystorage.h>
#include <shared/tqlobject.h>
#include <shared/tqlserverdata.h>
#include <shared/tqlserverproject.h>

#include <QDataStream>
#include <QDir>
#include <QTransform>
#include <QtTest>

namespace {

// The scheme file as the system designer saves it: its header word, then
// the scheme (here only the project's properties), the view's transform
// and centre.
QByteArray schemeFile(const QString &projectName)
{
    PropertyStorage properties;
    properties.addProperty(QStringLiteral("name"), projectName);
    ChunkStream scheme;
    scheme.add(2, properties);
    ChunkStream body;
    body.add(1, scheme.data());
    body.add(2, QTransform());
    body.add(3, QPointF());
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(ChunkStream::PayloadStreamVersion);
    s << quint32(0xAB000001) << body.data();
    return bytes;
}

// A server project whose script uses the script plug-ins, over server data
// of one lamp.
bool writeServerProject(const QString &folder)
{
    TQL::Object lamp;
    lamp.addProperty(QStringLiteral("level"), 0);
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("Lamp"), lamp);
    TQL::ServerProject project;
    project.scriptFiles = QStringList{QStringLiteral("main.qs")};
    project.mainScript = QStringLiteral("main.qs");
    project.makeEmptyNames(QStringLiteral("plant.tqproj"));
    return QDir().mkpath(folder) && data.save(folder + QStringLiteral("/plant.dat"))
           && TestFiles::writeFile(folder + QStringLiteral("/main.qs"),
                                   "function server_started() {\n"
                                   "    Energomera.get();\n"
                                   "    MQTT.start(\"tcp://127.0.0.1:1\", \"s\", \"\", \"\");\n"
                                   "    Cron.addSchedule(\"0 8 * * * *\", \"f\");\n"
                                   "}\n")
           && TestFiles::writeFile(folder + QStringLiteral("/plant.ui"),
                                   "<ui version=\"4.0\"><class>Form</class><widget class=\"QWidget\" "
                                   "name=\"Form\"/></ui>\n")
           && project.save(folder + QStringLiteral("/plant.tqproj"));
}

}  // namespace

class tst_DesignerExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void closeTheWindow_data();
    void closeTheWindow();

private:
    ScratchHome m_home;
    XScreen m_screen;
};

void tst_DesignerExit::initTestCase()
{
    if (!XScreen::available())
        QSKIP("Xvfb or xwd is not installed");
    QVERIFY(m_home.isValid());
    QString error;
    QVERIFY2(m_screen.start(&error), qPrintable(error));
}

void tst_DesignerExit::closeTheWindow_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("file");   // opened from the command line
    QTest::addColumn<QString>("title");  // of its window, once the file is open
    // First: the user's home has no settings of the designer yet.
    QTest::newRow("system designer, first start") << "tql_architect" << ""
                                                  << "TQ Architect - projects ()";
    QTest::newRow("system designer") << "tql_architect"
                                     << "plant/plant.tql"
                                     << "TQ Architect - plant.tql";
    QTest::newRow("project designer") << "tql_studio"
                                      << "studio/plant.tqproj"
                                      << "Tql Studio - plant";
    QTest::newRow("device workbench") << "tql_devbench"
                                      << "bench/inputs.tvp"
                                      << "Devbench - inputs.tvp";
}

void tst_DesignerExit::closeTheWindow()
{
    QFETCH(QString, program);
    QFETCH(QString, file);
    QFETCH(QString, title);
    const QString path = m_home.path(QStringLiteral("work/") + file);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (file.isEmpty()) {
        // Started without a file.
    } else if (program == QLatin1String("tql_architect")) {
        QVERIFY(TestFiles::writeFile(path, schemeFile(QStringLiteral("plant"))));
    } else if (program == QLatin1String("tql_studio")) {
        QVERIFY(writeServerProject(QFileInfo(path).absolutePath()));
    } else {
        QVERIFY(TestFiles::writeFile(path, ModuleDocuments::tavik({})));
    }

    TestProcess designer;
    QProcessEnvironment env = m_home.environment();
    env.insert(QStringLiteral("DISPLAY"), m_screen.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    designer.setProcessEnvironment(env);
    designer.setWorkingDirectory(m_home.path(QStringLiteral("work")));
    designer.setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY2(designer.startAndWait(TestProcess::binary(program), file.isEmpty() ? QStringList() : QStringList{path}),
             qPrintable(designer.errorString()));
    QVERIFY2(waitUntil([&] { return !m_screen.windows().filter(title).isEmpty(); }, 60000),
             qPrintable(m_screen.windows().join(" | ") + "\n"
                        + QString::fromLocal8Bit(designer.output().right(3000))));
    // Every plug-in library of the build is loaded.
    const QDir plugins(QFileInfo(TestProcess::binary(program)).dir().filePath(QStringLiteral("TQ_Plugins")));
    const QStringList libraries = plugins.entryList({QStringLiteral("lib*.so")}, QDir::Files);
    QVERIFY(libraries.size() >= 17);
    for (const QString &library : libraries)
        QVERIFY2(designer.output().contains("\"" + library.toUtf8() + "\" : loaded"), qPrintable(library));

    QVERIFY(designer.waitUntilIdle(30000));
    QVERIFY2(!designer.output().contains("[setTableName] Database in not opened!"),
             designer.output().right(3000).constData());
    QString error;
    QVERIFY2(m_screen.closeWindow(title, &error), qPrintable(error));
    QVERIFY2(designer.waitForExit(30000),
             qPrintable(m_screen.windows().join(" | ") + "\n"
                        + QString::fromLocal8Bit(designer.output().right(3000))));
    QVERIFY2(
        designer.exitStatus() == QProcess::NormalExit && designer.exitCode() == 0,
        qPrintable(
            QStringLiteral("exit status %1, code %2\n").arg(designer.exitStatus()).arg(designer.exitCode())
            + QString::fromLocal8Bit(designer.output().right(6000))));
}

QTEST_GUILESS_MAIN(tst_DesignerExit)
#include "tst_designerexit.moc"
