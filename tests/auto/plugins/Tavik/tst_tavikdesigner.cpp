// The dry-contact commissioning window against a simulated module on a
// pty, on an X screen of its own (offscreen without Xvfb): ping and the
// address, the status and the group table read and written, recording the
// pins of a group, monitoring; and its documents.

#include <Tavik/tavikdesigner.h>
#include <Tavik/tavikpluginblock.h>
#include <common/moduledocuments.h>
#include <common/modulewindowrig.h>
#include <groups_widget/groupswidget.h>
#include <widgets/tqlbutton.h>

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

namespace {

using M = ModuleSimulator;
// Goes into the simulated module and into the window alike, so requests reach it. It is the third
// byte of a frame: d0c0 07 22 00000000 ef.
constexpr int Address = 7;

QByteArray hex(const char *text)
{
    // fromHex() skips characters that are not hex digits, so a literal may hold a space between
    // bytes and still give the nine bytes of a frame.
    return QByteArray::fromHex(text);
}

}  // namespace

// Each test function gets a window and a simulated module of its own: init() builds the rig and
// cleanup() drops it, so scripted answers, logs and table rows do not carry over. Only the plug-in
// object and the screen pointer last for the whole run.
class tst_TavikDesigner : public QObject
{
    Q_OBJECT

public:
    // The screen may be null, in which case screenshot() skips itself and the other tests run as
    // usual. The pointer is only kept here, not owned.
    explicit tst_TavikDesigner(XScreen *screen)
        : m_screen(screen)
    {}

private slots:
    void init();
    void cleanup();
    void ping_data();
    void ping();
    void addressGetTakesAnyCode();
    void closedDeviceSendsNothing();
    void status();
    void getGroups();
    void writeGroups();
    void record();
    void monitor();
    void screenshot();
    void documentRoundTrip_data();
    void documentRoundTrip();
    void unknownChunkSkipped();
    void olderDocumentLoads();

private:
    TQLButton *button(const char *name) { return m_rig->child<TQLButton>(name); }
    // Returns the pin buttons of a group, which sit in column 1 of its row. Rows are counted from
    // 0 and equal the group number. The widget is looked up at each call because a change of the
    // pin count can rebuild the buttons, and a kept pointer would then dangle.
    GroupsWidget *pins(int row)
    {
        auto *tree = m_rig->child<QTreeWidget>("treeGroups");
        return qobject_cast<GroupsWidget *>(tree->itemWidget(tree->topLevelItem(row), 1));
    }
    // Clicks and waits until the button's outcome blink, if any, is set.
    void click(TQLButton *b)
    {
        // An earlier blink has to be gone before the click. The tests read pendingBlink() right
        // afterwards, and a leftover colour would pass for the outcome of the new request.
        QTRY_VERIFY(!b->pendingBlink().isValid());
        QTest::mouseClick(b, Qt::LeftButton);
    }

    XScreen *m_screen;
    // Declared before m_rig, so it is destroyed after it: the rig is started with a pointer to
    // this plug-in.
    TavikPluginBlock m_plugin;
    std::unique_ptr<ModuleWindowRig> m_rig;
};

void tst_TavikDesigner::init()
{
    // Three groups in use out of 32 offered set the title status() expects and the 3 * 8 reads in
    // getGroups(). Sixteen pins fill two mask bytes.
    M::Module module;
    module.family = M::Contacts;
    module.address = Address;
    module.groupsOffered = 32;
    module.groupsInUse = 3;
    module.pins = 16;
    m_rig = std::make_unique<ModuleWindowRig>();
    QString error;
    // A rig that cannot start says something about the machine and not about the window, so the
    // test is skipped with the reason instead of failing.
    if (!m_rig->start(&m_plugin, module, &error))
        QSKIP(qPrintable(error));
    // Begins on an empty document. The second argument is the address the window then puts into
    // its frames, so it must equal module.address, or requests would go to another module.
    m_rig->host().edit(QByteArray(), Address);
}

void tst_TavikDesigner::cleanup()
{
    m_rig.reset();
}

