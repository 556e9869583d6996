#include "fakepanelserver.h"
#include "panelfixture.h"
#include <common/boxanswerer.h>
#include <common/scratchhome.h>
#include <common/testprocess.h>
#include <neb/nbbinarystream.h>
#include <shared/tqprotocol.h>

#include <QDirIterator>
#include <QEventLoop>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

using namespace TQProtocol;

// A critical failure ends the program with a non-zero code. Each such end
// stops every event loop of the process for good, so one process sees one:
// a data-driven case runs each of its rows in a process of its own (this
// program again, asked for that row alone).
class tst_PanorExit : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;

    static constexpr const char *RowVariable = "TQL_PANOR_EXIT_ROW";

    // Runs the current row in a process of its own: whether it passed there.
    static bool passesInOwnProcess()
    {
        TestProcess row;
        row.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(RowVariable), QStringLiteral("1"));
        row.setProcessEnvironment(environment);
        const QString select = QStringLiteral("%1:%2").arg(QLatin1String(QTest::currentTestFunction()),
                                                           QLatin1String(QTest::currentDataTag()));
        if (!row.startAndWait(QCoreApplication::applicationFilePath(), {select})) {
            qWarning().noquote() << "the row's process did not start:" << row.errorString();
            return false;
        }
        const bool passed =
            row.waitForExit(120000) && row.exitStatus() == QProcess::NormalExit && row.exitCode() == 0;
        if (!passed)
            qWarning().noquote() << "the row's process:\n" << QString::fromUtf8(row.output());
        return passed;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());
        QCoreApplication::setApplicationName("TQL_Panor");
    }

    // A server that names no version cannot be talked to at all.
    void serverWithoutVersionEndsTheProgram()
    {
        FakePanelServer server;
        server.version.clear();
        QVERIFY(server.listen());
        Panel panel;
        BoxAnswerer boxes;
        QSignalSpy status(&panel.client, &RemoteClient::statusChanged);
        QEventLoop loop;
        QTimer::singleShot(0, [&] { panel.client.connect(server.address()); });
        QTimer::singleShot(15000, &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 1);
        QCOMPARE(boxes.texts, QStringList{"Too old server (\"\")!"});
        QCOMPARE(status.last().at(0).toString(), QString("Server error"));
        QVERIFY(server.receivedWithId(DataPacket::AccessKey).isEmpty());
    }

    // A package name that would reach outside the download folder: the
    // operator is told there is no package (status, then the critical box,
    // which ends the program), nothing is asked for and nothing is written,
    // in the download folder or beside it.
    void unsafePackageNameEndsTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("dots") << "..";
        QTest::newRow("dot") << ".";
        QTest::newRow("climb") << "../evil";
        QTest::newRow("sub-folder") << "a/b";
    }
    void unsafePackageNameEndsTheProgram()
    {
        if (!qEnvironmentVariableIsSet(RowVariable)) {
            QVERIFY(passesInOwnProcess());
            return;
        }
        QFETCH(QString, name);
        FakePanelServer server;
        server.form = panelForm();
        server.resources = panelResources();
        server.loadForm();
        QVERIFY(server.listen());
        Panel panel;
        BoxAnswerer boxes;
        panel.client.connect(server.address());
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageKeyForm), 10000);
        auto *line = panel.window.findChild<QLineEdit *>("lineKey");
        QVERIFY(line);
        QTest::keyClicks(line, "k1");
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageForm), 10000);
        const int conn = server.connectionOfRole(TQServer::RoleGui);
        QTRY_VERIFY_WITH_TIMEOUT(server.isReady(conn), 10000);

        const QString folder = panel.client.downloadFolder();
        const auto filesAround = [&folder] {
            QStringList files;
            QDirIterator it(folder + QStringLiteral("../.."),
                            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
            files.sort();
            return files;
        };
        const QStringList before = filesAround();
        QSignalSpy status(&panel.client, &RemoteClient::statusChanged);
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("[RemoteClient::packageNameReceived] Warning: package "
                                                       "name %1 is no plain file name; nothing asked for")
                                            .arg(name)));
        NBBinaryStream<> offer;
        offer << NBString(name);
        QEventLoop loop;
        QTimer::singleShot(0,
                           [&] { server.send(conn, PackagePacket::RemotePanorPackageName, offer.data()); });
        QTimer::singleShot(15000, &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 1);
        QCOMPARE(boxes.texts, QStringList{"No package on server!\nCall to administrator"});
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QString("No package on server"));
        QCOMPARE(panel.window.statusText(), QString("No package on server"));
        QCOMPARE(server.receivedWithId(PackagePacket::RemotePanorPackageRequest).size(), 0);
        // Not even a package sent unasked under that name is written.
        NBBinaryStream<> pushed;
        pushed << NBString(name) << QByteArray("pushed");
        QTest::ignoreMessage(QtWarningMsg,
                             "[RemoteClient::packageReceived] Warning: package nobody asked for dropped");
        server.send(conn, PackagePacket::RemotePanorPackage, pushed.data());
        server.find<QSlider>("dimmer")->setValue(6);
        server.pushDiff();
        QTRY_COMPARE_WITH_TIMEOUT(panel.find<QSlider>("dimmer")->value(), 6, 10000);
        QCOMPARE(filesAround(), before);
    }
};

QTEST_MAIN(tst_PanorExit)
#include "tst_panorexit.moc"
