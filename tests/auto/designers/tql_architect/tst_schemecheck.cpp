// The scheme check: block names, equal names, wrongly connected and
// dangling buses and the plug-ins' own checks, in the list's order; each
// rule's entry names its block or bus; selecting an entry centres the view
// on its item and selects it, and an entry whose item is gone does nothing.
// Plug-ins: the scheme test plug-ins beside this test.

#include <common/schemerig.h>

#include <tql_architect/schemeprocess.h>

#include <QListWidget>
#include <QtTest>

using namespace SchemeRig;

namespace {

TQSchemeProcess *checker()
{
    return core()->schemeProcess;
}

// The rule of each entry: its text before the item it names.
QStringList texts(const QListWidget &list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text().section(QStringLiteral(": "), 0, 0);
    return out;
}

const QString Empty = QStringLiteral("Block name is empty");
const QString Equal = QStringLiteral("Some blocks has equal names");
const QString NotC = QStringLiteral("Block name is non C-identifier");
const QString Wrong = QStringLiteral("Wrong bus connect");
const QString Dangling = QStringLiteral("Dangling bus");
const QString FreeEnd = QStringLiteral("Bus has a free end");
const QString NotJoined = QStringLiteral("Block is joined to no other block");

}  // namespace

class tst_SchemeCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void names_data();
    void names();
    void joins_data();
    void joins();
    void entriesNameTheirItems();
    void entryOrder();
    void noViewNoEntries();
    void selectingEntries();

private:
    BlockView *m_view = nullptr;
    QListWidget m_list;
};

void tst_SchemeCheck::initTestCase()
{
    core()->reloadPlugins();
    checker()->setErrorsList(&m_list);
}

void tst_SchemeCheck::init()
{
    fillStorage();
    m_view = new BlockView;
    m_view->resize(300, 200);
    checker()->view = m_view;
}

void tst_SchemeCheck::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

void tst_SchemeCheck::names_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("good names") << QStringList{"a", "_b2"} << QStringList{};
    QTest::newRow("three alike") << QStringList{"x", "x", "x"}
                                 << QStringList{Equal, Equal, Equal, Equal, Equal, Equal};
    QTest::newRow("two empty") << QStringList{"", ""} << QStringList{Empty, Empty, Equal, Equal};
    QTest::newRow("blanks around") << QStringList{" ok "} << QStringList{};
    QTest::newRow("inner blank") << QStringList{"a b"} << QStringList{NotC};
    QTest::newRow("leading digit") << QStringList{"1a"} << QStringList{NotC};
    QTest::newRow("hyphen") << QStringList{"a-b"} << QStringList{NotC};
    QTest::newRow("blanks only") << QStringList{"   "} << QStringList{NotC};
    QTest::newRow("not ASCII") << QStringList{QString::fromUtf8("насос1")} << QStringList{};
}

void tst_SchemeCheck::names()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    for (const QString &name : names)
        addBlock(*m_view, Device, name, {});
    checker()->checkForErrors();
    QCOMPARE(texts(m_list), expected);
}

// Buses with an end on no pin and blocks that no bus joins to another:
// the drawing may look joined, the server data would not hold them.
void tst_SchemeCheck::joins_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("joined") << "joined" << QStringList{};
    QTest::newRow("a pin on no bus") << "unjoined" << QStringList{NotJoined};
    QTest::newRow("no pins, always connected") << "needless" << QStringList{};
    QTest::newRow("a bus let go beside the line") << "beside" << QStringList{FreeEnd, NotJoined};
    QTest::newRow("a branch ending free") << "branch" << QStringList{FreeEnd};
}

void tst_SchemeCheck::joins()
{
    QFETCH(QString, scheme);
    QFETCH(QStringList, expected);
    BlockItem *s = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("p")});
    BlockItem *d = addBlock(*m_view, Device, QStringLiteral("D"), {QStringLiteral("bus")}, Plain, 200);
    BlockBusItem *line = join(*m_view, {pin(s, QStringLiteral("p")), pin(d, QStringLiteral("bus"))});
    QVERIFY(line);
    if (scheme == QLatin1String("unjoined")) {
        addBlock(*m_view, Device, QStringLiteral("E"), {QStringLiteral("bus")}, Plain, 400);
    } else if (scheme == QLatin1String("needless")) {
        addBlock(*m_view, Device, QStringLiteral("E"), {}, Plain, 400);
        addBlock(*m_view, Always, QStringLiteral("F"), {QStringLiteral("p")}, Plain, 600);
    } else if (scheme == QLatin1String("beside")) {
        BlockItem *e = addBlock(*m_view, Device, QStringLiteral("E"), {QStringLiteral("bus")}, Plain, 400);
        auto *bus = new BlockBusItem;
        bus->setBusType(Plain);
        bus->setPolyline({pin(e, QStringLiteral("bus"))->scenePos(), QPointF(100, 300)});
        m_view->addItem(bus, true);
        m_view->reconnectAll();
        QCOMPARE(bus->connectedBlocks(), QList<BlockItem *>{e});
    } else if (scheme == QLatin1String("branch")) {
        const BlockBusItem::Segment first = line->segments().first();
        const QPointF middle = (line->nodePos(first.first) + line->nodePos(first.second)) / 2;
        const int node = line->addPoint(0, middle);
        QVERIFY(line->addBranch(node, {middle, middle + QPointF(0, 100)}) >= 0);
    }
    checker()->checkForErrors();
    // Then the server block plug-in's own word.
    QCOMPARE(texts(m_list), expected + QStringList{"checked S"});
    if (expected.value(0) == FreeEnd)
        QVERIFY2(m_list.item(0)->text().contains(QStringLiteral(" - free end at ")),
                 qPrintable(m_list.item(0)->text()));
}

