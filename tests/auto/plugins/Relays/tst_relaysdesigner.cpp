// The relay designer window against a simulated relay module on a pty, on
// an X screen of its own (offscreen without Xvfb): ping, switching relays
// and groups, the states, the configuration read, written and cleared; and
// its documents.

#include <Relays/relaysdesigner.h>
#include <Relays/relayspluginblock.h>
#include <common/moduledocuments.h>
#include <common/modulewindowrig.h>
#include <groups_widget/groupswidget.h>
#include <widgets/tqlbutton.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

namespace {

using M = ModuleSimulator;
// The simulated module and the window are both set to this address, and it returns as the third
// byte, 05, of the frames the window is expected to send.
constexpr int Address = 5;
// Columns of "treeRelays", starting at 1 because column 0 is not used by the tests. "treeGroups"
// is laid out differently, so the tests write its columns as plain numbers: 1 for the buttons, 2
// for the name, 3 for the comment.
enum RelayColumn { RelayType = 1, RelayGroups, RelayActions, RelayState, RelayName };

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

}  // namespace

class tst_RelaysDesigner : public QObject
{
    Q_OBJECT

public:
    // The screen may be null; screenshot() is then skipped while the other tests run. The pointer
    // is kept but not owned.
    explicit tst_RelaysDesigner(XScreen *screen)
        : m_screen(screen)
    {}

private slots:
    void init();
    void cleanup();
    void ping_data();
    void ping();
    void switching_data();
    void switching();
    void status();
    void statusKeepsRowsInUse();
    void getConfiguration();
    void writeConfiguration();
    void clear();
    void editsMarkTheDocumentChanged_data();
    void editsMarkTheDocumentChanged();
    void screenshot();
    void extraHeightGoesToTheTables();
    void documentRoundTrip_data();
    void documentRoundTrip();
    void unknownChunkSkipped();

private:
    TQLButton *button(const char *name) { return m_rig->child<TQLButton>(name); }
    QTreeWidget *relays() { return m_rig->child<QTreeWidget>("treeRelays"); }
    // Returns the widget placed in a cell, not the item's text. The row must exist, since
    // topLevelItem() gives null past the last one, and the row count changes once the module has
    // reported its relays.
    QWidget *cell(const char *tree, int row, int column)
    {
        auto *t = m_rig->child<QTreeWidget>(tree);
        return t->itemWidget(t->topLevelItem(row), column);
    }
    GroupsWidget *groups(int row)
    {
        return qobject_cast<GroupsWidget *>(cell("treeRelays", row, RelayGroups));
    }
    QComboBox *type(int row) { return qobject_cast<QComboBox *>(cell("treeRelays", row, RelayType)); }
    // Waits until the button holds no blink colour before clicking. The tests read pendingBlink()
    // after the click, and a colour left from an earlier click, as in the second half of status(),
    // would pass for the new result.
    void click(TQLButton *b)
    {
        QTRY_VERIFY(!b->pendingBlink().isValid());
        QTest::mouseClick(b, Qt::LeftButton);
    }

    XScreen *m_screen;
    // Shared by all the tests, and declared before the rig that is handed its address, so that it
    // is destroyed after the rig.
    RelaysPluginBlock m_plugin;
    // Lives for one test: made in init(), dropped in cleanup().
    std::unique_ptr<ModuleWindowRig> m_rig;
};

// Gives every test a module with eight relays and a window holding an empty document. When the rig
// cannot start, the test is skipped with the rig's own error text instead of failing.
void tst_RelaysDesigner::init()
{
    M::Module module;
    module.family = M::Relays;
    module.address = Address;
    module.relayCount = 8;
    // A new rig means a new simulator with an empty request log. The tests that expect exactly
    // eight requests rely on that.
    m_rig = std::make_unique<ModuleWindowRig>();
    QString error;
    if (!m_rig->start(&m_plugin, module, &error))
        QSKIP(qPrintable(error));
    m_rig->host().edit(QByteArray(), Address);
}