void tst_TavikDesigner::ping_data()
{
    // The answer in the model's place (empty: the model answers; "none":
    // silence) and the blink it gives.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("blink");
    QTest::newRow("own address") << QByteArray() << "yes";
    // Code 23 is the right answer to a ping, but the third byte is 08 where 07 was asked, so the
    // outcome is a no and not silence.
    QTest::newRow("other address") << hex("d0c0082300000000ef") << "no";
    QTest::newRow("negative") << hex("d0c0072400000000ef") << "no";
    QTest::newRow("other code") << hex("d0c0075500000000ef") << "none";
    // Address and code fit, yet the frame begins with e0a0 instead of d0c0. It must count as no
    // answer at all, so not even the "no" colour is expected.
    QTest::newRow("relay frame") << hex("e0a0072300000000ef") << "none";
    // Five bytes where a frame has nine: the right start, address, code and end do not make up for
    // the absent data bytes.
    QTest::newRow("short") << hex("d0c00723ef") << "none";
    QTest::newRow("silence") << QByteArray("none") << "none";
}

void tst_TavikDesigner::ping()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, blink);
    // An empty scripted answer makes the module silent, while scripting nothing leaves the model
    // to answer. The word "none" keeps these two cases apart in the table, since an empty column
    // already means the second.
    if (answer == "none")
        m_rig->simulator().scriptAnswer(M::Contacts, 0x22, QByteArray());
    else if (!answer.isEmpty())
        m_rig->simulator().scriptAnswer(M::Contacts, 0x22, answer);
    TQLButton *ping = button("buttonPing");
    click(ping);
    QVERIFY(m_rig->simulator().waitForFrame(hex("d0c0072200000000ef"), 2000));
    // A default QColor is invalid, which is what pendingBlink() gives when no blink is set, so the
    // "none" rows check that the button stays plain.
    const QColor expected = blink == "yes" ? ping->yesColor() : blink == "no" ? ping->noColor() : QColor();
    QCOMPARE(ping->pendingBlink(), expected);
}

void tst_TavikDesigner::addressGetTakesAnyCode()
{
    // Code 24 gives a "no" when it answers a ping. Here any code will do, because only the address
    // byte of the answer, 09, is wanted.
    m_rig->simulator().scriptAnswer(M::Contacts, 0x22, hex("d0c0092400000000ef"));
    click(button("buttonAddrGet"));
    // The request goes out with ff in the address byte and not the 7 of the window, as the address
    // is what is being asked for.
    QVERIFY(m_rig->simulator().waitForFrame(hex("d0c0ff2200000000ef"), 2000));
    QCOMPARE(m_rig->child<QSpinBox>("spinAddress")->value(), 9);
}

void tst_TavikDesigner::closedDeviceSendsNothing()
{
    QVERIFY(m_rig->host().closePort());
    // Empties the log so that the comparison at the end covers only the frames sent from here on.
    m_rig->simulator().clearLog();
    // Clicked directly and not through click(), as no outcome is looked at. Whatever one of these
    // buttons did send would show up in the final frame list.
    for (const char *name : {"buttonPing", "buttonAddrGet", "buttonAddrSet", "buttonBounceGet",
                             "buttonModeSet", "buttonGroupValueGet", "buttonGroupStatus", "buttonGroupGet",
                             "buttonGroupWrite", "buttonGroupClear"})
        QTest::mouseClick(button(name), Qt::LeftButton);
    QVERIFY(!button("buttonRecord")->isEnabled());
    // A ping once the port is open again is the first frame the module sees.
    QVERIFY(m_rig->host().openPort(m_rig->port()));
    QVERIFY(button("buttonRecord")->isEnabled());
    click(button("buttonPing"));
    QVERIFY(m_rig->simulator().waitForFrame(hex("d0c0072200000000ef"), 2000));
    // Compares the whole list and not just the last frame: a request held back while the port was
    // closed and sent on reopening would make it longer.
    QCOMPARE(m_rig->simulator().frames(), QVector<QByteArray>{hex("d0c0072200000000ef")});
}

