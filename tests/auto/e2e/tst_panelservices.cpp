// What a panel gets from the real server besides its form, in a private
// network namespace: the answer "use your cache" for a form and resource
// package it holds byte for byte (by their MurmurHash3, as any panel built
// to that hash computes it), its client program from the server's package
// folder, and the server's messages, which the real panel program shows as
// popups on an Xvfb screen. The projects are the demo's blocks with scripts
// of these cases, on a socat pseudo-terminal pair the demo's device
// simulator answers.

#include <common/boxanswerer.h>
#include <common/demoproject.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/scriptedpanel.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/xscreen.h>

#include <neb/nbcrypt.h>
#include <panor/keystore.h>
#include <panor/panorwindowbase.h>
#include <panor/remoteclient.h>
#include <shared/tqbase.h>
#include <shared/tqpackages.h>
#include <shared/tqprotocol.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace TQProtocol;

namespace {

const QString ProjectName = QStringLiteral("TQL demo");
const QString AccessKey = QStringLiteral("demo");
const QString Address = QStringLiteral("127.0.0.1:%1").arg(TQNetworkTypes::DefaultTcpPort);

const QByteArray QuietScript = "function server_started() {}\n";
const QByteArray BellScript = R"(
var bell = TQL.newTimer();
bell.timeout.connect(function() { TQL.message("Door open at the gate"); });
function server_started() {
    bell.start(1000);
}
)";

// MurmurHash3, x86 32-bit, seed 0, as a panel of any build computes the
// hashes of what it holds; written here from its definition, apart from
// the platform's.
quint32 murmur3(const QByteArray &data)
{
    const auto rotl = [](quint32 x, int r) { return (x << r) | (x >> (32 - r)); };
    const auto mix = [&](quint32 k) { return rotl(k * 0xcc9e2d51u, 15) * 0x1b873593u; };
    const auto *p = reinterpret_cast<const quint8 *>(data.constData());
    const int n = data.size();
    quint32 h = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        h ^= mix(quint32(p[i]) | quint32(p[i + 1]) << 8 | quint32(p[i + 2]) << 16 | quint32(p[i + 3]) << 24);
        h = rotl(h, 13) * 5 + 0xe6546b64u;
    }
    quint32 tail = 0;
    for (int shift = 0; i < n; ++i, shift += 8)
        tail |= quint32(p[i]) << shift;
    if (n % 4)
        h ^= mix(tail);
    h ^= quint32(n);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// Texts of a packet body: one string each, as the server writes them.
QString firstText(const QByteArray &body)
{
    NBString text;
    NBBinaryStream<> in(body);
    in >> text;
    return text;
}

}  // namespace

class tst_PanelServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void cacheAnsweredByHash();
    void clientPackage();
    void messagesAsPopups();

private:
    // The demo's blocks with the script, packed as name.baf; empty on failure.
    QString package(const QString &name, const QByteArray &script);
    bool startServer(const QString &package, const QString &program = QString());
    // A copy of the server program in a folder of its own, with the client
    // packages given (file name, bytes) in its "packages/Panor_remote/".
    QString serverWithPackages(const QList<QPair<QString, QByteArray>> &packages);
    // Packets of the id the link received so far (others dropped).
    static QList<QByteArray> bodies(PanelLink &link, int id);

    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    QString m_serverTty;
};

void tst_PanelServices::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; this test needs it");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    // This process plays panels: its settings (the key store) and downloads
    // go to the rig's folders, as the panel program's do.
    QVERIFY(m_rig->home().apply());
    m_serverTty = m_rig->deviceLine();
    QString error;
    QVERIFY2(m_rig->startDemoDevice(m_pty, &error), qPrintable(error));

    // The key the operator typed once, stored as the panel stores it.
    QCoreApplication::setOrganizationName(QStringLiteral("TQL"));
    QCoreApplication::setApplicationName(QStringLiteral("TQL_Panor"));
    KeyStore keys;
    keys.load();
    keys.setKey(ProjectName, parseServerAddress(Address).fullAddress(), AccessKey);
}

void tst_PanelServices::cleanup()
{
    if (m_rig && !m_rig->stopServer())
        qWarning().noquote() << "server output:\n" << m_rig->serverOutput(true).right(4000);
}

QString tst_PanelServices::package(const QString &name, const QByteArray &script)
{
    return DemoProject::pack(*m_rig, name, QStringLiteral(TQL_DEMO_PROJECT_DIR "/panel.ui"), script,
                             m_serverTty);
}

bool tst_PanelServices::startServer(const QString &package, const QString &program)
{
    QString error;
    if (m_rig->startServer(package, &error, {}, 30000, program))
        return true;
    qWarning().noquote() << "[tst_PanelServices]" << error;
    return false;
}

