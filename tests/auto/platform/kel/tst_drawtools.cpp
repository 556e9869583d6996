/*
 * Drives the drawing tools on a BlockView with simulated mouse input and checks the items, the
 * signals and the editor. A press with a drawing tool makes the item and emits itemCreated; the
 * release emits itemAddConfirm, after which the tool falls back to Select with the new item
 * selected. A receiver of itemCreated may take the item over; otherwise it joins the view's own
 * decorations. The selection then links the parts: it decides which item the editor changes, which
 * one the Z actions move and where the resize frame appears. Mouse positions pass through whole
 * pixels, so expected places are computed from the pixel and not from the wished scene point.
 */
#include <QtTest>

#include <common/blockfixture.h>
#include <kel/alignedtextitem.h>
#include <kel/blockview.h>
#include <kel/decorstream.h>
#include <kel/drawtools.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsRectItem>
#include <QSpinBox>

// The drawing tools on a view: texts and shapes drawn with the mouse and
// announced, the editor, Z order and the resize frame.
class tst_DrawTools : public QObject
{
    Q_OBJECT
private slots:
    void textByClick();
    void shapeByDrag_data();
    void shapeByDrag();
    void decorationOfABlock();
    void editorEditsSelected();
    void zOrder();
    void resizeFrame();
    void pictureTool();
    void ownedByView();
};

namespace {

// Mouse tests need the window on screen first. The fixed size and the alignment to the top left
// keep the scene from being centred in the view. A failing check here returns only from this
// helper, and the calling test goes on.
void showView(BlockView &view)
{
    view.resize(900, 600);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

QPoint at(const BlockView &view, const QPointF &scenePos)
{
    return view.mapFromScene(scenePos);
}

// Moves in three equal steps and ends exactly on the target: a drag by (30, 15) passes (10, 5) and
// (20, 10) on its way. The move events are built by hand so that they carry the left button as
// held down.
void drag(QWidget *viewport, const QPoint &from, const QPoint &to)
{
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 3; ++i) {
        const QPoint p = from + (to - from) * i / 3;
        QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

// Where the tools are expected to put a point: the scene position of the pixel, rounded to a grid
// of 10. A scene x of 104 gives 100, and 105 gives 110.
QPointF snapped(const BlockView &view, const QPoint &pos)
{
    const QPointF s = view.mapToScene(pos);
    return QPointF(qRound(s.x() / 10) * 10, qRound(s.y() / 10) * 10);
}

}  // namespace

void tst_DrawTools::textByClick()
{
    BlockView view;
    showView(view);
    DrawTools tools(&view);
    QCOMPARE(tools.actions().size(), 6);
    QCOMPARE(tools.zActions().size(), 4);
    // Each Z step has a picture of its own.
    QVector<QImage> pictures;
    for (QAction *z : tools.zActions()) {
        // The rendered images are compared, since two QIcon objects can differ and still look the
        // same.
        const QImage picture = z->icon().pixmap(20, 20).toImage();
        QVERIFY2(!z->icon().isNull() && !pictures.contains(picture), qPrintable(z->text()));
        pictures.append(picture);
    }
    QVERIFY(tools.widget());
    QSignalSpy created(&tools, &DrawTools::itemCreated);
    QSignalSpy confirmed(&tools, &DrawTools::itemAddConfirm);
    for (const char *entry : {"%block_id", "%block_name"})
        tools.textEditCombo()->addItem(QString::fromLatin1(entry));
    // The text in the combo box is what the next click places. It is set before the click because
    // the item takes it when it is created.
    tools.textEditCombo()->setEditText(QStringLiteral("%block_name"));
    // The tool values serve as indexes into actions(), so the order of the actions must follow the
    // enumeration.
    tools.actions().at(DrawTools::Text)->trigger();
    QCOMPARE(tools.tool(), DrawTools::Text);
    const QPoint click = at(view, QPointF(100, 100));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, click);

    // A click is a press and a release in one place, so both signals have come by now, one of
    // each.
    QCOMPARE(created.size(), 1);
    QCOMPARE(confirmed.size(), 1);
    auto *item = created.first().first().value<QGraphicsItem *>();
    QCOMPARE(item->type(), int(AlignedTextItem::Type));
    QCOMPARE(static_cast<AlignedTextItem *>(item)->text(), QStringLiteral("%block_name"));
    QCOMPARE(item->data(BlockItemBase::DataDecorTemplate), QVariant(QStringLiteral("%block_name")));
    QCOMPARE(item->pos(), snapped(view, click));
    // Nobody took it: it joined the view's scheme.
    QCOMPARE(view.decors(), QList<QGraphicsItem *>{item});
    // One item is drawn for each choice of a tool. The new item is left selected, ready for the
    // editor.
    QCOMPARE(tools.tool(), DrawTools::Select);
    QVERIFY(item->isSelected());
    QCOMPARE(tools.currentItem(), item);

    // The decoration form keeps the template.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(12);
    out << item;
    QDataStream in(bytes);
    in.setVersion(12);
    QGraphicsItem *back = nullptr;
    in >> back;
    QVERIFY(back);
    QCOMPARE(back->data(BlockItemBase::DataDecorTemplate), QVariant(QStringLiteral("%block_name")));
    // An item read from a stream is in no scene, so nobody else deletes it.
    delete back;
}

void tst_DrawTools::shapeByDrag_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("type");
    QTest::newRow("rectangle") << int(DrawTools::Rectangle) << int(QGraphicsRectItem::Type);
    QTest::newRow("ellipse") << int(DrawTools::Ellipse) << int(QGraphicsEllipseItem::Type);
    QTest::newRow("line") << int(DrawTools::Line) << int(QGraphicsLineItem::Type);
}