// Blocks of no name or of one name are told apart by their type and
// place, buses by the pins they join.
void tst_SchemeCheck::entriesNameTheirItems()
{
    BlockItem *s = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("p")});
    BlockItem *a = addBlock(*m_view, Device, QStringLiteral("dup"), {QStringLiteral("bus")}, Traced, 100);
    addBlock(*m_view, Device, QStringLiteral("dup"), {}, Plain, 200);
    addBlock(*m_view, Device, QString(), {}, Plain, 300);
    addBlock(*m_view, Always, QStringLiteral("a b"), {}, Plain, 400);
    join(*m_view, {pin(s, QStringLiteral("p")), pin(a, QStringLiteral("bus"))});
    auto *dangling = new BlockBusItem;
    dangling->setPolyline({QPointF(0, 300), QPointF(50, 300)});
    m_view->addItem(dangling, true);
    checker()->checkForErrors();
    QStringList shown;
    for (int i = 0; i < m_list.count(); ++i)
        shown << m_list.item(i)->text();
    QCOMPARE(shown, (QStringList{"Wrong bus connect: bus on S.p, dup.bus", "Dangling bus: bus at 0, 300",
                                 "Block name is empty: Device at 300, 0",
                                 "Block name is non C-identifier: \"a b\", Always at 400, 0",
                                 "Some blocks has equal names: \"dup\", Device at 100, 0",
                                 "Some blocks has equal names: \"dup\", Device at 200, 0", "checked S"}));
}

void tst_SchemeCheck::entryOrder()
{
    BlockItem *s = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("p"), QStringLiteral("q")});
    BlockItem *a = addBlock(*m_view, Device, QStringLiteral("dup"), {QStringLiteral("bus")}, Traced, 100);
    BlockItem *b = addBlock(*m_view, Device, QStringLiteral("dup"), {QStringLiteral("bus")}, Traced, 200);
    addBlock(*m_view, Device, QString(), {}, Plain, 300);
    // Plain pin to a traced pin: wrong; traced pins on a traced bus: fine.
    join(*m_view, {pin(s, QStringLiteral("p")), pin(a, QStringLiteral("bus"))});
    auto *dangling = new BlockBusItem;
    dangling->setPolyline({QPointF(0, 300), QPointF(50, 300)});
    m_view->addItem(dangling, true);
    auto *traced = new BlockBusItem;
    traced->setBusType(Traced);
    traced->setPolyline({QPointF(0, 400), QPointF(50, 400)});
    m_view->addItem(traced, true);
    checker()->checkForErrors();
    // b's pin is on no bus.
    QCOMPARE(texts(m_list), (QStringList{Wrong, Dangling, Dangling, Empty, Equal, Equal, NotJoined,
                                         "checked S", "bus checked"}));
    QCOMPARE(TQSchemeProcess::entryItem(m_list.item(0)),
             static_cast<QGraphicsItem *>(m_view->buses().first()));
    // Errors and warnings carry their icons.
    QVERIFY(!m_list.item(0)->icon().isNull());
    QVERIFY(!m_list.item(1)->icon().isNull());
    QVERIFY(m_list.item(0)->icon().cacheKey() != m_list.item(1)->icon().cacheKey());
    QCOMPARE(TQSchemeProcess::entryItem(m_list.item(6)), static_cast<QGraphicsItem *>(b));
    QCOMPARE(TQSchemeProcess::entryItem(m_list.item(7)), static_cast<QGraphicsItem *>(s));
    QCOMPARE(TQSchemeProcess::entryItem(m_list.item(8)), static_cast<QGraphicsItem *>(traced));
    // A plug-in message after the check refers to no item.
    checker()->addMessage(7, QStringLiteral("later"));
    QCOMPARE(m_list.count(), 10);
    QVERIFY(!TQSchemeProcess::entryItem(m_list.item(9)));
    QVERIFY(m_list.item(9)->icon().isNull());
    // A new check replaces the list.
    checker()->checkForErrors();
    QCOMPARE(m_list.count(), 9);
}

void tst_SchemeCheck::noViewNoEntries()
{
    addBlock(*m_view, Device, QString(), {});
    checker()->view = nullptr;
    m_list.addItem(QStringLiteral("old"));
    checker()->checkForErrors();
    QCOMPARE(m_list.count(), 0);
}

void tst_SchemeCheck::selectingEntries()
{
    BlockItem *far = addBlock(*m_view, Device, QStringLiteral("1far"), {}, Plain, 2000);
    BlockItem *gone = addBlock(*m_view, Device, QStringLiteral("2gone"), {}, Plain, -2000);
    checker()->checkForErrors();
    QCOMPARE(m_list.count(), 2);
    // Room to centre on either block, whatever the view's own margin.
    m_view->setSceneRect(-5000, -5000, 10000, 10000);
    m_view->centerOn(QPointF(0, 0));
    m_list.setCurrentRow(0);
    const QPointF centre = m_view->mapToScene(m_view->viewport()->rect().center());
    QVERIFY2(qAbs(centre.x() - far->sceneBoundingRect().center().x()) < 2,
             qPrintable(QString::number(centre.x())));
    QCOMPARE(m_view->scene()->selectedItems(), QList<QGraphicsItem *>{far});

    delete gone;
    QVERIFY(!TQSchemeProcess::entryItem(m_list.item(1)));
    m_list.setCurrentRow(1);
    // Nothing followed: the view stays where it was.
    QCOMPARE(m_view->mapToScene(m_view->viewport()->rect().center()), centre);
}

QTEST_MAIN(tst_SchemeCheck)
#include "tst_schemecheck.moc"