QString tst_PanelServices::serverWithPackages(const QList<QPair<QString, QByteArray>> &packages)
{
    const QString folder = m_rig->path(QStringLiteral("server-bin"));
    const QString program = folder + QStringLiteral("/TQL_Server");
    const QString packageFolder = folder + QStringLiteral("/packages/Panor_remote/");
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(packageFolder)
        || !QFile::copy(TestProcess::binary(QStringLiteral("TQL_Server")), program))
        return QString();
    // Plug-ins are found beside the program.
    const QString plugins = QFileInfo(TestProcess::binary(QStringLiteral("TQL_Server"))).absolutePath()
                            + QStringLiteral("/TQ_Plugins");
    if (QFileInfo(plugins).isDir())
        QFile::link(plugins, folder + QStringLiteral("/TQ_Plugins"));
    for (const auto &package : packages)
        if (!TestFiles::writeFile(packageFolder + package.first, package.second))
            return QString();
    return program;
}

QList<QByteArray> tst_PanelServices::bodies(PanelLink &link, int id)
{
    QList<QByteArray> out;
    for (const PanelLink::Packet &p : link.takePackets())
        if (p.id == id)
            out << p.body;
    return out;
}

// A panel that holds exactly the server's form and resource package is told
// to use them (7 and 6) instead of receiving them again, when it sends
// their MurmurHash3 as the Part defines it.
void tst_PanelServices::cacheAnsweredByHash()
{
    // The hash written here is the one panels use: the reference vectors.
    QCOMPARE(murmur3(QByteArray()), 0u);
    QCOMPARE(murmur3("hello"), 0x248bfa47u);
    QCOMPARE(murmur3("The quick brown fox jumps over the lazy dog"), 0x2e4ff723u);

    const QString quiet = package(QStringLiteral("quiet"), QuietScript);
    QVERIFY(!quiet.isEmpty());
    QVERIFY(startServer(quiet));

    // A panel with nothing cached receives both.
    ScriptedPanel first;
    QVERIFY(first.connect());
    QString error;
    QVERIFY2(first.admit(AccessKey, &error), qPrintable(error));
    QCOMPARE(first.handled(DataPacket::Resources), 1);
    QCOMPARE(first.handled(DataPacket::Form), 1);
    QVERIFY(!first.formText().isEmpty());
    QVERIFY(!first.resources().isEmpty());

    // A panel that holds those bytes: "use your cache" for both.
    PanelLink second;
    QVERIFY(second.connect());
    second.identify(murmur3(first.formText()), murmur3(first.resources()));
    second.sendKey(AccessKey);
    QVERIFY(
        waitUntil([&] { return second.receivedIds().contains(packetId(DataPacket::ReadyRequest)); }, 20000));
    QCOMPARE(second.receivedIds(),
             (QList<int>{packetId(DataPacket::KeyVerdict), packetId(DataPacket::UseCachedResources),
                         packetId(DataPacket::UseCachedForm), packetId(DataPacket::StateDiff),
                         packetId(DataPacket::ReadyRequest)}));

    // One byte off in the form: the form comes again, the resources do not.
    PanelLink third;
    QVERIFY(third.connect());
    third.identify(murmur3(first.formText() + ' '), murmur3(first.resources()));
    third.sendKey(AccessKey);
    QVERIFY(
        waitUntil([&] { return third.receivedIds().contains(packetId(DataPacket::ReadyRequest)); }, 20000));
    QVERIFY(third.receivedIds().contains(packetId(DataPacket::Form)));
    QVERIFY(third.receivedIds().contains(packetId(DataPacket::UseCachedResources)));
}

