// Package upload: the file replacement on its own (checked, written beside
// and renamed, the old package kept on any failure), then the real server
// core with administrator and panel clients on the packet stream: an upload
// restarts the server with the new project, a damaged one is refused and
// the old project runs on, uploads of other roles and empty ones get no
// answer, and a server in stand-by takes the upload too.

#include "serverprobe.h"
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <neb/nbbinarystream.h>
#include <neb/nbbroadcast.h>
#include <server/server_core.h>
#include <server/server_election.h>
#include <server/server_starter.h>
#include <server/server_upload.h>
#include <shared/tqbase.h>
#include <shared/tqprotocol.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TQProtocol;

namespace {

// The next packet whose id is one of `ids` (others are skipped); -1 when
// none came in time.
int nextOf(ServerProbe &probe, const QList<int> &ids, int timeoutMs = 10000)
{
    // One clock covers the whole call, so skipped packets do not extend the time limit.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Each wait gets only what is left: after 9990 of 10000 ms that is 10 ms. The lower bound
        // of 1 covers the clock passing the limit between the loop's check and this line.
        const int id = probe.next(nullptr, int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        // A negative id ends the search at once instead of being skipped as an unwanted packet.
        if (id < 0 || ids.contains(id))
            return id;
    }
    return -1;
}

// The package goes through the stream's operator and is not sent as raw bytes.
QByteArray uploadBody(const QByteArray &package)
{
    NBBinaryStream<> s;
    s << package;
    return s.data();
}

const NBString Password = NBString(QStringLiteral("upload secret"));

}  // namespace

// The packages and the password hash are made once; the package file is restored before each test
// and the server is destroyed after it. Tests of the replacement alone need no server, the others
// call startServer() first.
class tst_ServerUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void replacePackage_data();
    void replacePackage();
    void failedWriteKeepsThePackage();

    void uploadRestartsWithTheNewPackage();
    void refusedUploadKeepsTheOldProject_data();
    void refusedUploadKeepsTheOldProject();
    void ignoredUploads_data();
    void ignoredUploads();
    void uploadToAServerInStandby();

private:
    // Asked anew at each use, because an accepted upload replaces the core. A pointer kept from
    // before may only be compared, not followed, once a restart is possible.
    ServerCore *core() const { return m_starter->serverCore(); }
    // Starts the server on the package; with `standby` the failure counter
    // is at its limit first.
    void startServer(bool standby = false);
    // Gives null when the connection or the first answer fails, so callers check the result before
    // using it.
    std::unique_ptr<ServerProbe> connected(int role);
    QString package(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".baf")); }

    // Declared first and so destroyed last, after the server and the scratch home that use the
    // folder.
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    QByteArray m_hash;
    // The content every test starts with in "running.baf"; a kept package is recognised by
    // comparing with it.
    QByteArray m_first;
    // The content that is uploaded, valid but different from the first.
    QByteArray m_second;
    std::unique_ptr<ServerStarter> m_starter;
};

void tst_ServerUpload::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    // Set before any core exists, so that no test server announces itself beyond this machine.
    NBBroadcast::setLoopbackOnlyDefault(true);
    m_hash = passwordHash(Password);
    QVERIFY(CounterProject::make(package("first"), m_dir.filePath("first"), "First", "k1"));
    QVERIFY(CounterProject::make(package("second"), m_dir.filePath("second"), "Second", "k2"));
    m_first = TestFiles::readFile(package("first"));
    m_second = TestFiles::readFile(package("second"));
    // Both must begin with the package mark, and they must differ, or a replaced file could not be
    // told from a kept one.
    QVERIFY(m_first.startsWith("TQA") && m_second.startsWith("TQA") && m_first != m_second);
}

void tst_ServerUpload::init()
{
    // Undoes what the previous test or data row may have uploaded.
    QVERIFY(TestFiles::writeFile(package("running"), m_first));
}

void tst_ServerUpload::cleanup()
{
    m_starter.reset();
}

