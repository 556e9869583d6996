// The DALI designer's ballast collection: placement and limits, finding and
// selecting, the consistency checks, bulk edits and sums, and its bus
// traffic against the gateway and ballast simulator at the far end of a
// pty pair: commands only to matched ballasts, queries whose answers get
// lost, and writing the plan (addresses, groups, parameters through the
// DTR), with the faults the simulator can play.

#include <Dali/ballast_collection.h>
#include <common/boxanswerer.h>
#include <common/daligatewayline.h>
#include <common/dalisimulator.h>
#include <common/ptypair.h>
#include <common/testwait.h>
#include <kel/blockview.h>

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using Item = BallastItem;
using Collection = BallastCollection;
using SimBallast = DaliSimulator::Ballast;

namespace {

// Given to both the simulator and the driver in init(); the two ends of the line have to agree on
// it.
constexpr int Gateway = 3;

struct Frame
{
    // In the frames expected below, 0x12 carries levels and plain commands, 0x13 queries, and 0x15
    // configuration commands such as storing a scene.
    int type;
    // The DALI address byte, not the short address: twice the short address when a level follows,
    // one more when a command number follows. Short address 5 is 10 for a level and 11 for a
    // command; 0xA3 is the special address that writes the DTR.
    int address;
    // A level after an even address byte, a command number after an odd one: {0x12, 10, 5} sets
    // level 5, {0x12, 11, 5} recalls the maximum.
    int data;
    bool operator==(const Frame &o) const { return type == o.type && address == o.address && data == o.data; }
};

// QCOMPARE finds this overload by argument-dependent lookup and prints its text when two frames
// differ. Qt Test frees the result with delete[], so it has to come from qstrdup().
char *toString(const Frame &f)
{
    return qstrdup(
        QStringLiteral("(%1 %2 %3)").arg(f.type, 2, 16).arg(f.address, 2, 16).arg(f.data, 2, 16).toLatin1());
}

// Needs at least six bytes, as the three values sit at offsets 3 to 5. The quint8 casts matter
// where char is signed: without them 0xA3 would turn negative and match no expected frame.
Frame frameOf(const QByteArray &bytes)
{
    return {quint8(bytes.at(3)), quint8(bytes.at(4)), quint8(bytes.at(5))};
}

// A ballast of the plan: ID, planned address, real address, matched.
struct Planned
{
    // The ID also decides the place in the view, see placement_data().
    int id;
    int address;
    // The address the ballast answers at on the bus now; writing the plan moves it from here to
    // the planned address.
    int real;
    // Only matched ballasts hold their real address, count as duplicates and get commands.
    bool active;
};

// The address inside BallastData is the real one; the planned address is a separate argument of
// addNewBallast().
BallastData data(int real)
{
    BallastData d;
    d.address = real;
    d.type = Item::LEDModule;
    return d;
}

}  // namespace

// QTest::addColumn() and QFETCH need these types known to the meta-type system. Declaring Frame is
// enough for the QVector<Frame> columns too, as Qt registers its containers by their element type.
Q_DECLARE_METATYPE(QList<Planned>)
Q_DECLARE_METATYPE(Frame)

class tst_BallastCollection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each data row as well, so no row sees ballasts, log
    // entries or simulator faults of the row before.
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the test of the same name and is not run as a
    // test itself.
    void placement_data();
    void placement();
    void itemsCount();
    void fullCollection();
    void findFreeRealAddress_data();
    void findFreeRealAddress();
    void selection_data();
    void selection();
    void selectStatus();
    void checks_data();
    void checks();
    void releaseClearsTheWarning();
    void sums_data();
    void sums();
    void moves();
    void unmatchedBallastsGetNoFrame_data();
    void unmatchedBallastsGetNoFrame();
    void goToSceneSkipsScenesWithout();
    void blinkLight();
    void queries();
    void lostAnswersKeepTheParameters();
    void writeSwapsTwoAddresses();
    void failedMoveLeavesTheModel();
    void temporaryAddressAvoidsFoundBallasts();
    void addressOfABallastNotInThePlan();
    void duplicatedPlannedAddress();
    void fadeRateAloneWritesNothing();
    void dtrFailuresAreReported();
    void groupsAreWritten();

private:
    // Adds one ballast and runs the checks, so its state is current on return. This emits
    // checkDone, which is why tests that count that signal create their spy after planning.
    Item *plan(const Planned &p);
    // The frames the simulator received since the last call; a query sent
    // last marks the end, so frames without an answer are in.
    QVector<Frame> frames();
    // The texts of progressNameChanged in the order they came, collected by the connection made in
    // init().
    QStringList progressNames;

    // Declared in the order of use: each object below works on ones above it, so the implicit
    // destruction in reverse order is as valid as the explicit one in cleanup().
    PtyPair m_pty;
    std::unique_ptr<DaliSimulator> m_simulator;
    std::unique_ptr<DALIRS485Driver> m_driver;
    std::unique_ptr<DaliGatewayLine> m_line;
    std::unique_ptr<DALIRS485Logic> m_logic;
    std::unique_ptr<BlockView> m_view;
    std::unique_ptr<Collection> m_ballasts;
};