void tst_TavikDesigner::status()
{
    auto *groups = m_rig->child<QGroupBox>("groupGroups");
    click(button("buttonGroupStatus"));
    QCOMPARE(groups->title(), QStringLiteral("Groups: 3 (max 32)"));
    QCOMPARE(button("buttonGroupStatus")->pendingBlink(), button("buttonGroupStatus")->yesColor());
    QCOMPARE(m_rig->window<TavikDesigner>()->groupsCount(), 32);

    // A module with fewer groups and pins: rows beyond stay only where the
    // document filled them.
    M::Module m = m_rig->simulator().module(0);
    // The module now offers 8 groups, fewer than the 32 rows the window has, and 12 pins in place
    // of 16.
    m.groupsOffered = 8;
    m.pins = 12;
    m_rig->simulator().setModule(0, m);
    m_rig->host().edit(ModuleDocuments::tavik({{11, QStringLiteral("hall"), 0, hex("0100"), QString()}}),
                       Address);
    click(button("buttonGroupStatus"));
    QCOMPARE(groups->title(), QStringLiteral("Groups: 3 (max 8)"));
    // The two twelves have different sources. The row count comes from the document, whose filled
    // row 11 needs rows 0 to 11 although the module offers 8. The pin count is the module's own.
    QCOMPARE(m_rig->window<TavikDesigner>()->groupsCount(), 12);
    QCOMPARE(m_rig->window<TavikDesigner>()->pinsCount(), 12);
    QCOMPARE(pins(11)->groupsCount(), 12);
    // The mask 0100 has bit 0 of its first byte set, which is pin index 0. It must outlive the cut
    // from 16 to 12 pins.
    QVERIFY(pins(11)->contains(0));
}

void tst_TavikDesigner::getGroups()
{
    // A copy: the changes below reach the simulated module only through setModule().
    M::Module m = m_rig->simulator().module(0);
    m.groupTypes[1] = 2;  // a button
    // Masks count from the lowest bit of the first byte. 0x05 gives pin indices 0 and 2, and 0x80
    // in the second byte gives 8 + 7 = 15.
    m.groupMasks[1][0] = 0x05;
    m.groupMasks[1][1] = 0x80;
    m.groupTypes[2] = 1;
    m.groupMasks[2][0] = 0x02;
    m_rig->simulator().setModule(0, m);
    m_rig->simulator().clearLog();
    click(button("buttonGroupGet"));
    QCOMPARE(button("buttonGroupGet")->pendingBlink(), button("buttonGroupGet")->yesColor());
    // Each of the three groups in use is read in eight parts, whatever the number of pins, so 24
    // requests go out.
    QCOMPARE(m_rig->simulator().requests(M::Contacts, 0x17).size(), 3 * 8);
    // Parts run fastest: index 9 is 1 * 8 + 1, group 1 and part 1, which are the first two data
    // bytes of the frame.
    QCOMPARE(m_rig->simulator().requests(M::Contacts, 0x17).at(9), hex("d0c0071701010000ef"));
    QCOMPARE(m_rig->simulator().requests(M::Contacts, 0x10).size(), 2);
    QVERIFY(pins(0)->isNull());
    // fromBits() also takes the lowest bit first, so the literal holds the same two bytes as the
    // module's mask.
    QCOMPARE(pins(1)->groups(), QBitArray::fromBits("\x05\x80", 16));
    QCOMPARE(pins(2)->groups(), QBitArray::fromBits("\x02\x00", 16));

    // A part answer for another group stops the loop with a no.
    m_rig->simulator().scriptAnswer(M::Contacts, 0x17, hex("d0c00713020000 05ef"));
    // The scripted answer names group 2 while the reading starts at group 0, so the first exchange
    // already ends it.
    click(button("buttonGroupGet"));
    QCOMPARE(button("buttonGroupGet")->pendingBlink(), button("buttonGroupGet")->noColor());
}