void tst_ServerUpload::startServer(bool standby)
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    // A temporary starter is made just to learn the path. The file goes before the real starter is
    // constructed, so settings of an earlier test cannot reach it.
    QFile::remove(ServerStarter().configFile);
    m_starter = std::make_unique<ServerStarter>();
    // Written before restart(), which decides by this number: 0 gives a normal start, maxFailures
    // gives stand-by.
    QVERIFY(TestFiles::writeFile(m_starter->failuresFile,
                                 QByteArray::number(standby ? m_starter->maxFailures : 0)));
    m_starter->adminPassword = AdminPassword::fromHash(m_hash);
    m_starter->restart(package("running"));
    QVERIFY(core());
    QCOMPARE(m_starter->isStandby(), standby);
    // The election takes time after the start; tests go on only when this core has become main.
    QTRY_VERIFY(core()->election.isMain());
}

std::unique_ptr<ServerProbe> tst_ServerUpload::connected(int role)
{
    auto probe = std::make_unique<ServerProbe>();
    if (!probe->connect())
        return nullptr;
    // Only the administrator sends the hash; the other roles identify themselves with an empty
    // one.
    probe->identify(role, role == TQServer::RoleAdmin ? m_hash : QByteArray());
    probe->send(DataPacket::KeepAlive);
    // The answer to the keep-alive has id 0 and shows that the server is serving this client after
    // its identification.
    if (nextOf(*probe, {0}) != 0)
        return nullptr;
    return probe;
}

// The refused rows cover both causes: bytes that do not pass as a package, and a good package that
// cannot be written.
void tst_ServerUpload::replacePackage_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("upload");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("package") << "running.baf" << m_second << true;
    QTest::newRow("new file") << "new.baf" << m_second << true;
    QTest::newRow("not a package") << "running.baf" << QByteArray("garbage that is no package") << false;
    // Two of the three bytes of the mark "TQA", so the check must cope with less data than it
    // looks for.
    QTest::newRow("header only partly") << "running.baf" << QByteArray("TQ") << false;
    QTest::newRow("empty") << "running.baf" << QByteArray() << false;
    QTest::newRow("missing folder") << "missing/running.baf" << m_second << false;
}

void tst_ServerUpload::replacePackage()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, upload);
    QFETCH(bool, replaced);
    const QString path = m_dir.filePath(target);
    const QByteArray before = TestFiles::readFile(path);
    QString error;
    QCOMPARE(PackageUpload::replacePackage(path, upload, &error), replaced);
    QCOMPARE(TestFiles::readFile(path), replaced ? upload : before);
    // An error text is expected exactly when the replacement fails.
    QCOMPARE(error.isEmpty(), replaced);
    // No temporary file stays behind.
    const QStringList left = QDir(m_dir.path()).entryList({"*.baf.*", "*.baf~*"}, QDir::Files | QDir::Hidden);
    // The patterns look for names with something added behind ".baf", hidden ones included.
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

void tst_ServerUpload::failedWriteKeepsThePackage()
{
    QString error;
    bool replaced = true;
    {
        // Half the package fits, so the write starts and then fails part way. The limit ends with
        // the block, before the checks.
        TestFiles::FileSizeLimit disk(rlim_t(m_second.size() / 2));
        QVERIFY(disk.ok());
        replaced = PackageUpload::replacePackage(package("running"), m_second, &error);
    }
    QVERIFY(!replaced);
    QVERIFY(!error.isEmpty());
    QCOMPARE(TestFiles::readFile(package("running")), m_first);
    // The exact list shows that the old package is there and that no half-written neighbour is.
    QCOMPARE(QDir(m_dir.path()).entryList({"running*"}, QDir::Files | QDir::Hidden),
             QStringList{"running.baf"});
}

void tst_ServerUpload::uploadRestartsWithTheNewPackage()
{
    startServer();
    QCOMPARE(QString(core()->project.projectName), QStringLiteral("First"));
    auto admin = connected(TQServer::RoleAdmin);
    QVERIFY(admin);
    admin->send(AdminPacket::AdminUpload, uploadBody(m_second));
    // 101 is the answer to an accepted upload, 102 to a refused one. Waiting for both makes a
    // refusal fail here at once instead of after the timeout.
    QCOMPARE(nextOf(*admin, {101, 102}), 101);
    // The answer came before the restart ended the connection.
    QVERIFY(admin->waitLost());
    // A new core may live at the old one's address: the project tells them apart.
    QTRY_VERIFY(core() && QString(core()->project.projectName) == QStringLiteral("Second"));
    QCOMPARE(TestFiles::readFile(package("running")), m_second);
    // The counter was reset for the upload, then counted this start.
    QCOMPARE(TestFiles::readFile(m_starter->failuresFile), QByteArray("1"));
    // The new core has an election of its own, and the panel connects once it is main.
    QTRY_VERIFY(core()->election.isMain());
    QVERIFY(connected(TQServer::RoleGui));
}