// Builds the chain from the far end: the pty pair, the simulator on its second end, the driver's
// line on the first, then the logic and the collection on top. Each step hands a raw pointer or a
// port name to the next, so the order can't be changed freely.
void tst_BallastCollection::init()
{
    // Without a pty pair there is no bus to test against, so the test is skipped instead of
    // failed.
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
    m_simulator = std::make_unique<DaliSimulator>(Gateway);
    QString error;
    QVERIFY2(m_simulator->open(m_pty.second(), 115200, &error), qPrintable(error));
    m_driver = std::make_unique<DALIRS485Driver>(Gateway);
    // No pause between writes, which keeps the tests with many frames short.
    m_driver->writeDelayMs = 0;
    m_line = std::make_unique<DaliGatewayLine>();
    // A wide window, so that a slow machine is not taken for a lost answer. Tests that lose
    // answers on purpose cut it to 50.
    m_line->answerWindowMs = 1000;
    QVERIFY2(m_line->open(m_pty.first(), m_driver.get(), &error), qPrintable(error));
    m_logic = std::make_unique<DALIRS485Logic>(m_driver.get());
    m_view = std::make_unique<BlockView>();
    m_ballasts = std::make_unique<Collection>(m_logic.get());
    // The collection puts its items into this view's scene, so the view has to be set before the
    // first ballast is added and has to outlive the items.
    m_ballasts->view = m_view.get();
    // The test object lives through the whole run, so the names of the previous test have to go.
    // The connection below needs no such care: it ends with the collection it listens to.
    progressNames.clear();
    connect(m_ballasts.get(), &Collection::progressNameChanged, this,
            [this](const QString &name) { progressNames.append(name); });
}

// Takes the chain down from the top, so that nothing is destroyed while an object holding a raw
// pointer to it is left.
void tst_BallastCollection::cleanup()
{
    // The pointer is null when init() returned before making the collection. The items go first,
    // while the view whose scene they are in still exists.
    if (m_ballasts)
        m_ballasts->removeAll();
    m_ballasts.reset();
    m_view.reset();
    m_logic.reset();
    m_line.reset();
    m_driver.reset();
    m_simulator.reset();
    m_pty.stop();
}

// Each call checks the plan anew, so a duplicate shows as soon as its second ballast is in, and
// earlier items change their state with it.
Item *tst_BallastCollection::plan(const Planned &p)
{
    Item *item = m_ballasts->addNewBallast(p.id, p.address, data(p.real));
    item->setActive(p.active);
    m_ballasts->checkForErrors();
    return item;
}

// Also serves as a barrier: it returns once the simulator has dealt with what was sent before, so
// its ballasts can be read afterwards. Many tests call it once just to drop the frames of their
// setup.
QVector<Frame> tst_BallastCollection::frames()
{
    // Query the actual level at 63 (no ballast there): its "no answer"
    // comes back after every frame sent before it.
    m_driver->DALIsendBallastComand(63, DALIRS485Driver::QueryActualLevel);
    QVector<Frame> out;
    for (const QByteArray &bytes : m_simulator->frames())
        out.append(frameOf(bytes));
    // The next call starts from an empty log and returns only newer frames.
    m_simulator->clearLog();
    // Drops the marker query itself. The list can't be empty here, as that query was logged.
    out.removeLast();
    return out;
}

// The ballasts lie on a grid of ten per row, 160 apart: ID 23 is column 3 of row 2, so (480, 320).
// ID -1 asks for the lowest free one, which after 0, 1 and 3 is 2.
void tst_BallastCollection::placement_data()
{
    QTest::addColumn<QList<int>>("ids");  // the ballasts before
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("expectedId");
    QTest::addColumn<QPointF>("pos");
    QTest::newRow("ID 23") << QList<int>() << 23 << 23 << QPointF(480, 320);
    QTest::newRow("ID 9: end of the first row") << QList<int>() << 9 << 9 << QPointF(1440, 0);
    QTest::newRow("ID -1 after 0, 1, 3") << QList<int>{0, 1, 3} << -1 << 2 << QPointF(320, 0);
    QTest::newRow("ID -1, empty") << QList<int>() << -1 << 0 << QPointF(0, 0);
}

// Checks the item made from scanned data: its ID and place, both addresses, its presence in the
// view, and how a short scene list is completed.
void tst_BallastCollection::placement()
{
    QFETCH(QList<int>, ids);
    QFETCH(int, id);
    QFETCH(int, expectedId);
    QFETCH(QPointF, pos);
    for (int i : ids)
        m_ballasts->addNewBallast(i, 0, BallastData());
    BallastData scanned = data(5);
    scanned.scenes = {10, -99, 300};  // no answer, and a value no level has
    Item *item = m_ballasts->addNewBallast(id, 7, scanned);
    QVERIFY(item);
    QCOMPARE(item->parameter(Item::ID), expectedId);
    QCOMPARE(item->parameter(Item::Address), 7);
    QCOMPARE(item->parameter(Item::RealAddress), 5);
    QCOMPARE(item->pos(), pos);
    QCOMPARE(item->scene(), m_view->scene());
    QVERIFY(m_view->blocks().contains(item));
    // Three scanned scenes still give sixteen. The names count from 1 while the index counts from
    // 0, and 255, the DALI value for "not in this scene", stands in for missing and out-of-range
    // levels.
    QCOMPARE(item->scenes.size(), 16);
    QCOMPARE(item->scenes.at(0), (Item::Scene{"scene 1", 10}));
    QCOMPARE(item->scenes.at(1).level, 255);
    QCOMPARE(item->scenes.at(2).level, 255);
    QCOMPARE(item->scenes.at(3), (Item::Scene{"scene 4", 255}));
}

