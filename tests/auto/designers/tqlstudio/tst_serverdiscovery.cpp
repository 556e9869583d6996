// The project designer finding servers by itself, in a private network
// namespace with the real server: the upload dialog's and the Server
// pane's lists show a server on the loopback of this machine and one on
// the network (a server in a namespace of its own, on a bridge), and their
// status says so when nothing answers. The real project designer program
// finds the loopback server in its Server pane as well.
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/serverrig.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <shared/tqserverstreewidget.h>
#include <tqlstudio/server_manager.h>
#include <tqlstudio/upload_dialog.h>

#include <QLabel>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The rows of a server list: project, then address.
QStringList rows(TQServersTreeWidget *list)
{
    QStringList out;
    auto *tree = list->findChild<QTreeWidget *>(QStringLiteral("tree"));
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0) + QLatin1Char('@') + tree->topLevelItem(i)->text(4);
    return out;
}

// How long a search may take on a loaded machine: discovery, then the
// probe's connection and answer.
constexpr int FoundWithinMs = 20000;

}  // namespace

class tst_ServerDiscovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerRig> m_rig;
    QString m_package;

private slots:
    void initTestCase()
    {
        if (!NetnsRig::inside())
            QSKIP("needs a private network namespace (unshare -rn): the loopback and the network "
                  "must hold this test's servers only");
        m_rig = std::make_unique<ServerRig>();
        QVERIFY(m_rig->isValid());
        QVERIFY(m_rig->home().apply());
        m_package = m_rig->path(QStringLiteral("counter.baf"));
        QVERIFY(CounterProject::make(m_package, m_rig->path(QStringLiteral("counter")),
                                     QStringLiteral("Counter"), QStringLiteral("k")));
    }
    void cleanupTestCase()
    {
        if (m_rig && !m_rig->stopServer())
            qWarning().noquote() << "server output:\n" << m_rig->serverOutput(true).right(4000);
    }

    // Nothing runs: after the wait both say that nothing answers.
    void nothingAnswers()
    {
        UploadDialog dialog;
        ServerManager pane;
        QCOMPARE(dialog.state(), QStringLiteral("Waiting for your click"));
        QVERIFY(waitUntil([&] { return dialog.state() == UploadDialog::noServerText(); },
                          TQServersTreeWidget::AnswerWaitMs + 5000));
        QVERIFY(waitUntil([&] { return pane.label->text() == ServerManager::noServerText(); }, 5000));
        QVERIFY(rows(dialog.treeServers).isEmpty());
    }

    // A server on this machine's loopback (the namespace has no other
    // network): both lists show it at 127.0.0.1, and the status is back
    // to its normal text once it answered.
    void loopbackServer()
    {
        UploadDialog dialog;
        ServerManager pane;
        QVERIFY(waitUntil([&] { return dialog.state() == UploadDialog::noServerText(); },
                          TQServersTreeWidget::AnswerWaitMs + 5000));
        QString error;
        QVERIFY2(m_rig->startServer(m_package, &error), qPrintable(error));
        const QString expected = QStringLiteral("Counter@127.0.0.1:13361");
        QVERIFY2(waitUntil([&] { return rows(dialog.treeServers).contains(expected); }, FoundWithinMs),
                 qPrintable(rows(dialog.treeServers).join(QStringLiteral(", "))));
        QVERIFY2(waitUntil([&] { return rows(pane.treeServers).contains(expected); }, FoundWithinMs),
                 qPrintable(rows(pane.treeServers).join(QStringLiteral(", "))));
        QVERIFY(waitUntil([&] { return dialog.state() == QStringLiteral("Waiting for your click"); }, 5000));
        QVERIFY(waitUntil([&] { return pane.label->text() == QStringLiteral("Select server:"); }, 5000));
        QVERIFY(dialog.treeServers->answeringServers() >= 1);
    }

    // The real program: its Server pane finds the loopback server and says
    // so in its log.
    void realProgram()
    {
        QString error;
        if (!m_rig->serverRunning())
            QVERIFY2(m_rig->startServer(m_package, &error), qPrintable(error));
        // The rig's home: a nested one would give the program's
        // single-instance socket a path longer than sockets take.
        TestProcess studio;
        studio.setProcessEnvironment(m_rig->environment());
        studio.setWorkingDirectory(m_rig->path());
        studio.setProcessChannelMode(QProcess::MergedChannels);
        QVERIFY(studio.startAndWait(TestProcess::binary(QStringLiteral("tql_studio")), {}));
        QVERIFY2(
            studio.waitForOutput("[TQServersTreeWidget] Server \"Counter\" answers at \"127.0.0.1:13361\"",
                                 FoundWithinMs),
            studio.output().right(3000).constData());
        studio.stop(10000);
    }

    // A server on the network (its own namespace behind a bridge): listed
    // under its address there, beside the one on this machine.
    void networkServer()
    {
        QString error;
        if (!m_rig->serverRunning())
            QVERIFY2(m_rig->startServer(m_package, &error), qPrintable(error));
        ScratchHome home;
        QVERIFY(home.isValid());
        QVERIFY(QDir().mkpath(home.path(QStringLiteral("work"))));
        const QString package = home.path(QStringLiteral("far.baf"));
        QVERIFY(CounterProject::make(package, home.path(QStringLiteral("far")), QStringLiteral("Far"),
                                     QStringLiteral("k")));
        NetnsRig rig;
        NetnsServer *far = rig.startApart(TestProcess::binary(QStringLiteral("TQL_Server")),
                                          {QStringLiteral("--no-graphics"), package}, home.environment(),
                                          home.path(QStringLiteral("work")), &error);
        QVERIFY2(far, qPrintable(error));
        QVERIFY2(far->waitForOutput("Server started as main", 30000), far->output().right(3000).constData());
        UploadDialog dialog;
        ServerManager pane;
        const QString expected = QStringLiteral("Far@") + far->address() + QStringLiteral(":13361");
        QVERIFY2(waitUntil([&] { return rows(dialog.treeServers).contains(expected); }, FoundWithinMs),
                 qPrintable(rows(dialog.treeServers).join(QStringLiteral(", "))));
        QVERIFY2(waitUntil([&] { return rows(pane.treeServers).contains(expected); }, FoundWithinMs),
                 qPrintable(rows(pane.treeServers).join(QStringLiteral(", "))));
        QVERIFY(waitUntil(
            [&] {
                for (const QString &row : rows(dialog.treeServers))
                    if (row.startsWith(QStringLiteral("Counter@")))
                        return true;
                return false;
            },
            FoundWithinMs));
    }
};

TQL_NETNS_TEST_MAIN(tst_ServerDiscovery)
#include "tst_serverdiscovery.moc"