void tst_DrawTools::shapeByDrag()
{
    QFETCH(int, tool);
    QFETCH(int, type);
    BlockView view;
    showView(view);
    DrawTools tools(&view);
    QSignalSpy created(&tools, &DrawTools::itemCreated);
    QSignalSpy confirmed(&tools, &DrawTools::itemAddConfirm);
    tools.setTool(DrawTools::Tool(tool));
    const QPoint from = at(view, QPointF(200, 200));
    const QPoint to = at(view, QPointF(260, 240));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    // The press alone creates the item, but it is confirmed only by the release, when its size is
    // final.
    QCOMPARE(created.size(), 1);
    QCOMPARE(confirmed.size(), 0);
    QMouseEvent move(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(confirmed.size(), 1);
    auto *item = confirmed.first().first().value<QGraphicsItem *>();
    QCOMPARE(item->type(), type);
    // Both corners are snapped before the size is taken, so the size is a multiple of 10 as well.
    const QPointF start = snapped(view, from);
    const QPointF size = snapped(view, to) - start;
    QCOMPARE(item->pos(), start);
    // The geometry starts at the item's own origin, since pos() already carries the start point.
    // The bounding rectangle of the closed shapes includes the outline, half a pen width on each
    // side: with a pen of width 1, a size of 60 by 40 is reported as 61 by 41.
    if (type == QGraphicsLineItem::Type)
        QCOMPARE(static_cast<QGraphicsLineItem *>(item)->line(), QLineF(QPointF(0, 0), size));
    else
        QCOMPARE(static_cast<QAbstractGraphicsShapeItem *>(item)->boundingRect().size().toSize(),
                 QSizeF(size.x() + 1, size.y() + 1).toSize());
    QCOMPARE(view.decors(), QList<QGraphicsItem *>{item});
    QCOMPARE(tools.tool(), DrawTools::Select);

    // A click without a drag gives a shape of a usable size.
    tools.setTool(DrawTools::Tool(tool));
    // Press and release fall on the same pixel, so a shape that only followed the mouse would have
    // no size. The place lies away from the first shape, so that one is not hit.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(view, QPointF(400, 300)));
    QCOMPARE(confirmed.size(), 2);
    QVERIFY(confirmed.last().first().value<QGraphicsItem *>()->boundingRect().width() >= 50);
}

// Whoever receives itemCreated may take the item, here as a decoration of
// a block; the tools then edit it there.
void tst_DrawTools::decorationOfABlock()
{
    BlockView view;
    showView(view);
    BlockItem *block = BlockFixture::block();
    block->setPos(100, 100);
    // Without flags the block can be neither selected nor dragged, so the click concerns the new
    // text alone.
    block->setFlags(QGraphicsItem::GraphicsItemFlags());
    view.addItem(block);
    DrawTools tools(&view);
    // The slot runs inside the emission of itemCreated. By the time the tools go on, the item
    // already has the block as its parent, and they must not add it to the view as well.
    connect(&tools, &DrawTools::itemCreated, this, [&](QGraphicsItem *item) {
        block->addDecor(item);
        item->setData(BlockItemBase::DataDecorEditable, true);
    });
    tools.setTool(DrawTools::Text);
    tools.textEditCombo()->setEditText(QStringLiteral("%vendor_name"));
    const QPoint click = at(view, QPointF(150, 130));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, click);
    // The block from the fixture brings two decorations of its own; the new text is the third and
    // last.
    QCOMPARE(block->decors().size(), 3);
    QGraphicsItem *item = block->decors().last();
    QCOMPARE(item->parentItem(), block);
    // Compared in the scene, because pos() of an item with a parent is relative to that parent.
    QCOMPARE(item->scenePos(), snapped(view, click));
    QVERIFY(view.decors().isEmpty());
    QCOMPARE(tools.currentItem(), item);
    // It travels with the block's model.
    BlockItem copy;
    // Saving and loading through another block shows that the template is part of the block's
    // model and not only of the item on screen.
    QVERIFY(copy.loadModel(block->saveModel()));
    QCOMPARE(copy.decors().last()->data(BlockItemBase::DataDecorTemplate),
             QVariant(QStringLiteral("%vendor_name")));
}

