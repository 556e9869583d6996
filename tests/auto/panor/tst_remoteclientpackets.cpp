// Packet sequences fed to a panel the way its data channel delivers them
// (the channel's "dataReceived" event, run by the client's queue), without
// a network: the inputs the packet harness (tests/fuzz, panor_packets)
// found faults with, kept as rows, in the harness's form (each packet a
// 2-byte little-endian length, then packet id and body).
#include "panelfixture.h"
#include <common/boxanswerer.h>
#include <common/hostileforms.h>
#include <common/scratchhome.h>

#include <panor/formcache.h>

#include <shared/tqbase.h>
#include <shared/tqprotocol.h>

#include <QDir>
#include <QTest>
#include <QtEndian>

using namespace TQProtocol;

// The address the client "reached" (see RemoteClient's friend).
class RemoteClientTestAccess
{
public:
    static void setAddress(RemoteClient &client, const QString &text)
    {
        client.m_address = parseServerAddress(text);
    }
};

namespace {

template <class Id>
QByteArray packet(Id id, const QByteArray &body = QByteArray())
{
    const QByteArray payload = TQNetworkTypes::makeHeader(id) + body;
    QByteArray length(2, Qt::Uninitialized);
    qToLittleEndian(quint16(payload.size()), reinterpret_cast<uchar *>(length.data()));
    return length + payload;
}

}  // namespace