// The count is held within 0 to 64, the number of DALI short addresses: 70 gives 64 and -5 gives
// 0.
void tst_BallastCollection::itemsCount()
{
    QSignalSpy counts(m_ballasts.get(), &Collection::itemsCountChanged);
    m_ballasts->setItemsCount(70);
    QCOMPARE(m_ballasts->count(), 64);
    // Ballasts made by count alone are placeholders: consecutive IDs, planned address 0, device
    // type -1 and not matched. Sharing address 0 does no harm, since unmatched ballasts are left
    // out of the duplicate checks.
    for (int i = 0; i < 64; ++i) {
        const Item *item = m_ballasts->item(i);
        QCOMPARE(item->parameter(Item::ID), i);
        QCOMPARE(item->parameter(Item::Address), 0);
        QCOMPARE(item->parameter(Item::DeviceType), -1);
        QCOMPARE(item->parameter(Item::FailureLevel), 254);
        QVERIFY(!item->active);
    }
    QCOMPARE(counts.last().at(0).toInt(), 64);
    counts.clear();
    // Asking for the count it already has must not emit the signal again.
    m_ballasts->setItemsCount(64);
    QCOMPARE(counts.count(), 0);
    m_ballasts->setItemsCount(2);
    QCOMPARE(m_ballasts->count(), 2);
    QCOMPARE(m_view->blocks().size(), 2);
    QCOMPARE(counts.last().at(0).toInt(), 2);
    m_ballasts->setItemsCount(-5);
    QCOMPARE(m_ballasts->count(), 0);
}

// With all 64 IDs in use, -1 finds no free one: the result is null, nothing is added and no count
// is signalled. Callers that pass -1 have to expect the null.
void tst_BallastCollection::fullCollection()
{
    m_ballasts->setItemsCount(64);
    QSignalSpy counts(m_ballasts.get(), &Collection::itemsCountChanged);
    QVERIFY(!m_ballasts->addNewBallast(-1, 0, BallastData()));
    QCOMPARE(m_ballasts->count(), 64);
    QCOMPARE(counts.count(), 0);
}

// An address is taken when a matched ballast holds it or the scan found it. With 0 matched and 1
// and 2 found, the lowest free one is 3; with all 64 taken the result is -1.
void tst_BallastCollection::findFreeRealAddress_data()
{
    QTest::addColumn<QList<Planned>>("ballasts");
    QTest::addColumn<QList<int>>("found");
    QTest::addColumn<int>("free");
    QList<Planned> all;
    for (int a = 0; a < 64; ++a)
        all.append({a, a, a, true});
    QTest::newRow("all 64 matched") << all << QList<int>() << -1;
    // A copy, so releasing ballast 10 leaves the list of the first row as it was.
    QList<Planned> released = all;
    released[10].active = false;
    QTest::newRow("an unmatched ballast does not hold its address") << released << QList<int>() << 10;
    QTest::newRow("a found address is taken") << QList<Planned>{{0, 0, 0, true}} << QList<int>{1, 2} << 3;
    QTest::newRow("empty") << QList<Planned>() << QList<int>() << 0;
}

void tst_BallastCollection::findFreeRealAddress()
{
    QFETCH(QList<Planned>, ballasts);
    QFETCH(QList<int>, found);
    QFETCH(int, free);
    for (const Planned &p : ballasts)
        plan(p);
    for (int a : found)
        m_ballasts->newRealBallast(a);
    QCOMPARE(m_ballasts->findFreeRealAddress(), free);
}

// Group 0 holds the ballasts 0 and 1, group 1 holds 1 and 2. Intersecting {0, 1, 3} with group 1
// therefore leaves {1}.
void tst_BallastCollection::selection_data()
{
    // Four ballasts with the groups 0 | 0,1 | 1 | none.
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("replace") << QList<int>{2} << 0 << int(Collection::Replace) << QList<int>{0, 1};
    QTest::newRow("add") << QList<int>{0} << 1 << int(Collection::Add) << QList<int>{0, 1, 2};
    QTest::newRow("subtract") << QList<int>{0, 1, 2, 3} << 0 << int(Collection::Subtract) << QList<int>{2, 3};
    QTest::newRow("intersect") << QList<int>{0, 1, 3} << 1 << int(Collection::Intersect) << QList<int>{1};
    // Groups run from 0 to 15. For 16 the selection stays as it is, even with Replace, which could
    // otherwise be expected to clear it.
    QTest::newRow("no such group") << QList<int>{3} << 16 << int(Collection::Replace) << QList<int>{3};
}

void tst_BallastCollection::selection()
{
    QFETCH(QList<int>, before);
    QFETCH(int, group);
    QFETCH(int, mode);
    QFETCH(QList<int>, after);
    // One bit per group, with bit 0 for group 0: 0x3 is a member of the groups 0 and 1.
    const quint16 groups[] = {0x1, 0x3, 0x2, 0x0};
    for (int i = 0; i < 4; ++i)
        m_ballasts->addNewBallast(i, i, BallastData())->setGroups(groups[i]);
    for (int i : before)
        m_ballasts->item(i)->setSelected(true);
    m_ballasts->selectGroup(group, Collection::SelectionMode(mode));
    QList<int> selected;
    for (Item *item : m_ballasts->selectedItems())
        selected.append(item->parameter(Item::ID));
    // The lists are compared with their order, so selectedItems() has to give the ballasts in
    // ascending ID here.
    QCOMPARE(selected, after);

    // Inverting must select exactly the rest: after "replace" two of the four were selected, so
    // two others are now.
    m_ballasts->invertSelection();
    QCOMPARE(m_ballasts->selectedItems().size(), 4 - after.size());
    m_ballasts->selectAll();
    QCOMPARE(m_ballasts->selectedItems().size(), 4);
    m_ballasts->clearSelection();
    QVERIFY(m_ballasts->selectedItems().isEmpty());
}