void tst_RelaysDesigner::cleanup()
{
    m_rig.reset();
}

// An answer counts as yes only with the asked module's address and the code 0x23. Address 06 or
// code 0x24 gives a no, while a frame with the header d0c0 is not taken as an answer at all and
// leaves the button without a blink.
void tst_RelaysDesigner::ping_data()
{
    QTest::addColumn<QByteArray>("answer");  // empty: the model answers
    QTest::addColumn<QString>("blink");
    QTest::newRow("own address") << QByteArray() << "yes";
    QTest::newRow("other address") << hex("e0a0062300000000ef") << "no";
    QTest::newRow("negative") << hex("e0a0052400000000ef") << "no";
    QTest::newRow("dry-contact frame") << hex("d0c0052300000000ef") << "none";
}

void tst_RelaysDesigner::ping()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, blink);
    // Must be scripted before the click, as the request goes out with it.
    if (!answer.isEmpty())
        m_rig->simulator().scriptAnswer(M::Relays, 0x22, answer);
    TQLButton *ping = button("buttonPing");
    click(ping);
    QVERIFY(m_rig->simulator().waitForFrame(hex("e0a0052200000000ef"), 2000));
    // For "none" the expected value is an invalid QColor, which is also what click() takes to mean
    // that no blink is pending.
    const QColor expected = blink == "yes" ? ping->yesColor() : blink == "no" ? ping->noColor() : QColor();
    QCOMPARE(ping->pendingBlink(), expected);
}

// After address and code 0x20 the frame holds the target, the action and the delay in two bytes,
// high byte first: relay 3, on and off, 1500 ms gives 03 02 05dc.
void tst_RelaysDesigner::switching_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("action");  // 0 off, 1 on, 2 on and off
    QTest::addColumn<int>("delay");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("relay 3 on and off") << "treeRelays" << 3 << 2 << 1500 << hex("e0a00520030205dcef");
    QTest::newRow("relay 0 on") << "treeRelays" << 0 << 1 << 0 << hex("e0a0052000010000ef");
    // Groups are numbered from 1 in the row names but from 0 in the tree and the frame, where 0x80
    // is added: row 0 becomes 80 and row 15 becomes 8f. The delay of 250 (00fa) is sent with a
    // plain off too.
    QTest::newRow("group 1 off") << "treeGroups" << 0 << 0 << 250 << hex("e0a00520800000faef");
    // 65535 is the largest delay that two bytes can hold.
    QTest::newRow("group 16 on") << "treeGroups" << 15 << 1 << 65535 << hex("e0a005208f01ffffef");
}

void tst_RelaysDesigner::switching()
{
    QFETCH(QString, tree);
    QFETCH(int, row);
    QFETCH(int, action);
    QFETCH(int, delay);
    QFETCH(QByteArray, frame);
    m_rig->child<QSpinBox>("spinDelay")->setValue(delay);
    // The buttons are found in the order they were added to the cell, so the action number serves
    // both as the index of the button and as the action byte of the frame.
    const auto buttons =
        cell(qPrintable(tree), row, tree == "treeRelays" ? RelayActions : 1)->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 3);
    QTest::mouseClick(buttons.at(action), Qt::LeftButton);
    QVERIFY(m_rig->simulator().waitForFrame(frame, 2000));
}

void tst_RelaysDesigner::status()
{
    // module() gives a copy here; the change reaches the simulator only through setModule().
    M::Module m = m_rig->simulator().module(0);
    m.relays[2] = true;
    m_rig->simulator().setModule(0, m);
    // Sixteen rows are shown until the module has told its relay count; the status request below
    // cuts them to eight.
    QCOMPARE(relays()->topLevelItemCount(), 16);
    click(button("buttonRelaysStatus"));
    QCOMPARE(button("buttonRelaysStatus")->pendingBlink(), button("buttonRelaysStatus")->yesColor());
    QCOMPARE(relays()->topLevelItemCount(), 8);
    QCOMPARE(m_rig->simulator().requests(M::Relays, 0x17).size(), 8);
    QCOMPARE(relays()->topLevelItem(2)->text(RelayState), QStringLiteral("On"));
    QCOMPARE(relays()->topLevelItem(3)->text(RelayState), QStringLiteral("Off"));

    // A state answer for another relay stops the loop with a no.
    m_rig->simulator().scriptAnswer(M::Relays, 0x17, hex("e0a0051805010000ef"));
    click(button("buttonRelaysStatus"));
    QCOMPARE(button("buttonRelaysStatus")->pendingBlink(), button("buttonRelaysStatus")->noColor());
}