class tst_RemoteClientPackets : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;

    void feed(Panel &panel, const QByteArray &input)
    {
        int pos = 0;
        while (input.size() - pos >= 2) {
            const int length = qFromLittleEndian<quint16>(input.constData() + pos);
            pos += 2;
            const QByteArray payload = input.mid(pos, length);
            pos += payload.size();
            panel.client.dataChannel().raiseEvent(QStringLiteral("dataReceived"), NBByteArray(payload));
            panel.client.callQueuedEvents();
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());
        QCoreApplication::setApplicationName("TQL_Panor");
    }

    void sequences_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("resources");
        QTest::addColumn<int>("page");
        // How the box that says why the package was refused begins; empty:
        // no box.
        QTest::addColumn<QString>("said");
        const QString damaged = "The server's resource package was refused: it is no sound package (";

        const QByteArray resources = packet(DataPacket::Resources, panelResources());
        const QByteArray form = packet(DataPacket::Form, qCompress(panelForm()));
        // A project without resources sends an empty package: the one
        // before goes, nothing is registered (Qt kept a byte of the empty
        // file it refused).
        QTest::newRow("empty resource package")
            << packet(DataPacket::Resources) << false << int(PanorWindowBase::PageConnect) << QString();
        QTest::newRow("empty after a package") << resources + form + packet(DataPacket::Resources) << false
                                               << int(PanorWindowBase::PageForm) << QString();
        QTest::newRow("package after an empty one") << packet(DataPacket::Resources) + resources + form
                                                    << true << int(PanorWindowBase::PageForm) << QString();

        // Damaged packages are refused before Qt maps them: Qt follows their
        // offsets unchecked on every later resource lookup (here the form's
        // button icon) and unpacks what a compressed file claims. The form
        // is shown without its images, and a box says why.
        const QByteArray good = panelResources();
        const int tree = qFromBigEndian<quint32>(good.constData() + 8);
        // The package as the fuzzer sent it: names and tree overwritten.
        QTest::newRow("found: damaged tree")
            << packet(DataPacket::Resources,
                      good.left(0xb94)
                          + QByteArray::fromHex(
                              "0076006d00110e0500000030002e0031002e00350012040000000013110d0000008201040000"
                              "00000204000000000b04000000000c0e0500000050006c0061006e0074000e04000000000f1b"
                              "1700000082010400000000020400000000030400000000fc0200000500030000000005000300"
                              "00000104000600000004000700000070b395"))
                   + form
            << false << int(PanorWindowBase::PageForm) << damaged;
        QByteArray children = good;
        qToBigEndian<quint32>(0x7fffffffu, children.data() + tree + 10);
        QTest::newRow("children outside the tree") << packet(DataPacket::Resources, children) + form << false
                                                   << int(PanorWindowBase::PageForm) << damaged;
        QByteArray cycle = good;
        qToBigEndian<quint32>(0u, cycle.data() + tree + 22 + 10);
        QTest::newRow("folder inside itself") << packet(DataPacket::Resources, cycle) + form << false
                                              << int(PanorWindowBase::PageForm) << damaged;
        // The image marked compressed: its first bytes claim 2.3 GB.
        QByteArray claim = good;
        qToBigEndian<quint16>(0x01, claim.data() + tree + 2 * 22 + 4);
        QTest::newRow("compressed file claiming too much")
            << packet(DataPacket::Resources, claim) + form << false << int(PanorWindowBase::PageForm)
            << damaged;
        QByteArray name = good;
        qToBigEndian<quint32>(0x7ffffff0u, name.data() + tree + 22);
        QTest::newRow("name outside the package") << packet(DataPacket::Resources, name) + form << false
                                                  << int(PanorWindowBase::PageForm) << damaged;
        // Names that are no path segment: Qt takes a child of an empty name
        // for its folder itself, and walking the tree never ends.
        const int names = qFromBigEndian<quint32>(good.constData() + 16);
        const int folderName = names + qFromBigEndian<quint32>(good.constData() + tree + 22);
        QByteArray unnamed = good;
        qToBigEndian<quint16>(0, unnamed.data() + folderName);
        QTest::newRow("folder of an empty name")
            << packet(DataPacket::Resources, unnamed) + form << false << int(PanorWindowBase::PageForm)
            << damaged + "name of node 1 is no plain name)";
        QByteArray dots = good;
        qToBigEndian<quint16>(2, dots.data() + folderName);
        qToBigEndian<quint16>('.', dots.data() + folderName + 6);
        qToBigEndian<quint16>('.', dots.data() + folderName + 8);
        QTest::newRow("folder named ..")
            << packet(DataPacket::Resources, dots) + form << false << int(PanorWindowBase::PageForm)
            << damaged + "name of node 1 is no plain name)";
        QTest::newRow("header only") << packet(DataPacket::Resources, good.left(24)) + form << false
                                     << int(PanorWindowBase::PageForm) << damaged;

        // Sound packages past the bounds of what they unpack to: an image
        // of a few hundred kilobytes that decodes to 3.4 GiB, files of a
        // megabyte that unpack to 300 MiB.
        QTest::newRow("image of 30000 x 30000")
            << packet(DataPacket::Resources,
                      HostileForms::package({{"huge.png", HostileForms::png(30000, 30000)}}))
                   + form
            << false << int(PanorWindowBase::PageForm)
            << "The server's resource package was refused: the image \":/huge.png\" is 30000 x 30000 pixels; "
               "at "
               "most 16384 pixels a side are shown.\nThe form is shown without its images.";
        // Five files of a hundred kilobytes, compressed, each claiming 60 MiB.
        QList<QPair<QString, QByteArray>> texts;
        for (int i = 0; i < 5; ++i)
            texts.append({QString("text%1").arg(i), QByteArray(100000, 'a' + i)});
        QByteArray claims = HostileForms::package(texts);
        const int claimsTree = qFromBigEndian<quint32>(claims.constData() + 8);
        const int claimsData = qFromBigEndian<quint32>(claims.constData() + 12);
        for (int node = 1; node <= 5; ++node) {
            const int block =
                claimsData + qFromBigEndian<quint32>(claims.constData() + claimsTree + node * 22 + 10);
            qToBigEndian<quint32>(60 * 1024 * 1024, claims.data() + block + 4);
        }
        QTest::newRow("files unpacking to 300 MiB")
            << packet(DataPacket::Resources, claims) + form << false << int(PanorWindowBase::PageForm)
            << damaged + "its files unpack to more than 256 MiB in all)";
    }

    void sequences()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, resources);
        QFETCH(int, page);
        QFETCH(QString, said);
        QFile::remove(FormCache::filePath(FormCache::sTypeUI));
        QFile::remove(FormCache::filePath(FormCache::sTypeRCC));
        const QDir runtime(env.path() + "/runtime");
        {
            Panel panel;
            BoxAnswerer boxes;
            RemoteClientTestAccess::setAddress(panel.client, "127.0.0.1:1@tests");
            feed(panel, input);
            QCOMPARE(panel.window.resourcesRegistered(), resources);
            QCOMPARE(QFile::exists(":/panel/lamp.png"), resources);
            QCOMPARE(runtime.entryList({"tql_panor_*.rcc"}, QDir::Files).size(), resources ? 1 : 0);
            QCOMPARE(panel.page(), page);
            if (said.isEmpty()) {
                QVERIFY(boxes.texts.isEmpty());
            } else {
                QCOMPARE(boxes.texts.size(), 1);
                QVERIFY2(boxes.texts.at(0).startsWith(said), qPrintable(boxes.texts.at(0)));
            }
        }
        QVERIFY(!QFile::exists(":/panel/lamp.png"));
    }
};

QTEST_MAIN(tst_RemoteClientPackets)
#include "tst_remoteclientpackets.moc"