// A status picks the ballasts by their flags. c is Active without the address error, so sharing
// one flag of the wanted status is not enough to stay selected.
void tst_BallastCollection::selectStatus()
{
    // Matched at address 3 twice, matched alone, unmatched at 3.
    Item *a = plan({0, 3, 10, true});
    Item *b = plan({1, 3, 11, true});
    Item *c = plan({2, 4, 12, true});
    Item *d = plan({3, 3, 13, false});
    QCOMPARE(a->state, int(Item::Active | Item::ErrorAddress));
    // d is planned at address 3 as well but is unmatched, so it neither gets the error flag nor
    // counts as a third holder.
    QCOMPARE(d->state, int(Item::Inactive));
    m_ballasts->selectAll();
    m_ballasts->selectStatus(Item::Active | Item::ErrorAddress, Collection::Intersect);
    QCOMPARE(m_ballasts->selectedItems(), (QList<Item *>{a, b}));
    m_ballasts->selectStatus(Item::Inactive, Collection::Replace);
    QCOMPARE(m_ballasts->selectedItems(), QList<Item *>{d});
    // An empty status matches no ballast, so Replace leaves nothing selected.
    m_ballasts->selectStatus(Item::BallastStatus(), Collection::Replace);
    QVERIFY(m_ballasts->selectedItems().isEmpty());
    Q_UNUSED(c);
}

// Only matched ballasts can clash. Each duplicated value gives one message, however many ballasts
// share it, and both the values and the IDs within a message are in ascending order, whatever the
// order of planning.
void tst_BallastCollection::checks_data()
{
    QTest::addColumn<QList<Planned>>("ballasts");
    QTest::addColumn<QList<int>>("found");
    QTest::addColumn<QStringList>("errors");  // ID, then address, then real address messages
    QTest::addColumn<QList<int>>("states");   // of the ballasts
    QTest::addColumn<QString>("realStates");  // address=state of every found address

    const int active = Item::Active;
    // The found addresses show the three cases: 12 is claimed by two matched ballasts and gives
    // 16, 13 by one and gives 2, 20 by none and gives 1.
    QTest::newRow("IDs 4 and 9 at real address 12")
        << QList<Planned>{{4, 1, 12, true}, {9, 2, 12, true}, {5, 3, 13, true}} << QList<int>{12, 13, 20}
        << QStringList{"Duplicated real address 12 in configuration, ID 4, 9"}
        << QList<int>{active | Item::ErrorRealAddress, active | Item::ErrorRealAddress, active}
        << "12=16 13=2 20=1";
    QTest::newRow("three ballasts with ID 5")
        << QList<Planned>{{5, 1, 1, true}, {5, 2, 2, true}, {5, 3, 3, true}} << QList<int>()
        << QStringList{"Duplicated ID 5 in configuration"}
        << QList<int>{active | Item::ErrorID, active | Item::ErrorID, active | Item::ErrorID} << "";
    QTest::newRow("planned twice, in ascending order")
        << QList<Planned>{{7, 9, 1, true}, {3, 9, 2, true}, {8, 4, 3, true}, {2, 4, 4, true}} << QList<int>()
        << QStringList{"Duplicated address 4 in configuration, ID 2, 8",
                       "Duplicated address 9 in configuration, ID 3, 7"}
        << QList<int>{active | Item::ErrorAddress, active | Item::ErrorAddress, active | Item::ErrorAddress,
                      active | Item::ErrorAddress}
        << "";
    // Unmatched ballasts raise no error even when equal in everything, and they do not claim the
    // found address, which stays at 1.
    QTest::newRow("unmatched twins") << QList<Planned>{{1, 1, 1, false}, {1, 1, 1, false}} << QList<int>{1}
                                     << QStringList() << QList<int>{int(Item::Inactive), int(Item::Inactive)}
                                     << "1=1";
    // Address 30 is no error, but it gets no entry in the real states either, as those cover found
    // addresses only.
    QTest::newRow("a matched real address the scan did not find")
        << QList<Planned>{{1, 1, 30, true}} << QList<int>{2} << QStringList() << QList<int>{active} << "2=1";
    QTest::newRow("empty") << QList<Planned>() << QList<int>{0, 63} << QStringList() << QList<int>()
                           << "0=1 63=1";
}

// plan() has already run the checks once per ballast, so a single message per duplicate also shows
// that each run rebuilds the error lists instead of adding to them.
void tst_BallastCollection::checks()
{
    QFETCH(QList<Planned>, ballasts);
    QFETCH(QList<int>, found);
    QFETCH(QStringList, errors);
    QFETCH(QList<int>, states);
    QFETCH(QString, realStates);
    for (const Planned &p : ballasts)
        plan(p);
    for (int a : found)
        m_ballasts->newRealBallast(a);
    QSignalSpy done(m_ballasts.get(), &Collection::checkDone);
    m_ballasts->checkForErrors();
    QCOMPARE(done.count(), 1);
    QCOMPARE(m_ballasts->errorsID + m_ballasts->errorsAddress + m_ballasts->errorsRealAddress, errors);
    QList<int> got;
    for (Item *item : m_ballasts->items())
        got.append(item->state);
    QCOMPARE(got, states);
    QStringList pairs;
    for (auto it = m_ballasts->realStates.cbegin(); it != m_ballasts->realStates.cend(); ++it)
        pairs.append(QStringLiteral("%1=%2").arg(it.key()).arg(int(it.value())));
    QCOMPARE(pairs.join(' '), realStates);
}

// Releasing has to run the checks itself: the test does not call checkForErrors() after it, yet
// the warning of the ballast that stays matched must go.
void tst_BallastCollection::releaseClearsTheWarning()
{
    Item *a = plan({4, 1, 12, true});
    Item *b = plan({9, 2, 12, true});
    QVERIFY(a->warningRealAddress() && b->warningRealAddress());
    b->setSelected(true);
    m_ballasts->releaseSelected();
    QVERIFY(!a->warningRealAddress());
    QVERIFY(m_ballasts->errorsRealAddress.isEmpty());
    QVERIFY(!b->active);
}