void tst_ServerUpload::refusedUploadKeepsTheOldProject_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("not a package") << "garbage";
    QTest::newRow("disk full") << "full";
    QTest::newRow("package folder missing") << "folder";
    QTest::newRow("started without a package") << "nopath";
}

void tst_ServerUpload::refusedUploadKeepsTheOldProject()
{
    QFETCH(QString, why);
    startServer();
    // Kept only to be compared later: the same address together with the old project name means
    // that no restart took place.
    ServerCore *first = core();
    auto admin = connected(TQServer::RoleAdmin);
    QVERIFY(admin);
    QByteArray upload = m_second;
    // The cause is set up after the start, so the server has loaded its project normally. For the
    // two path rows the running core's own package path is changed.
    if (why == "garbage")
        upload = QByteArray(5000, 'x');
    else if (why == "folder")
        core()->bafPath = NBString(m_dir.filePath("missing/running.baf"));
    else if (why == "nopath")
        core()->bafPath = NBString();
    int answer = -1;
    {
        std::unique_ptr<TestFiles::FileSizeLimit> disk;
        // The core runs in this process, so the limit applies to its writes as well. The pointer
        // stays empty in the other rows, and the block lifts the limit once the answer is in.
        if (why == "full")
            disk = std::make_unique<TestFiles::FileSizeLimit>(rlim_t(m_second.size() / 2));
        admin->send(AdminPacket::AdminUpload, uploadBody(upload));
        answer = nextOf(*admin, {101, 102});
    }
    QCOMPARE(answer, 102);
    QCOMPARE(TestFiles::readFile(package("running")), m_first);
    // Gives a restart that was wrongly scheduled the time to happen before the core is compared.
    QTest::qWait(200);
    QCOMPARE(core(), first);
    QCOMPARE(QString(core()->project.projectName), QStringLiteral("First"));
    // The session goes on.
    admin->send(DataPacket::KeepAlive);
    QCOMPARE(nextOf(*admin, {0}), 0);
}

void tst_ServerUpload::ignoredUploads_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("empty");
    QTest::newRow("panel") << int(TQServer::RoleGui) << false;
    QTest::newRow("device forwarding") << int(TQServer::RoleDeviceForward) << false;
    QTest::newRow("administrator, zero bytes") << int(TQServer::RoleAdmin) << true;
}

void tst_ServerUpload::ignoredUploads()
{
    QFETCH(int, role);
    QFETCH(bool, empty);
    startServer();
    ServerCore *first = core();
    // Does not use connected(): here the upload follows directly on the identification, and the
    // keep-alive behind it marks the end.
    auto client = std::make_unique<ServerProbe>();
    QVERIFY(client->connect());
    // Device forwarding sends the right hash too, so in that row the role alone is the reason for
    // the missing answer.
    client->identify(role, role == TQServer::RoleGui ? QByteArray() : m_hash);
    client->send(AdminPacket::AdminUpload, uploadBody(empty ? QByteArray() : m_second));
    client->send(DataPacket::KeepAlive);
    // The keep-alive answer comes, no upload verdict before it.
    QCOMPARE(nextOf(*client, {0, 101, 102}), 0);
    QTest::qWait(200);
    QCOMPARE(core(), first);
    QCOMPARE(TestFiles::readFile(package("running")), m_first);
}

void tst_ServerUpload::uploadToAServerInStandby()
{
    startServer(true);
    // In stand-by the package is not loaded, so the project has no name yet.
    QCOMPARE(QString(core()->project.projectName), QString());
    auto admin = connected(TQServer::RoleAdmin);
    QVERIFY(admin);
    admin->send(AdminPacket::AdminUpload, uploadBody(m_second));
    QCOMPARE(nextOf(*admin, {101, 102}), 101);
    QTRY_VERIFY(core() && QString(core()->project.projectName) == QStringLiteral("Second"));
    // The upload must have reset the failure counter, or the new start would have ended in
    // stand-by again.
    QVERIFY(!m_starter->isStandby());
}

TQL_NETNS_TEST_MAIN(tst_ServerUpload)
#include "tst_serverupload.moc"