// The row count after a status request is the larger of the module's count and the last row in
// use: with relay 12 commented that is 13, down from the 16 rows of the document.
void tst_RelaysDesigner::statusKeepsRowsInUse()
{
    // Relay 11 has a name only, relay 12 a comment only: the module's eight
    // relays do not take them away.
    QList<ModuleDocuments::Relay> list;
    for (int i = 0; i < 13; ++i)
        list.append({i, QString(), 0, 0, QString()});
    list[11].name = QStringLiteral("spare");
    list[12].comment = QStringLiteral("keep");
    m_rig->host().edit(ModuleDocuments::relays(list, {}, 16), Address);
    click(button("buttonRelaysStatus"));
    QCOMPARE(relays()->topLevelItemCount(), 13);
    QCOMPARE(relays()->topLevelItem(11)->text(RelayName), QStringLiteral("spare"));
    // The loops ask only the relays the module has.
    QCOMPARE(m_rig->simulator().requests(M::Relays, 0x17).size(), 8);
}

// The module holds a type and a group mask for each relay, read with one 0x12 request per relay.
// The mask 0x8001 sets the first and the last of the sixteen groups, so a lost or swapped byte
// would show.
void tst_RelaysDesigner::getConfiguration()
{
    M::Module m = m_rig->simulator().module(0);
    m.relayTypes[1] = 2;
    m.relayGroups[1] = 0x8001;
    m.relayTypes[4] = 1;
    m.relayGroups[4] = 0x0004;
    m_rig->simulator().setModule(0, m);
    click(button("buttonRelaysGet"));
    QCOMPARE(button("buttonRelaysGet")->pendingBlink(), button("buttonRelaysGet")->yesColor());
    QCOMPARE(m_rig->simulator().requests(M::Relays, 0x12).size(), 8);
    QCOMPARE(type(1)->currentIndex(), 2);
    QCOMPARE(groups(1)->groupsU(), quint16(0x8001));
    QCOMPARE(type(4)->currentIndex(), 1);
    QCOMPARE(groups(4)->groupsU(), quint16(0x0004));
    // Relay 0 was given no type, so a value that slipped to a neighbouring row would be caught
    // here.
    QCOMPARE(type(0)->currentIndex(), 0);
}

void tst_RelaysDesigner::writeConfiguration()
{
    m_rig->host().edit(ModuleDocuments::lampPumpSpare(), Address);
    // The module's relay count first, so that only its relays are written.
    click(button("buttonRelaysStatus"));
    // Leaves just the frames of the write in the log.
    m_rig->simulator().clearLog();
    click(button("buttonRelaysWrite"));
    QCOMPARE(button("buttonRelaysWrite")->pendingBlink(), button("buttonRelaysWrite")->yesColor());
    const QVector<QByteArray> writes = m_rig->simulator().requests(M::Relays, 0x14);
    // The document has three relays, yet eight are written: the rows without an entry go out with
    // type 0 and no groups.
    QCOMPARE(writes.size(), 8);
    // Relay, type, then the group mask in two bytes: relay 0 has type 1 and mask 0005, so it is in
    // groups 0 and 2.
    QCOMPARE(writes.at(0), hex("e0a0051400010005ef"));
    QCOMPARE(writes.at(1), hex("e0a0051401020001ef"));
    QCOMPARE(writes.at(2), hex("e0a0051402000000ef"));
    const M::Module m = m_rig->simulator().module(0);
    QCOMPARE(int(m.relayTypes[1]), 2);
    QCOMPARE(int(m.relayGroups[0]), 0x0005);
}