// The sum is held within the parameter's range: a level of 200 + 100 = 300 becomes 254, an address
// of 40 + 100 becomes 63, an ID of 4 - 10 becomes 0. Only a level of a matched ballast is sent; a
// real address is not changed at all.
void tst_BallastCollection::sums_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVector<Frame>>("sent");
    const int level = Item::Level;
    QTest::newRow("level 200 + 100") << level << 200 << 100 << true << 254
                                     << QVector<Frame>{{0x12, 2 * 5, 254}};
    QTest::newRow("level 20 - 100") << level << 20 << -100 << true << 0 << QVector<Frame>{{0x12, 2 * 5, 0}};
    QTest::newRow("level of an unmatched ballast") << level << 10 << 5 << false << 15 << QVector<Frame>();
    QTest::newRow("address 40 + 100") << int(Item::Address) << 40 << 100 << true << 63 << QVector<Frame>();
    QTest::newRow("ID 4 - 10") << int(Item::ID) << 4 << -10 << true << 0 << QVector<Frame>();
    QTest::newRow("real address: nothing")
        << int(Item::RealAddress) << 5 << 3 << true << 5 << QVector<Frame>();
}

void tst_BallastCollection::sums()
{
    QFETCH(int, parameter);
    QFETCH(int, start);
    QFETCH(int, delta);
    QFETCH(bool, active);
    QFETCH(int, result);
    QFETCH(QVector<Frame>, sent);
    const auto p = Item::BallastParameter(parameter);
    Item *item = plan({4, 8, 5, active});
    item->setParameter(p, start);
    // Not selected and matched, so a sum or a frame that reached beyond the selection would show
    // here.
    Item *other = plan({5, 9, 6, true});
    other->setParameter(p, start);
    item->setSelected(true);
    // Drops whatever the setup sent, so that only the sum's own frames are compared.
    frames();
    QSignalSpy done(m_ballasts.get(), &Collection::checkDone);
    m_ballasts->calcParameterSelected(p, delta);
    QCOMPARE(item->parameter(p), result);
    QCOMPARE(other->parameter(p), start);
    QCOMPARE(frames(), sent);
    // The checks run once per bulk edit, not once per ballast, and also when the parameter can't
    // be changed.
    QCOMPARE(done.count(), 1);
}

// Copies one parameter into another, for the selected ballasts or for all. The real address is
// refused as a target, and so is a parameter as its own target; neither runs the checks.
void tst_BallastCollection::moves()
{
    Item *a = plan({4, 8, 5, true});
    Item *b = plan({7, 9, 6, false});
    Item *c = plan({9, 10, 7, true});
    a->setSelected(true);
    b->setSelected(true);
    frames();
    QSignalSpy done(m_ballasts.get(), &Collection::checkDone);
    m_ballasts->moveParameterAll(Item::Level, Item::RealAddress);
    m_ballasts->moveParameterAll(Item::ID, Item::ID);
    QCOMPARE(done.count(), 0);
    QCOMPARE(a->parameter(Item::RealAddress), 5);

    // The plan changes for b too, although it is unmatched; c is not selected and keeps address
    // 10.
    m_ballasts->moveParameterSelected(Item::ID, Item::Address);
    QCOMPARE(a->parameter(Item::Address), 4);
    QCOMPARE(b->parameter(Item::Address), 7);
    QCOMPARE(c->parameter(Item::Address), 10);
    QCOMPARE(done.count(), 1);

    // To the level: the address 10 goes to the lamp of the matched ballast
    // only; the ID 300 would leave the levels, so 254 goes.
    c->setParameter(Item::ID, 300);
    m_ballasts->moveParameterAll(Item::Address, Item::Level);
    QCOMPARE(b->parameter(Item::Level), 7);
    QCOMPARE(frames(), (QVector<Frame>{{0x12, 2 * 5, 4}, {0x12, 2 * 7, 10}}));
    // The first ballast gets level 4 again although it already has it: the level is sent whether
    // or not it changed.
    m_ballasts->moveParameterAll(Item::ID, Item::Level);
    QCOMPARE(c->parameter(Item::Level), 254);
    QCOMPARE(frames(), (QVector<Frame>{{0x12, 2 * 5, 4}, {0x12, 2 * 7, 254}}));
}

// The row's number is the index into the operations of the test, so both lists have to stay in the
// same order. At real address 5 a level goes to 10 and a command to 11. Storing a scene takes two
// commands: 33 puts the actual level into the DTR, 64 + 2 stores the DTR as scene 2.
void tst_BallastCollection::unmatchedBallastsGetNoFrame_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QVector<Frame>>("sent");  // to the matched ballast at real address 5
    QTest::newRow("level") << 0 << QVector<Frame>{{0x12, 10, 100}};
    QTest::newRow("off") << 1 << QVector<Frame>{{0x12, 11, 0}};
    QTest::newRow("on") << 2 << QVector<Frame>{{0x12, 10, 200}};
    QTest::newRow("max") << 3 << QVector<Frame>{{0x12, 11, 5}};
    QTest::newRow("go to scene") << 4 << QVector<Frame>{{0x12, 11, 16 + 2}};
    QTest::newRow("store the scene") << 5 << QVector<Frame>{{0x15, 11, 33}, {0x15, 11, 64 + 2}};
    QTest::newRow("query by real address") << 6 << QVector<Frame>{{0x13, 11, 160}};
}