void tst_TavikDesigner::writeGroups()
{
    // Row 2: a button of pins 1 and 10.
    M::Module m = m_rig->simulator().module(0);
    // The module moves to address 5 and the document is opened with 5 as well. The two must agree,
    // and every expected frame below carries 05.
    m.address = 5;
    m_rig->simulator().setModule(0, m);
    m_rig->host().edit(ModuleDocuments::tavik({{2, QStringLiteral("door"), 1, hex("0102"), QString()}}), 5);
    m_rig->simulator().clearLog();
    click(button("buttonGroupWrite"));
    QCOMPARE(button("buttonGroupWrite")->pendingBlink(), button("buttonGroupWrite")->yesColor());
    const QVector<QByteArray> frames = m_rig->simulator().frames();
    // One opening frame, eight mask parts of the only filled row and one closing request. Rows
    // without pins add no frames.
    QCOMPARE(frames.size(), 1 + 8 + 1);
    QCOMPARE(frames.at(0), hex("d0c00516c1ea5e16ef"));
    // The data reads group 2, type 2, part 0, mask 01. The type index 1 of the document becomes 2
    // on the line, the value getGroups() calls a button.
    QCOMPARE(frames.at(1), hex("d0c0051402020001ef"));
    QCOMPARE(frames.at(2), hex("d0c0051402020102ef"));
    // Parts 2 to 7 are sent too, as zeros, although 16 pins fill only parts 0 and 1. Part p sits
    // at index 1 + p, after the opening frame.
    for (int p = 2; p < 8; ++p)
        QCOMPARE(frames.at(1 + p), M::frame(M::Contacts, 5, 0x14, M::bytesOf({2, 2, p, 0})));
    QCOMPARE(frames.at(9), hex("d0c0051000000000ef"));
    // Fetched again because the earlier copy does not follow what the module took from the frames.
    m = m_rig->simulator().module(0);
    QCOMPARE(int(m.groupTypes[2]), 2);
    QCOMPARE(int(m.groupMasks[2][0]), 1);
    QCOMPARE(int(m.groupMasks[2][1]), 2);
    // The window's table stays what was written.
    QVERIFY(pins(2)->contains(0));
    QVERIFY(pins(2)->contains(9));
}

void tst_TavikDesigner::record()
{
    m_rig->host().edit(ModuleDocuments::tavik({{0, QStringLiteral("door"), 0, QByteArray(), QString()}}),
                       Address);
    auto *tree = m_rig->child<QTreeWidget>("treeGroups");
    // Recorded pins go into the current row, so one has to be chosen before recording starts.
    tree->setCurrentItem(tree->topLevelItem(0));
    // Opening the document may count as a change. From zero, the later check speaks for the
    // recording alone.
    m_rig->host().resetChanges();
    QTest::mouseClick(button("buttonRecord"), Qt::LeftButton);
    QVERIFY(button("buttonRecord")->isChecked());
    const QByteArray request = hex("d0c007405ec0d040ef");
    QVERIFY(m_rig->simulator().waitForFrame(request, 2000));
    // Pin index 6 is shown as 7 in the log, which counts from 1, while the group keeps index 6.
    // The press comes only after the module has seen the request.
    QVERIFY(m_rig->simulator().pressPin(0, 6));
    auto *log = m_rig->child<QPlainTextEdit>("logView");
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("Record: door <- 7")));
    QVERIFY(pins(0)->contains(6));
    QVERIFY(m_rig->host().changes() > 0);
    // The request is repeated while recording.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->simulator().requests(M::Contacts, 0x40).size() >= 2, 3000);
    QTest::mouseClick(button("buttonRecord"), Qt::LeftButton);
    QVERIFY(!button("buttonRecord")->isChecked());
    // Reading stopped: a request gets its answer again.
    click(button("buttonPing"));
    // Shows that the answer goes to the ping again and is not taken by the recording.
    QCOMPARE(button("buttonPing")->pendingBlink(), button("buttonPing")->yesColor());
}

void tst_TavikDesigner::monitor()
{
    auto *check = m_rig->child<QCheckBox>("checkMonitor");
    // On its box: a wide check box takes clicks only there and on its text.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    QVERIFY(m_rig->child<QCheckBox>("checkMonitor")->isChecked());
    // Events of another module on the line are shown as well.
    QVERIFY(m_rig->simulator().groupEvent(0, 2, 2, 1));
    auto *log = m_rig->child<QPlainTextEdit>("logView");
    // The event reaches the window through the event loop, so the check retries. Event number 2 is
    // the one the block plug-in lists as "pressed".
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("Group 2: Pressed (1)")));
    QVERIFY(m_rig->host().closePort());
    // Closing the port has to clear the box as well, or the window would claim to monitor a line
    // it no longer reads.
    QVERIFY(!m_rig->child<QCheckBox>("checkMonitor")->isChecked());
}