void tst_RelaysDesigner::clear()
{
    // Module and document both get values first, so that the empty ones found at the end must come
    // from clearing.
    M::Module m = m_rig->simulator().module(0);
    m.relayTypes[1] = 2;
    m.relayGroups[1] = 0x0003;
    m_rig->simulator().setModule(0, m);
    m_rig->host().edit(ModuleDocuments::lampPumpSpare(), Address);
    click(button("buttonRelaysClear"));
    QVERIFY(m_rig->simulator().waitForFrame(hex("e0a00516c1ea5e16ef"), 2000));
    m = m_rig->simulator().module(0);
    QCOMPARE(int(m.relayTypes[1]), 0);
    // The window read the cleared module back.
    QCOMPARE(m_rig->simulator().requests(M::Relays, 0x12).size(), 8);
    QCOMPARE(type(0)->currentIndex(), 0);
    // The name came from the document, and clearing removes it along with the type.
    QCOMPARE(relays()->topLevelItem(0)->text(RelayName), QString());
}

void tst_RelaysDesigner::editsMarkTheDocumentChanged_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("address") << "address";
    QTest::newRow("relay type") << "type";
    QTest::newRow("relay group button") << "groups";
    QTest::newRow("relay name") << "name";
    QTest::newRow("group comment") << "group";
    QTest::newRow("set all") << "all";
}

void tst_RelaysDesigner::editsMarkTheDocumentChanged()
{
    QFETCH(QString, edit);
    // Opening the document in init() may already have counted as a change; from here on only the
    // edit below counts.
    m_rig->host().resetChanges();
    if (edit == "address") {
        QTest::keyClick(m_rig->child<QSpinBox>("spinAddress"), Qt::Key_Up);
    } else if (edit == "type") {
        QTest::keyClick(type(2), Qt::Key_Down);
        QCOMPARE(type(2)->currentIndex(), 1);
    } else if (edit == "groups") {
        QTest::mouseClick(groups(1)->findChildren<TQLButton *>().at(4), Qt::LeftButton);
        QVERIFY(groups(1)->contains(4));
    } else if (edit == "name") {
        // Setting the item's text makes the tree emit itemChanged, just as finishing an edit in
        // the cell would.
        relays()->topLevelItem(0)->setText(RelayName, QStringLiteral("lamp"));
    } else if (edit == "group") {
        m_rig->child<QTreeWidget>("treeGroups")->topLevelItem(3)->setText(3, QStringLiteral("stairs"));
    } else {
        // Choosing a type and applying it are two steps. The last row is checked to show that the
        // button reaches down to the end of the table.
        m_rig->child<QComboBox>("comboTypeAll")->setCurrentIndex(2);
        click(button("buttonTypeAll"));
        QCOMPARE(type(7)->currentIndex(), 2);
    }
    // The exact number is left open, as one edit may be signalled more than once.
    QVERIFY(m_rig->host().changes() > 0);
}

void tst_RelaysDesigner::screenshot()
{
    if (!m_screen)
        QSKIP("no X screen");
    m_rig->host().edit(ModuleDocuments::lampPumpSpare(), Address);
    click(button("buttonRelaysStatus"));
    const QImage shot = m_rig->shot(m_screen, QStringLiteral("relays"));
    QVERIFY(!shot.isNull());
    // A window that was grabbed before it painted would have very few colours.
    QVERIFY(ModuleWindowRig::colourCount(shot) > 20);
}