void tst_BallastCollection::unmatchedBallastsGetNoFrame()
{
    QFETCH(int, operation);
    QFETCH(QVector<Frame>, sent);
    // An unmatched ballast reads real address 0, where another lamp
    // answers: nothing of the operation may reach it.
    SimBallast at0;
    at0.shortAddress = 0;
    m_simulator->addBallast(at0);
    Item *matched = plan({1, 1, 5, true});
    Item *unmatched = plan({2, 2, 0, false});
    const std::function<void()> operations[] = {
        [&] { m_ballasts->setToSelectedLevel(100); },
        [&] { m_ballasts->sendToSelectedOff(); },
        [&] { m_ballasts->sendToSelectedOn(); },
        [&] { m_ballasts->sendToSelectedMax(); },
        [&] { m_ballasts->sendToSelectedGoToScene(2); },
        [&] { m_ballasts->addScene(2); },
        [&] { m_ballasts->querySelectedParametersByRealAddress(Item::Level); },
    };
    // Empties the log of setup frames before the first comparison.
    frames();
    unmatched->setSelected(true);
    operations[operation]();
    QCOMPARE(frames(), QVector<Frame>());
    if (operation == 0)
        QCOMPARE(unmatched->parameter(Item::Level), 100);  // the plan changes all the same
    matched->setSelected(true);
    // Now the same operation on the matched ballast alone, to show that the silence before came
    // from the matching and not from an operation that sends nothing.
    unmatched->setSelected(false);
    operations[operation]();
    QCOMPARE(frames(), sent);
}

// Sends each ballast the level its plan holds for the scene, not the DALI command "go to scene",
// so the lamp follows the plan even if the scene was never stored in it. A level of 255 means not
// in the scene: no frame, and the planned level stays.
void tst_BallastCollection::goToSceneSkipsScenesWithout()
{
    Item *in = plan({1, 1, 5, true});
    Item *out = plan({2, 2, 6, true});
    in->setSceneLevel(3, 90);
    out->setSceneLevel(3, 255);
    m_ballasts->selectAll();
    frames();
    m_ballasts->goToSelectedScene(3);
    QCOMPARE(frames(), (QVector<Frame>{{0x12, 10, 90}}));
    QCOMPARE(in->parameter(Item::Level), 90);
    QCOMPARE(out->parameter(Item::Level), 0);
}

// Works on a real address and needs no ballast in the plan. It asks for the level (160), recalls
// minimum (6) and maximum (5) twice, then sends the old level back.
void tst_BallastCollection::blinkLight()
{
    SimBallast b;
    b.shortAddress = 5;
    b.level = 77;
    m_simulator->addBallast(b);
    frames();
    m_ballasts->blinkLight(5);
    QCOMPARE(
        frames(),
        (QVector<Frame>{
            {0x13, 11, 160}, {0x12, 11, 6}, {0x12, 11, 5}, {0x12, 11, 6}, {0x12, 11, 5}, {0x12, 10, 77}}));
    // ballast() takes the order of adding, not the short address.
    QCOMPARE(m_simulator->ballast(0).level, quint8(77));

    // No answer to the level: the plan's level is what it comes back to.
    m_simulator->clearBallasts();
    Item *item = plan({1, 1, 5, true});
    item->setParameter(Item::Level, 33);
    m_ballasts->blinkLight(5);
    QCOMPARE(frames().last(), (Frame{0x12, 10, 33}));
}

// Both planned ballasts end up with the values of the one simulated ballast at 5: the first
// through its real address, the second, which is unmatched, through its planned one. At 40 nothing
// answers, so the pass by planned address leaves the first ballast's values alone.
void tst_BallastCollection::queries()
{
    SimBallast b;
    b.shortAddress = 5;
    b.level = 77;
    b.groups = 0x0402;
    b.fadeTime = 6;
    b.fadeRate = 9;
    b.powerOnLevel = 111;
    b.failureLevel = 122;
    b.minLevel = 13;
    b.maxLevel = 244;
    b.scenes[1] = 50;
    m_simulator->addBallast(b);
    Item *byReal = plan({1, 40, 5, true});
    Item *byPlanned = plan({2, 5, 30, false});
    QSignalSpy percent(m_ballasts.get(), &Collection::progressQueryValueChanged);
    // FadeRate is not asked for but is expected below: DALI answers fade time and fade rate in one
    // byte, so reading the one brings the other.
    const Item::BallastParameters all = Item::Level | Item::Groups | Item::Scenes | Item::FadeTime
                                        | Item::PowerOnLevel | Item::FailureLevel | Item::MinLevel
                                        | Item::MaxLevel;
    m_ballasts->queryAllParametersByRealAddress(all);
    m_ballasts->queryAllParametersByAddress(all);
    // Two passes over two ballasts, with one step of the bar each: 50 and 100, then the same
    // again.
    QCOMPARE(percent.count(), 4);
    QCOMPARE(percent.at(0).at(0).toInt(), 50);
    QCOMPARE(percent.at(1).at(0).toInt(), 100);
    for (const Item *item : {byReal, byPlanned}) {
        QCOMPARE(item->parameter(Item::Level), 77);
        QCOMPARE(item->groups, quint16(0x0402));
        QCOMPARE(item->parameter(Item::FadeTime), 6);
        QCOMPARE(item->parameter(Item::FadeRate), 9);
        QCOMPARE(item->parameter(Item::PowerOnLevel), 111);
        QCOMPARE(item->parameter(Item::FailureLevel), 122);
        QCOMPARE(item->parameter(Item::MinLevel), 13);
        QCOMPARE(item->parameter(Item::MaxLevel), 244);
        QCOMPARE(item->scenes.at(1).level, 50);
        QCOMPARE(item->scenes.at(0).level, 255);
    }

    // Selected only: the bar still runs through every ballast.
    percent.clear();
    frames();
    m_ballasts->querySelectedParametersByAddress(Item::Level);
    QCOMPARE(percent.count(), 2);
    QCOMPARE(frames(), QVector<Frame>());
}