void tst_DrawTools::editorEditsSelected()
{
    BlockView view;
    showView(view);
    DrawTools tools(&view);
    auto *text = new AlignedTextItem(QStringLiteral("old"));
    // The selectable flag is needed here: setSelected() has no effect on an item without it.
    text->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);
    view.addItem(text);
    auto *rect = new QGraphicsRectItem(0, 0, 40, 30);
    rect->setFlags(QGraphicsItem::ItemIsSelectable);
    view.addItem(rect);
    QSignalSpy edited(&tools, &DrawTools::itemEdited);

    text->setSelected(true);
    QCOMPARE(tools.currentItem(), text);
    QCOMPARE(tools.textEditCombo()->currentText(), QStringLiteral("old"));
    // Filling the editor from the selected item must not count as an edit, or a mere selection
    // would mark a document as changed.
    QCOMPARE(edited.size(), 0);
    tools.textEditCombo()->setEditText(QStringLiteral("new"));
    // The number of signals for one change of the text is left open; that the item was announced
    // at all is what matters.
    QVERIFY(edited.size() >= 1);
    QCOMPARE(text->text(), QStringLiteral("new"));
    // The text shown and the stored template change together. If the template stayed behind, the
    // old text would be the one that is saved.
    QCOMPARE(text->data(BlockItemBase::DataDecorTemplate), QVariant(QStringLiteral("new")));
    tools.widget()->findChild<QSpinBox *>(QStringLiteral("spinTextSize"))->setValue(30);
    QCOMPARE(text->font().pixelSize(), 30);
    auto *align = tools.widget()->findChild<QComboBox *>(QStringLiteral("comboAlignment"));
    // The entry is looked up by its alignment value, so the test depends neither on the order of
    // the list nor on its wording.
    align->setCurrentIndex(align->findData(int(Qt::AlignCenter)));
    QCOMPARE(text->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(edited.last().first().value<QGraphicsItem *>(), text);

    // Compact alignment: a list instead of nine buttons.
    tools.setAlignCompact(true);
    // isVisibleTo() tells whether the widget would show if the tool widget were shown, which this
    // test never does; isVisible() would be false either way.
    QVERIFY(align->isVisibleTo(tools.widget()));
    QVERIFY(!tools.widget()
                 ->findChild<QWidget *>(QStringLiteral("alignmentButtons"))
                 ->isVisibleTo(tools.widget()));
    tools.setAlignCompact(false);
    QVERIFY(!align->isVisibleTo(tools.widget()));

    // The text is deselected first, so that the rectangle is the only selected item and becomes
    // the current one.
    view.scene()->clearSelection();
    rect->setSelected(true);
    QCOMPARE(tools.currentItem(), rect);
    auto *fill = tools.widget()->findChild<QComboBox *>(QStringLiteral("comboFillColor"));
    fill->setCurrentIndex(fill->findText(QStringLiteral("Yellow")));
    // The palette has a yellow of its own, which is not Qt::yellow, so the exact components are
    // compared.
    QCOMPARE(rect->brush().color(), QColor(0xf0, 0xd0, 0x20));
    QCOMPARE(edited.last().first().value<QGraphicsItem *>(), rect);

    // A deleted selection leaves no item behind in the tools.
    delete rect;
    QCOMPARE(tools.currentItem(), nullptr);
}

void tst_DrawTools::zOrder()
{
    BlockView view;
    DrawTools tools(&view);
    QList<QGraphicsRectItem *> rects;
    for (int i = 0; i < 3; ++i) {
        auto *rect = new QGraphicsRectItem(0, 0, 10, 10);
        rect->setFlags(QGraphicsItem::ItemIsSelectable);
        // The rectangles start at Z 0, 1 and 2. The lowest one is selected, so moving it to the
        // front has to carry it past both others.
        rect->setZValue(i);
        view.addItem(rect);
        rects << rect;
    }
    QSignalSpy changed(&tools, &DrawTools::itemZChanged);
    // Nothing is selected yet, so there is nothing to move.
    QVERIFY(!tools.actionToFront()->isEnabled());
    rects.first()->setSelected(true);
    QVERIFY(tools.actionToFront()->isEnabled());
    tools.actionToFront()->trigger();
    QVERIFY(rects.first()->zValue() > 2);
    tools.actionToBack()->trigger();
    // The other two still lie at 1 and 2, so the back means anything below 1. The exact value is
    // left open, and the single steps that follow are measured from it.
    QVERIFY(rects.first()->zValue() < 1);
    const qreal z = rects.first()->zValue();
    tools.actionForward()->trigger();
    QCOMPARE(rects.first()->zValue(), z + 1);
    tools.actionBackward()->trigger();
    QCOMPARE(rects.first()->zValue(), z);
    // One signal for each of the four steps triggered above.
    QCOMPARE(changed.size(), 4);
}