void tst_TavikDesigner::screenshot()
{
    if (!m_screen)
        QSKIP("no X screen");
    m_rig->host().edit(
        ModuleDocuments::tavik({{0, QStringLiteral("door"), 0, hex("0500"), QStringLiteral("front")},
                                {1, QStringLiteral("bell"), 1, hex("0200"), QString()}}),
        Address);
    // Fills in the group counts first, so that the picture shows a window in use.
    click(button("buttonGroupStatus"));
    const QImage shot = m_rig->shot(m_screen, QStringLiteral("tavik"));
    QVERIFY(!shot.isNull());
    // A blank or unpainted window has only a few colours, so the count tells it from a drawn one
    // without comparing pixels.
    QVERIFY(ModuleWindowRig::colourCount(shot) > 20);
}

void tst_TavikDesigner::documentRoundTrip_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("door and bell") << ModuleDocuments::tavik(
        {{2, QStringLiteral("door"), 0, hex("0500"), QStringLiteral("front")},
         {5, QStringLiteral("bell"), 1, hex("0280"), QString()}});
    // No groups, only numbered settings with values of their own, so a setting lost or swapped on
    // the way would change the bytes.
    QTest::newRow("settings") << ModuleDocuments::tavik({}, {{4, 30}, {5, 2}, {7, 400}, {8, 900}, {9, 3000}},
                                                        12);
    // Found by fuzzing: a document whose pin count differs from the
    // window's, which rebuilt every row's buttons, each decoding its badge
    // pictures anew.
    QTest::newRow("pin count change") << QByteArray::fromHex(
        "0000058b820004000000050104000000200404000000140504000000000604000000100704000001f40804000007d0090400"
        "0013880228000000248201010002040000000007060000000200000404000000000504ffffffff0604ffffffff0228000000"
        "248201010002040000000107060000000200000404000000000504ffffffff0604ffffffff023a0000003682010101020400"
        "0000020706000000020500040400000000050c000000080064006f006f0072060e0000000a00660072006f006e0074022800"
        "0000248201010002040000000307060000000200000404000000000504ffffffff0204ff06ffff020000005b820004000003"
        "0400000001040400ffffff01000007050400000bb8060800000000000000000701010801010901010a01010b040000000000"
        "0000000701010801010901010a01010b04000b00b80c01010d04002a01902b0e04000005780f010100020400000006070600"
        "00000200000404000000000504ffffffff0604ffffffff022800000024820101000204000000070706000000020000040400"
        "0000000504ffffffff0604ffffffff0228000000248201010002040000000807060000000200000404000000000504ffffff"
        "ff0604ffffffff0228000000248201010002040000000907060000000200000404000000000504ffffffff0604ffffffff02"
        "28000000248201010002040000000a07060000000200000404000000000504ffffffff0604ffffffff022800000024820101"
        "0002040000000b07060000000200000404000000000504ffffffff0604ffffffff000000248201010002040000000e070600"
        "00000200000404000000000504ffffffff0604ffffffff0228000000248201010002040000000f0706000000020000040400"
        "0000000504ffffffff0604ffffffff0228000000248201010002040000001007060000000200000404000000000504ffffff"
        "ff0604ffffffff0228000000248201010002040000001107060000000200000404000000000504ffffffff0604ffffffff02"
        "28000000248201010002040000001207060000000200000404000000000504ffffffff0604ffffffff022800000024820101"
        "0002040000001307060000000200000404000000000504ffffffff0604ffffffff0228000000248201010002040000001407"
        "060000000200000404000000000504ffffffff0604ffffffff02280000002482010100020400000015070600000002000004"
        "04000000000504ffffffff0604ffffffff0228000000248201010002040000001607060000000200000404000000000504ff"
        "ffffff0604ffffffff0228000000248201010002040000001707060000000200000404000000000504ffffffff0604ffffff"
        "ff0228000000248201010002040000001807060000000200000404000000000504ffffffff0604ffffffff02280000002482"
        "01010002040000001907060000000200000404000000000504ffffffff0604ffffffff022800000024820101000204000000"
        "1a07060000000200000404000000000504ffffffff0604ffffffff0228000000248201010002040000001b07060000000200"
        "000404000000000504ffffffff0604ffffffff0228000000248201010002040000001c070600000002000004040000000005"
        "04ffffffff0604ffffffff02280000002400248201010002040000001b07060000000200000404000000000504ffffffff06"
        "04ffffffff0228000000248201010002040000001c07060000000200000404000000000504ffffffff0604ffffffff022800"
        "0000248201010002040000001d07060000000200000404000000000504ffffffff0604ffffffff0228000000248201010002"
        "040000001e07060000000200000404000000000504ffffffff0604ffffffff0228000000248201010002040000001f070600"
        "00000200000404000000000504ffffffff0604ffffffff");
}