// A taller window gives its height to the relay and group tables; the row
// of Control buttons keeps its own.
void tst_RelaysDesigner::extraHeightGoesToTheTables()
{
    BlockEditorHost &host = m_rig->host();
    TQLButton *ping = button("buttonPing");
    auto *groupsTable = m_rig->child<QTreeWidget>("treeGroups");
    host.resize(900, 628);
    QTRY_COMPARE(host.size(), QSize(900, 628));
    // Resizing posts layout requests; they are delivered here so that the heights taken next are
    // the settled ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int buttons = ping->height();
    const int relayRows = relays()->height();
    const int groupRows = groupsTable->height();
    host.resize(900, 1400);
    QTRY_COMPARE(host.size(), QSize(900, 1400));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The window grows by 1400 - 628 = 772 pixels. Each of the two tables must gain at least 700
    // of them, which is possible because they stand side by side.
    QTRY_VERIFY2(
        relays()->height() >= relayRows + 700,
        qPrintable(QStringLiteral("relay table %1 px, was %2").arg(relays()->height()).arg(relayRows)));
    QVERIFY2(
        groupsTable->height() >= groupRows + 700,
        qPrintable(QStringLiteral("group table %1 px, was %2").arg(groupsTable->height()).arg(groupRows)));
    QCOMPARE(ping->height(), buttons);
    // An unchanged height alone would also hold for a button that was already stretched in the
    // smaller window.
    QVERIFY2(
        ping->height() <= ping->sizeHint().height(),
        qPrintable(
            QStringLiteral("Ping %1 px, its hint %2").arg(ping->height()).arg(ping->sizeHint().height())));
}

void tst_RelaysDesigner::documentRoundTrip_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("lamp, pump, spare") << ModuleDocuments::lampPumpSpare();
    // One relay in a document of four rows: the row count has to survive apart from the entries.
    // Mask 0x0100 has its bit in the high byte.
    QTest::newRow("fewer rows") << ModuleDocuments::relays({{0, QStringLiteral("a"), 1, 0x0100, QString()}},
                                                           {}, 4);
}

void tst_RelaysDesigner::documentRoundTrip()
{
    QFETCH(QByteArray, document);
    RelaysDesigner &w = *m_rig->window<RelaysDesigner>();
    w.reset();
    w.load(document);
    // The round trip compares two saved documents, not the saved one with the input, so the window
    // may write the same content in a form of its own.
    const QByteArray saved = w.save();
    // A second window, so that nothing the first one still holds can hide a value missing from the
    // saved document.
    RelaysDesigner other;
    other.reset();
    QVERIFY(other.load(saved));
    QCOMPARE(other.save(), saved);
}

void tst_RelaysDesigner::unknownChunkSkipped()
{
    // Chunk 40 between the rows and the first relay, chunk 41 between the
    // relays.
    const QByteArray document = ModuleDocuments::inserted(
        ModuleDocuments::inserted(ModuleDocuments::lampPumpSpare(), 2, 40, QByteArray(5, '\xff')), 4, 41,
        QByteArray());
    // The outer insertion counts positions after the inner one: chunk 40 at 2 moves the first
    // relay to 3, so 4 lies just before the second relay.
    RelaysDesigner &w = *m_rig->window<RelaysDesigner>();
    w.reset();
    QVERIFY(w.load(document));
    QCOMPARE(relays()->topLevelItemCount(), 3);
    QCOMPARE(relays()->topLevelItem(0)->text(RelayName), QStringLiteral("lamp"));
    QCOMPARE(relays()->topLevelItem(1)->text(RelayName), QStringLiteral("pump"));
    QCOMPARE(type(1)->currentIndex(), 2);
    QCOMPARE(relays()->topLevelItem(2)->text(RelayName), QStringLiteral("spare"));
    // The groups are read after both unknown chunks, so a wrongly skipped length would lose this
    // name.
    QCOMPARE(m_rig->child<QTreeWidget>("treeGroups")->topLevelItem(2)->text(2), QStringLiteral("hall"));
}

// QTEST_MAIN would not do here: it default-constructs the test class, and this one needs a screen
// pointer.
MODULE_WINDOW_TEST_MAIN(tst_RelaysDesigner)
#include "tst_relaysdesigner.moc"
