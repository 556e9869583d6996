// The local test run (F12) of the demo's blocks: the form runs in the
// designer, a button's command goes out on a real pseudo-terminal byte for
// byte, closing the test form stops the run and closes the device, and a
// second run works the same.
#include <common/demoproject.h>
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <common/testwait.h>
#include <shared/tqruntime.h>
#include <tqlstudio/form_widget.h>
#include <tqlstudio/tql_studio.h>
#include <widgets/tqlbutton.h>

#include <QAction>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class tst_TestRun : public QObject
{
    Q_OBJECT

    ScratchHome m_home;
    PtyPair m_pty;
    int m_far = -1;  // the device's end of the line, read by the test
    QString m_project;

    QByteArray readFar(int count)
    {
        QByteArray got;
        waitUntil(
            [&] {
                char buffer[64];
                const ssize_t n = ::read(m_far, buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, int(n));
                return got.size() >= count;
            },
            10000);
        return got;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.apply());
        QCoreApplication::setApplicationName(QStringLiteral("tqlstudio"));
        QVERIFY2(m_pty.start(m_home.path("tty-studio"), m_home.path("tty-device")),
                 qPrintable(m_pty.error()));
        m_far =
            ::open(QFile::encodeName(m_home.path("tty-device")).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(m_far >= 0);
        QString error;
        QVERIFY2(DemoProject::pack(m_home.environment(), m_home.path("demo.baf"),
                                   QStringLiteral(TQL_DEMO_PROJECT_DIR "/panel.ui"),
                                   "function server_started() { TQL.log(\"test run\", 1); }\n",
                                   m_home.path("tty-studio"), m_home.path("demo"), &error),
                 qPrintable(error));
        // The maker's folder holds the demo's server data, variables and
        // connection model: a designer project over them and the form.
        const QString work = m_home.path("demo/work");
        QFile::remove(work + "/panel.ui");
        QVERIFY(QFile::copy(QStringLiteral(TQL_DEMO_PROJECT_DIR "/panel.ui"), work + "/panel.ui"));
        TQL::ServerProject project;
        project.addScriptFile("main.qs");
        project.uiFile = "panel.ui";
        project.datFile = "demo.dat";
        project.varFile = "demo.var";
        project.cmFile = "demo.cm";
        m_project = work + "/demo.tqproj";
        QVERIFY(project.save(m_project));
    }
    void cleanupTestCase()
    {
        if (m_far >= 0)
            ::close(m_far);
    }

    void buttonReachesTheLine_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("on") << "buttonOn" << QByteArray::fromHex("a10164");
        QTest::newRow("off") << "buttonOff" << QByteArray::fromHex("a10100");
    }
    void buttonReachesTheLine()
    {
        TqlStudio w;
        QVERIFY(w.load(m_project));
        QFETCH(QString, button);
        QFETCH(QByteArray, frame);
        // Two runs in a row: the second hands everything to the engine again.
        for (int run = 0; run < 2; ++run) {
            w.actionTest_with_form->trigger();
            QWidget *form = w.widgetForm->testForm();
            QVERIFY(form);
            QVERIFY(form->isVisible());
            QVERIFY(TQRuntime::instance()->testMode);
            QCOMPARE(TQRuntime::instance()->serverData.resourceDir, QDir::currentPath() + "/res");
            auto *b = form->findChild<TQLButton *>(button);
            QVERIFY(b);
            QTest::mouseClick(b, Qt::LeftButton);
            QCOMPARE(readFar(frame.size()).toHex(), frame.toHex());
            // Closing the test form ends the run and closes the device.
            form->close();
            QVERIFY(waitUntil([] { return !TQRuntime::instance()->jsEngine; }, 10000));
            QVERIFY(!w.widgetForm->testForm());
            for (NBIODevice *device : TQRuntime::instance()->connection.boundedDevices())
                QVERIFY(!device->isOpen());
        }
    }
};

QTEST_MAIN(tst_TestRun)
#include "tst_testrun.moc"