void tst_TavikDesigner::documentRoundTrip()
{
    QFETCH(QByteArray, document);
    TavikDesigner &w = *m_rig->window<TavikDesigner>();
    w.reset();
    // The result is left unchecked, since a row may hold a damaged document. The demand is on what
    // the window saves afterwards, however much it took in.
    w.load(document);
    const QByteArray saved = w.save();
    // A second window, so nothing the first one still holds can hide a value that save() left out.
    TavikDesigner other;
    other.reset();
    QVERIFY(other.load(saved));
    // Compared with the first save and not with the input: a damaged input need not come back byte
    // for byte, but a saved document must.
    QCOMPARE(other.save(), saved);
}

void tst_TavikDesigner::unknownChunkSkipped()
{
    TavikDesigner &w = *m_rig->window<TavikDesigner>();
    const QByteArray document =
        ModuleDocuments::tavik({{3, QStringLiteral("door"), 1, hex("0100"), QString()}}, {{8, 777}});
    // Chunk 50 between the address and the rows, and one after the rows.
    const QByteArray later = ModuleDocuments::inserted(ModuleDocuments::inserted(document, 1, 50, "\x01\x02"),
                                                       4, 51, QByteArray(300, 'x'));
    w.reset();
    // The second unknown chunk holds 300 bytes, more than a single length byte could count. The
    // reader has to step over it by its full length.
    QVERIFY(w.load(later));
    const ChunkStream saved = ModuleDocuments::record(w.save());
    int value = 0;
    QVERIFY(saved.value(0, value));
    // Neither the address 7 given in init() nor a value named in this test: 5 is what the document
    // has when the builder is given no address.
    QCOMPARE(value, 5);
    QVERIFY(saved.value(8, value));
    QCOMPARE(value, 777);
    // Unknown chunks are passed over and not kept, so saving again drops them.
    QVERIFY(!saved.contains(50));
    QCOMPARE(m_rig->child<QTreeWidget>("treeGroups")->topLevelItem(3)->text(3), QStringLiteral("door"));
    QVERIFY(pins(3)->contains(0));
}

void tst_TavikDesigner::olderDocumentLoads()
{
    // A document of a writer that had no long long press delay (chunk 9):
    // the box keeps its value, everything else loads.
    TavikDesigner &w = *m_rig->window<TavikDesigner>();
    auto *longLong = m_rig->child<QSpinBox>("spinLongLongPress");
    // Set before reset(), so neither reset() nor load() may touch the box. 2500 also differs from
    // the 4000 that is taken out of the document, so a wrong source would show.
    longLong->setValue(2500);
    const QByteArray document = ModuleDocuments::without(
        ModuleDocuments::tavik({{1, QStringLiteral("bell"), 1, hex("0400"), QString()}},
                               {{8, 800}, {9, 4000}}),
        9);
    w.reset();
    QVERIFY(w.load(document));
    QCOMPARE(longLong->value(), 2500);
    QCOMPARE(m_rig->child<QSpinBox>("spinLongPress")->value(), 800);
    // The mask 04 is bit 2, so the rows are still read after the gap in the settings.
    QVERIFY(pins(1)->contains(2));
}

// The fixture takes a screen in its constructor, which QTEST_MAIN could not pass, as it creates
// the test object without arguments.
MODULE_WINDOW_TEST_MAIN(tst_TavikDesigner)
#include "tst_tavikdesigner.moc"