// A lost answer must not overwrite the plan: each parameter asked for keeps its value from before
// the query.
void tst_BallastCollection::lostAnswersKeepTheParameters()
{
    SimBallast b;
    b.shortAddress = 5;
    m_simulator->addBallast(b);
    Item *item = plan({1, 1, 5, true});
    item->setParameter(Item::Level, 90);
    item->setParameter(Item::MaxLevel, 200);
    item->setGroups(0x0003);
    item->setSceneLevel(0, 40);
    // Far more than the queries below can use up, so the fault lasts through the whole test.
    m_simulator->loseAnswers(1000);
    m_line->answerWindowMs = 50;  // every answer is lost: no need to wait long
    const Item::BallastParameters all =
        Item::Level | Item::Groups | Item::Scenes | Item::FadeTime | Item::MaxLevel;
    m_ballasts->queryBallastParameters(item, 5, all);
    QCOMPARE(item->parameter(Item::Level), 90);
    QCOMPARE(item->parameter(Item::MaxLevel), 200);
    QCOMPARE(item->groups, quint16(0x0003));
    QCOMPARE(item->scenes.at(0).level, 40);
    QCOMPARE(item->parameter(Item::FadeTime), 0);  // the record's, not a stand-in
}

namespace {

// The short-address moves among the frames: the DTR written, then Store
// DTR as short address at the old address.
QList<QPair<int, int>> addressMoves(const QVector<Frame> &frames)
{
    // Each pair is the old short address and the new one. The DTR holds the new address as 2 *
    // address + 1: a DTR of 13 followed by command 128 at address byte 11 reads as {5, 6}.
    QList<QPair<int, int>> moves;
    // A store without a DTR write before it gives -1 as the new address, which no expected move
    // has.
    int dtr = -1;
    for (const Frame &f : frames) {
        if (f.address == 0xA3)
            dtr = f.data;
        else if (f.data == 128 && f.address < 0x80 && (f.address & 1))
            moves.append({(f.address - 1) / 2, (dtr - 1) / 2});
    }
    return moves;
}

}  // namespace

// Neither ballast can move first, as each target is held by the other. One is parked on a free
// address: 6 goes to 0, 5 to 6, then 0 to 5.
void tst_BallastCollection::writeSwapsTwoAddresses()
{
    SimBallast a;
    a.shortAddress = 5;
    a.level = 55;
    SimBallast b;
    b.shortAddress = 6;
    b.level = 66;
    m_simulator->addBallast(a);
    m_simulator->addBallast(b);
    m_ballasts->newRealBallast(5);
    m_ballasts->newRealBallast(6);
    Item *planA = plan({1, 6, 5, true});
    Item *planB = plan({2, 5, 6, true});
    QSignalSpy percent(m_ballasts.get(), &Collection::progressValueChanged);
    frames();
    m_ballasts->applyChanges(Item::Address);
    // frames() has to come before the simulator's ballasts are read: it waits until the last store
    // has been handled.
    QCOMPARE(addressMoves(frames()), (QList<QPair<int, int>>{{6, 0}, {5, 6}, {0, 5}}));
    QCOMPARE(m_simulator->ballast(0).shortAddress, 6);
    QCOMPARE(m_simulator->ballast(1).shortAddress, 5);
    // The real addresses in the plan follow the moves, so the plan matches the bus again without a
    // new scan.
    QCOMPARE(planA->parameter(Item::RealAddress), 6);
    QCOMPARE(planB->parameter(Item::RealAddress), 5);
    QCOMPARE(m_ballasts->tempAddress, quint8(0));
    QCOMPARE(progressNames, (QStringList{"Writing addresses ...", "Done"}));
    // Three moves, so the first one is a third of the way.
    QCOMPARE(percent.at(0).at(0).toInt(), 33);
    QCOMPARE(percent.last().at(0).toInt(), 100);
}

// The DTR is read back before its value is stored as the address. When that fails, the write ends
// at this move: no store, no later move, no "Done" and no checks.
void tst_BallastCollection::failedMoveLeavesTheModel()
{
    for (int a : {5, 6}) {
        SimBallast b;
        b.shortAddress = a;
        m_simulator->addBallast(b);
        m_ballasts->newRealBallast(a);
    }
    Item *planA = plan({1, 6, 5, true});
    Item *planB = plan({2, 5, 6, true});
    m_simulator->spoilDtrReadBack(true);
    QSignalSpy done(m_ballasts.get(), &Collection::checkDone);
    frames();
    m_ballasts->applyChanges(Item::Address);
    QCOMPARE(progressNames, (QStringList{"Writing addresses ...", "Address error (6 -> 0)\n"}));
    QCOMPARE(planA->parameter(Item::RealAddress), 5);
    QCOMPARE(planB->parameter(Item::RealAddress), 6);
    // Nothing was stored and nothing came after the failed move.
    QCOMPARE(addressMoves(frames()), (QList<QPair<int, int>>()));
    QCOMPARE(m_simulator->ballast(0).shortAddress, 5);
    QCOMPARE(m_simulator->ballast(1).shortAddress, 6);
    QCOMPARE(done.count(), 0);
}

// The third planned ballast is already at its address 1 and needs no move, but 1 is still taken.
// With 0 found as well, 2 is the lowest address that can be used for parking.
void tst_BallastCollection::temporaryAddressAvoidsFoundBallasts()
{
    // A ballast nobody planned answers at 0 and 1: the swap parks at 2.
    for (int a : {0, 1, 5, 6}) {
        SimBallast b;
        b.shortAddress = a;
        m_simulator->addBallast(b);
        m_ballasts->newRealBallast(a);
    }
    plan({1, 6, 5, true});
    plan({2, 5, 6, true});
    plan({3, 1, 1, true});
    frames();
    m_ballasts->applyChanges(Item::Address);
    QCOMPARE(addressMoves(frames()), (QList<QPair<int, int>>{{6, 2}, {5, 6}, {2, 5}}));
    QCOMPARE(m_simulator->ballast(0).shortAddress, 0);
    QCOMPARE(m_ballasts->tempAddress, quint8(2));
}