// The server offers the client program filed for the panel's host type
// (201), and sends the file's bytes when asked (203); the panel saves them
// once the operator agreed. A host type without a package gets empty
// answers.
void tst_PanelServices::clientPackage()
{
    // Not all bytes printable, and more than one read of the file.
    QByteArray bytes(300000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((quint32(i) * 7919u) >> 3);
    const QString name = TQPackages::instance()->genPackageNameForHost(thisOS(), thisArch()) + ".tar.gz";
    const QString other = TQPackages::instance()->genPackageNameForHost(TQPlatform::Android, "all") + ".apk";
    const QString program = serverWithPackages({{name, bytes}, {other, "android"}});
    QVERIFY(!program.isEmpty());
    const QString quiet = package(QStringLiteral("quiet"), QuietScript);
    QVERIFY(!quiet.isEmpty());
    QVERIFY(startServer(quiet, program));

    // The panel as the program builds it; the operator agrees.
    BoxAnswerer boxes(QMessageBox::Yes);
    PanorWindowBase window;
    RemoteClient client(&window);
    QObject::connect(&client, &RemoteClient::packageReady, &window, &PanorWindowBase::packageReady);
    QSignalSpy ready(&client, &RemoteClient::packageReady);
    const QString saved = client.downloadFolder() + name;
    QVERIFY(!QFileInfo::exists(saved));
    client.connect(Address);
    QVERIFY(ready.wait(60000));
    QCOMPARE(ready.at(0).at(0).toString(), saved);
    QCOMPARE(TestFiles::readFile(saved), bytes);
    QVERIFY(boxes.texts.contains(QStringLiteral("New package available, download from server?")));
    // Only the package is in the folder: the temporary file is gone.
    QCOMPARE(QDir(client.downloadFolder()).entryList(QDir::Files), QStringList{name});
    QVERIFY(m_rig->waitServerOutput("answer to RemotePanorPackageNameRequest " + name.toUtf8()));
    QVERIFY(m_rig->waitServerOutput("send package"));

    // A host the catalogue has nothing for: an empty name and an empty
    // package, even when asked without an offer.
    PanelLink link;
    QVERIFY(link.connect());
    PacketIdentification ident = PacketIdentification::makeLocal(
        TQServer::RoleGui, TQNetworkTypes::NetworkVersion, TQNetworkTypes::SyncVersion);
    ident.os = TQPlatform::Windows;
    ident.arch = QStringLiteral("sparc64");
    link.identify(ident);
    link.send(PackagePacket::RemotePanorPackageNameRequest);
    link.send(PackagePacket::RemotePanorPackageRequest);
    QList<PanelLink::Packet> got;
    QVERIFY(waitUntil(
        [&] {
            got += link.takePackets();
            return std::any_of(got.begin(), got.end(), [](const PanelLink::Packet &p) {
                return p.id == packetId(PackagePacket::RemotePanorPackage);
            });
        },
        20000));
    QStringList names;
    for (const PanelLink::Packet &p : qAsConst(got)) {
        if (p.id == packetId(PackagePacket::RemotePanorPackageName))
            names << firstText(p.body);
        if (p.id == packetId(PackagePacket::RemotePanorPackage)) {
            NBString packageName;
            NBByteArray data;
            NBBinaryStream<> in(p.body);
            in >> packageName >> data;
            QVERIFY(!in.hasError());
            QCOMPARE(QString(packageName), QString());
            QVERIFY(data.isEmpty());
        }
    }
    QCOMPARE(names, QStringList{QString()});
}

// A script's message reaches the real panel program, which shows it as a
// popup in the bottom-right corner of the screen.
void tst_PanelServices::messagesAsPopups()
{
    if (!XScreen::available() || QStandardPaths::findExecutable("xwininfo").isEmpty())
        QSKIP("needs Xvfb, xwd (x11-apps) and xwininfo (x11-utils)");
    const QString bell = package(QStringLiteral("bell"), BellScript);
    QVERIFY(!bell.isEmpty());
    QVERIFY(startServer(bell));
    XScreen screen;
    QString error;
    QVERIFY2(screen.start(&error, 1024, 768), qPrintable(error));

    QProcessEnvironment env = m_rig->environment();
    env.insert(QStringLiteral("DISPLAY"), screen.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    TestProcess panel;
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY2(panel.startAndWait(TestProcess::binary(QStringLiteral("TQL_Panor")),
                                {QStringLiteral("--address"), Address}),
             qPrintable(panel.errorString()));
    QVERIFY2(panel.waitForOutput("msg: Door open at the gate", 60000), panel.output().constData());

    // A shown top-level window whose right and bottom edges lie a margin
    // away from the screen's: the popup.
    auto popups = [&] {
        QProcess tree;
        tree.start(QStringLiteral("xwininfo"), {"-display", screen.display(), "-root", "-tree"});
        tree.waitForFinished(10000);
        const QString text = QString::fromLocal8Bit(tree.readAllStandardOutput());
        static const QRegularExpression window(
            QStringLiteral("^\\s+(0x[0-9a-f]+) .*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)\\s"),
            QRegularExpression::MultilineOption);
        int found = 0;
        for (auto it = window.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int w = m.captured(2).toInt(), h = m.captured(3).toInt();
            const int right = m.captured(4).toInt() + w, bottom = m.captured(5).toInt() + h;
            if (w < 100 || h < 20 || right < 1024 - 40 || right > 1024 || bottom < 768 - 200 || bottom > 768)
                continue;
            QProcess state;
            state.start(QStringLiteral("xwininfo"), {"-display", screen.display(), "-id", m.captured(1)});
            state.waitForFinished(10000);
            found += state.readAllStandardOutput().contains("IsViewable") ? 1 : 0;
        }
        return found;
    };
    QVERIFY(waitUntil([&] { return popups() >= 1; }, 20000));
    panel.stop();
}

TQL_NETNS_TEST_MAIN(tst_PanelServices)
#include "tst_panelservices.moc"