void tst_DrawTools::resizeFrame()
{
    BlockView view;
    showView(view);
    DrawTools tools(&view);
    auto *rect = new QGraphicsRectItem(0, 0, 60, 40);
    // A pen of width 0 adds nothing to the bounding rectangle, so its bottom right corner is
    // exactly the corner of the rectangle, (160, 140) in the scene, where the handle is grabbed.
    rect->setPen(QPen(Qt::black, 0));
    rect->setFlags(QGraphicsItem::ItemIsSelectable);
    rect->setPos(100, 100);
    view.addItem(rect);
    const int items = view.scene()->items().size();
    rect->setSelected(true);
    QCOMPARE(view.scene()->items().size(), items + 1);  // the frame
    // The frame is an item of the scene but no decoration: it must not show up in decors().
    QCOMPARE(view.decors(), QList<QGraphicsItem *>{rect});
    QSignalSpy edited(&tools, &DrawTools::itemEdited);
    const QPointF corner = rect->sceneBoundingRect().bottomRight();
    drag(view.viewport(), at(view, corner), at(view, corner + QPointF(40, 20)));
    // The drag consists of three moves, but the edit is announced once for the whole of it.
    QCOMPARE(edited.size(), 1);
    // Dragging by (40, 20) takes 60 by 40 to 100 by 60. The margin of 2 allows for the rounding to
    // whole pixels. The top left corner stays, so pos() is unchanged below.
    QVERIFY(qAbs(rect->rect().width() - 100) <= 2);
    QVERIFY(qAbs(rect->rect().height() - 60) <= 2);
    QCOMPARE(rect->pos(), QPointF(100, 100));

    // Without handles, or detached, the frame is gone from sight.
    tools.detachResizeFrame();
    tools.setResizeHandlesEnabled(false);
    // Selecting the rectangle anew gives the frame an occasion to come back; with the handles
    // switched off it must not.
    view.scene()->clearSelection();
    rect->setSelected(true);
    const QRectF before = rect->rect();
    drag(view.viewport(), at(view, rect->sceneBoundingRect().bottomRight()),
         at(view, rect->sceneBoundingRect().bottomRight() + QPointF(30, 30)));
    QCOMPARE(rect->rect(), before);
}

void tst_DrawTools::pictureTool()
{
    BlockView view;
    showView(view);
    DrawTools tools(&view);
    QSignalSpy confirmed(&tools, &DrawTools::itemAddConfirm);
    tools.setTool(DrawTools::Picture);
    QTest::ignoreMessage(QtWarningMsg,
                         "[DrawTools::makeItem] Warning: no picture chosen for the picture tool");
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(view, QPointF(50, 50)));
    // Without a picture there is no item to confirm, only the warning.
    QCOMPARE(confirmed.size(), 0);
    tools.setPicture(BlockFixture::picture(16));
    // The same click again, without choosing the tool anew: the refused attempt has not used it
    // up.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(view, QPointF(50, 50)));
    QCOMPARE(confirmed.size(), 1);
    auto *picture = confirmed.first().first().value<QGraphicsItem *>();
    QCOMPARE(picture->type(), int(QGraphicsPixmapItem::Type));
    QCOMPARE(static_cast<QGraphicsPixmapItem *>(picture)->pixmap().size(), QSize(16, 16));
}

// The view owns its tools; going down with a selected decoration and the
// resize frame on it touches nothing that is gone.
void tst_DrawTools::ownedByView()
{
    auto *view = new BlockView;
    // The pointer turns null when the tools are destroyed, which the last check uses to show that
    // the view took them along.
    QPointer<DrawTools> tools = new DrawTools(view);
    auto *rect = new QGraphicsRectItem(0, 0, 20, 20);
    rect->setFlags(QGraphicsItem::ItemIsSelectable);
    view->addItem(rect);
    rect->setSelected(true);
    QCOMPARE(tools->currentItem(), rect);
    view->removeAll();
    // removeAll() deletes the items while one of them is selected, and the tools must not keep a
    // pointer to it.
    QCOMPARE(tools->currentItem(), nullptr);
    auto *again = new QGraphicsRectItem(0, 0, 20, 20);
    again->setFlags(QGraphicsItem::ItemIsSelectable);
    view->addItem(again);
    // A fresh item is selected so that the view is destroyed with a selection in place, not after
    // an orderly clearing.
    again->setSelected(true);
    delete view;
    QVERIFY(!tools);
}

QTEST_MAIN(tst_DrawTools)
#include "tst_drawtools.moc"