// Moving 5 to 9 would leave two ballasts answering at one address. The conflict is found before
// anything is sent, and the groups asked for in the same call are not written either.
void tst_BallastCollection::addressOfABallastNotInThePlan()
{
    for (int a : {5, 9}) {
        SimBallast b;
        b.shortAddress = a;
        m_simulator->addBallast(b);
        m_ballasts->newRealBallast(a);
    }
    Item *item = plan({1, 9, 5, true});
    // Has to exist before applyChanges() raises its message box; it keeps the text and title for
    // the comparison.
    BoxAnswerer boxes;
    frames();
    m_ballasts->applyChanges(Item::Address | Item::Groups);
    QCOMPARE(boxes.texts, QStringList{"Address 9 is held by a ballast on the bus that is not in the plan!"});
    QCOMPARE(boxes.titles, QStringList{"DALI Designer"});
    QCOMPARE(frames(), QVector<Frame>());
    QCOMPARE(item->parameter(Item::RealAddress), 5);
}

// Two matched ballasts planned at 7 stop the whole write before its first frame, the fade time
// included. The box comes once for the address, not once per ballast.
void tst_BallastCollection::duplicatedPlannedAddress()
{
    plan({1, 7, 5, true});
    plan({2, 7, 6, true});
    plan({3, 7, 8, false});
    BoxAnswerer boxes;
    frames();
    m_ballasts->applyChanges(Item::Address | Item::FadeTime);
    QCOMPARE(boxes.texts, QStringList{"Address 7 is more than 1!"});
    QCOMPARE(frames(), QVector<Frame>());
    QVERIFY(!progressNames.contains("Done"));
}

// The fade rate is written together with the fade time, so its flag alone does nothing. The other
// flags here have no write step either, yet the call still ends with "Done" and one run of the
// checks.
void tst_BallastCollection::fadeRateAloneWritesNothing()
{
    plan({1, 1, 5, true});
    QSignalSpy done(m_ballasts.get(), &Collection::checkDone);
    frames();
    m_ballasts->applyChanges(Item::FadeRate | Item::ID | Item::RealAddress | Item::Level | Item::DeviceType);
    QCOMPARE(frames(), QVector<Frame>());
    QCOMPARE(progressNames, QStringList{"Done"});
    QCOMPARE(done.count(), 1);
}

// Unlike a failed address or group write, a failed fade time or level does not stop the rest: the
// maximum level is still tried, and the errors are gathered into one final text in place of
// "Done".
void tst_BallastCollection::dtrFailuresAreReported()
{
    SimBallast b;
    b.shortAddress = 5;
    m_simulator->addBallast(b);
    Item *item = plan({1, 1, 5, true});
    item->setParameter(Item::FadeTime, 4);
    item->setParameter(Item::FadeRate, 8);
    item->setParameter(Item::MaxLevel, 200);
    m_simulator->spoilDtrReadBack(true);
    frames();
    m_ballasts->applyChanges(Item::FadeTime | Item::MaxLevel);
    QCOMPARE(progressNames,
             (QStringList{"Writing fade ...", "Writing maximum levels ...",
                          "Fade time error (can`t write to 5)\nFade rate error (can`t write to 5)\n"
                          "Maximum level error (can`t write to 5)\n"}));
    // 46, 47 and 42 are the DALI commands that store the DTR as fade time, fade rate and maximum
    // level. The DTR values 4, 8 and 200 differ from them, so looking at the data byte alone is
    // enough.
    for (const Frame &f : frames())
        QVERIFY2(f.data != 46 && f.data != 47 && f.data != 42,
                 qPrintable(QString::number(f.data)));  // no store
    m_simulator->spoilDtrReadBack(false);
    progressNames.clear();
    m_ballasts->applyChanges(Item::FadeTime | Item::MaxLevel);
    frames();  // the last stores are in
    QCOMPARE(progressNames.last(), QStringLiteral("Done"));
    QCOMPARE(m_simulator->ballast(0).fadeTime, quint8(4));
    QCOMPARE(m_simulator->ballast(0).fadeRate, quint8(8));
    QCOMPARE(m_simulator->ballast(0).maxLevel, quint8(200));
}

// The ballast starts in group 2 and is planned for 0, 1 and 15, so the write has to remove a
// membership as well as add some.
void tst_BallastCollection::groupsAreWritten()
{
    SimBallast b;
    b.shortAddress = 5;
    b.groups = 0x0004;
    m_simulator->addBallast(b);
    Item *item = plan({1, 1, 5, true});
    item->setGroups(0x8003);
    m_ballasts->applyChanges(Item::Groups);
    // Can be read without calling frames() first: the groups are read back within applyChanges(),
    // so the simulator has handled the changes by then.
    QCOMPARE(m_simulator->ballast(0).groups, quint16(0x8003));
    QCOMPARE(progressNames, (QStringList{"Writing groups ...", "Done"}));

    // Groups that do not read back stop the write.
    progressNames.clear();
    item->setGroups(0x0001);
    m_simulator->loseAnswers(1000);
    m_line->answerWindowMs = 50;
    QSignalSpy percent(m_ballasts.get(), &Collection::progressValueChanged);
    // The maximum level is asked for too, but its "Writing" text never comes, as the group error
    // ends the write before that step.
    m_ballasts->applyChanges(Item::Groups | Item::MaxLevel);
    QCOMPARE(progressNames, (QStringList{"Writing groups ...", "Group error (can`t write groups to 5)"}));
    // After the stop the bar goes back to 0.
    QCOMPARE(percent.last().at(0).toInt(), 0);
}

// Provides the application object that the view and the message boxes need. The include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_BallastCollection)
#include "tst_ballastcollection.moc"
