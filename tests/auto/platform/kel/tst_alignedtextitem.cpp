/*
 * Checks where AlignedTextItem puts its inner text item, using fractions of the measured bounding
 * rectangle so that no font size is assumed. A table of flag combinations is tried on fresh items,
 * then a single item is changed step by step and its anchor checked after each change.
 */
#include <QtTest>

#include <kel/alignedtextitem.h>

// The anchor of an aligned text: the point its flags name lies at the
// item's position, whatever the text.
class tst_AlignedTextItem : public QObject
{
    Q_OBJECT
private slots:
    void anchor_data();
    void anchor();
    void followsTextAndFont();
};

void tst_AlignedTextItem::anchor_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<qreal>("fx");  // fraction of the text's width
    QTest::addColumn<qreal>("fy");  // fraction of its height
    QTest::newRow("top left") << int(Qt::AlignLeft | Qt::AlignTop) << 0.0 << 0.0;
    QTest::newRow("top centre (36)") << int(Qt::AlignHCenter | Qt::AlignTop) << 0.5 << 0.0;
    QTest::newRow("top right") << int(Qt::AlignRight | Qt::AlignTop) << 1.0 << 0.0;
    QTest::newRow("left middle") << int(Qt::AlignLeft | Qt::AlignVCenter) << 0.0 << 0.5;
    QTest::newRow("centre") << int(Qt::AlignCenter) << 0.5 << 0.5;
    QTest::newRow("right middle") << int(Qt::AlignRight | Qt::AlignVCenter) << 1.0 << 0.5;
    QTest::newRow("bottom left") << int(Qt::AlignLeft | Qt::AlignBottom) << 0.0 << 1.0;
    QTest::newRow("bottom centre") << int(Qt::AlignHCenter | Qt::AlignBottom) << 0.5 << 1.0;
    QTest::newRow("bottom right") << int(Qt::AlignRight | Qt::AlignBottom) << 1.0 << 1.0;
    // From here on the rows settle unclear flags: a missing direction falls back to left or top,
    // and horizontal centre beats right.
    QTest::newRow("no flags") << 0 << 0.0 << 0.0;
    QTest::newRow("right alone") << int(Qt::AlignRight) << 1.0 << 0.0;
    QTest::newRow("bottom alone") << int(Qt::AlignBottom) << 0.0 << 1.0;
    QTest::newRow("justify counts as left") << int(Qt::AlignJustify | Qt::AlignVCenter) << 0.0 << 0.5;
    QTest::newRow("baseline counts as top") << int(Qt::AlignRight | Qt::AlignBaseline) << 1.0 << 0.0;
    QTest::newRow("centre wins over right")
        << int(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignBottom) << 0.5 << 1.0;
}

void tst_AlignedTextItem::anchor()
{
    QFETCH(int, alignment);
    QFETCH(qreal, fx);
    QFETCH(qreal, fy);
    AlignedTextItem item(QStringLiteral("Boiler 1\n192.168.0.7"), Qt::Alignment(alignment));
    const QRectF r = item.textItem()->boundingRect();
    // In a tiny rectangle all nine anchors would nearly coincide and a wrong one could pass.
    QVERIFY(r.width() > 10 && r.height() > 10);
    // The rectangle's own corner counts too, as it need not be at 0,0. For a corner at 0,0 and a
    // size of 100 x 30, "right middle" gives (100, 15), and the text has to sit at (-100, -15).
    const QPointF expected(r.left() + fx * r.width(), r.top() + fy * r.height());
    QCOMPARE(item._point(Qt::Alignment(alignment)), expected);
    // The anchor lies at the item's origin.
    QCOMPARE(item.textItem()->pos(), -expected);
    QCOMPARE(item.textItem()->mapToParent(expected), QPointF(0, 0));
    QVERIFY(item.boundingRect().contains(item.textItem()->mapRectToParent(r)));
}

void tst_AlignedTextItem::followsTextAndFont()
{
    // Right and bottom make the anchor depend on the text's size; with left and top this test
    // would pass even if the text were never placed again.
    AlignedTextItem item(QStringLiteral("a"), Qt::AlignRight | Qt::AlignBottom);
    item.setText(QStringLiteral("a much longer text"));
    QRectF r = item.textItem()->boundingRect();
    QCOMPARE(item.textItem()->mapToParent(r.bottomRight()), QPointF(0, 0));
    QFont font;
    font.setPixelSize(40);
    item.setFont(font);
    r = item.textItem()->boundingRect();
    QCOMPARE(item.textItem()->mapToParent(r.bottomRight()), QPointF(0, 0));
    item.setAlignment(Qt::AlignCenter);
    QCOMPARE(item.textItem()->mapToParent(r.center()), QPointF(0, 0));
    // A caller that changed the inner text directly places it again.
    item.textItem()->setText(QStringLiteral("x"));
    // The item does not see a change made directly on its inner text, so the caller has to ask for
    // the new placement.
    item.updatePlace();
    QCOMPARE(item.textItem()->mapToParent(item.textItem()->boundingRect().center()), QPointF(0, 0));
    item.setColor(Qt::red);
    QCOMPARE(item.color(), QColor(Qt::red));
    // qgraphicsitem_cast tells item classes apart by this number, so it must not change by
    // accident; it is QGraphicsItem::UserType (65536) plus 256.
    QCOMPARE(item.type(), 65792);
}

QTEST_MAIN(tst_AlignedTextItem)
#include "tst_alignedtextitem.moc"
