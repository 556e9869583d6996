// The property sheet over a chain of test classes: the class groups and
// row colours, the editor chosen for each kind of value, writes at once
// (and none on opening an editor), refused writes, whole-number values
// beyond an int, flags edited key by key, enumerations, and each editor
// committing to its own row.

#include <glstage/propertyeditor.h>

#include <kel/colorbutton.h>
#include <kel/qpointedit.h>
#include <kel/qrectedit.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <memory>

// The first class below QObject. Its properties are bound straight to public members, so a test
// can read the member itself to see whether the sheet has written.
class Level1 : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(double ratio MEMBER ratio)
    Q_PROPERTY(bool on MEMBER on)

public:
    int count = 1;
    // More decimals than a spin box shows by default. If opening the editor wrote its rounded
    // value back, the comparison with an untouched object would fail.
    double ratio = 1.23456;
    bool on = true;
};

// Has no properties of its own, yet it must still get a group in the sheet, one without rows.
class Level2 : public Level1
{
    Q_OBJECT
};

// Holds one property for nearly every kind of editor. The order of the declarations matters: the
// sheet lists them in this order, and the tests expect mode to be the first row of the group.
class Level3 : public Level2
{
    Q_OBJECT
    Q_PROPERTY(Mode mode MEMBER mode)
    Q_PROPERTY(Options options READ options WRITE setOptions)
    Q_PROPERTY(qint64 big MEMBER big)
    Q_PROPERTY(uint large MEMBER large)
    Q_PROPERTY(int fixed READ fixed)
    Q_PROPERTY(QColor colour MEMBER colour)
    Q_PROPERTY(QPoint point MEMBER point)
    Q_PROPERTY(QPointF pointF MEMBER pointF)
    Q_PROPERTY(QRect rect MEMBER rect)
    Q_PROPERTY(QRectF rectF MEMBER rectF)
    Q_PROPERTY(QString label MEMBER label)

public:
    // The values leave gaps, so a key's position and its value differ: Fast is at position 2 but
    // has the value 4. An editor that wrote the position would be caught.
    enum Mode { Off = 0, Slow = 1, Fast = 4 };
    Q_ENUM(Mode)
    enum Option { None = 0, A = 1, B = 2, AB = 3 };
    // AB is the union of A and B, which lets the tests check that one key's row follows a change
    // made through another.
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    Options options() const { return m_options; }
    // Counts its calls, so that a write of the same value, which leaves no trace in m_options, can
    // be noticed too.
    void setOptions(Options o)
    {
        m_options = o;
        ++optionWrites;
    }
    // Read by a property without WRITE, so setting it through the property system fails and the
    // value stays 42.
    int fixed() const { return 42; }

    Mode mode = Slow;
    Options m_options = A;
    int optionWrites = 0;
    // Above 2147483647, the largest int, so a spin box for ints can't hold it.
    qint64 big = 5000000000LL;
    // Too large for an int but below 4294967295, the largest 32-bit unsigned value.
    uint large = 3000000000u;
    QColor colour = QColor(0, 0, 255, 0);
    QPoint point = QPoint(3, 4);
    QPointF pointF = QPointF(1.5, 2.25);
    // Given as position and size. QRect's right and bottom are the last points inside, so here
    // they are 309 and 219.
    QRect rect = QRect(10, 20, 300, 200);
    QRectF rectF = QRectF(0.5, 1, 2, 3);
    QString label = QStringLiteral("lamp");
};

namespace {

// Searches the class groups and their direct rows only; the key rows below a flags row are one
// level deeper and are not found. qFatal ends the program, so callers need no null check.
QTreeWidgetItem *row(PropertyEditor &e, const QString &name)
{
    for (int g = 0; g < e.topLevelItemCount(); ++g)
        for (int r = 0; r < e.topLevelItem(g)->childCount(); ++r)
            if (e.topLevelItem(g)->child(r)->text(0) == name)
                return e.topLevelItem(g)->child(r);
    qFatal("no row %s", qPrintable(name));
    return nullptr;
}

// Turns an item into its model index by climbing to the group and coming back down. The parent's
// index is always taken in column 0, since a tree's children hang from the first column whichever
// column is asked for.
QModelIndex cell(PropertyEditor &e, QTreeWidgetItem *item, int column)
{
    if (!item->parent())
        return e.model()->index(e.indexOfTopLevelItem(item), column);
    return e.model()->index(item->parent()->indexOfChild(item), column, cell(e, item->parent(), 0));
}

// Opens the value cell's editor as a click does, after closing the one
// open (as the click elsewhere does, taking its focus).
QWidget *open(PropertyEditor &e, QTreeWidgetItem *item)
{
    // Editors are recognised by the dynamic property __type that the delegate puts on them. A
    // closed editor may linger as a hidden child until it is deleted, hence the test for
    // visibility. It also means that a sheet must be shown before open() can find the earlier
    // editor.
    for (QWidget *w : e.viewport()->findChildren<QWidget *>())
        if (w->property("__type").isValid() && w->isVisible())
            QMetaObject::invokeMethod(
                &e, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget *, w),
                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    QTreeWidget &tree = e;
    // Emitting the signal takes the place of a mouse click on column 1, the value column.
    emit tree.itemClicked(item, 1);
    // Null if the click opened no editor, which the flags test relies on. A widget returned by an
    // earlier call must not be used after this one, as it has been closed.
    return e.indexWidget(cell(e, item, 1));
}

}  // namespace

class tst_PropertyEditor : public QObject
{
    Q_OBJECT

private slots:
    void groups()
    {
        Level3 o;
        PropertyEditor e;
        e.setObject(&o);
        // One group per class in the chain, from QObject down to the object's own class.
        QCOMPARE(e.topLevelItemCount(), 4);
        QStringList classes;
        for (int g = 0; g < 4; ++g)
            classes << e.topLevelItem(g)->text(0);
        QCOMPARE(classes, QStringList({"QObject", "Level1", "Level2", "Level3"}));
        QCOMPARE(e.topLevelItem(0)->childCount(), 1);
        QCOMPARE(e.topLevelItem(0)->child(0)->text(0), QStringLiteral("objectName"));
        // Rows follow the order of declaration: count, ratio, on.
        QCOMPARE(e.topLevelItem(1)->child(2)->text(0), QStringLiteral("on"));
        QCOMPARE(e.topLevelItem(2)->childCount(), 0);
        QCOMPARE(e.topLevelItem(3)->child(0)->text(0), QStringLiteral("mode"));
        QVERIFY(e.topLevelItem(0)->isExpanded());
        QVERIFY(e.topLevelItem(0)->font(0).bold());
        // The fourth group's hue is 180; index 3 (odd) has value 255, index
        // 4 (even) 235.
        const QColor third = row(e, "on")->background(0).color();
        // The index runs on across the groups: objectName 0, count 1, ratio 2, on 3, mode 4. So on
        // is odd and gets the value 255. The hue goes by group: 60 for the second and 180 for the
        // fourth.
        QCOMPARE(third.value(), 255);
        QCOMPARE(third.hue(), 60);
        const QColor fourth = row(e, "mode")->background(1).color();
        QCOMPARE(fourth.value(), 235);
        QCOMPARE(fourth.hue(), 180);
        QCOMPARE(fourth.saturation(), 60);
        // A null object empties the sheet, but the column headers have to stay.
        e.setObject(nullptr);
        QCOMPARE(e.topLevelItemCount(), 0);
        QCOMPARE(e.headerItem()->text(1), QStringLiteral("Value"));
    }

    // The kind is the number expected in the editor's __type property. It is needed beside the
    // widget class, as a QPoint and a QPointF share the QPointEdit and only the kind tells them
    // apart.
    void editors_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("widget");
        QTest::newRow("text") << "label" << 1 << "CLineEdit";
        QTest::newRow("int") << "count" << 2 << "QSpinBox";
        // A spin box stops at the range of int, so the two large whole numbers get a line of text
        // instead, each with a kind of its own.
        QTest::newRow("unsigned beyond int") << "large" << 3 << "QLineEdit";
        QTest::newRow("64-bit beyond int") << "big" << 4 << "QLineEdit";
        QTest::newRow("double") << "ratio" << 6 << "QDoubleSpinBox";
        QTest::newRow("bool") << "on" << 7 << "QCheckBox";
        QTest::newRow("colour") << "colour" << 8 << "ColorButton";
        QTest::newRow("point") << "point" << 9 << "QPointEdit";
        QTest::newRow("real point") << "pointF" << 10 << "QPointEdit";
        QTest::newRow("rect") << "rect" << 11 << "QRectEdit";
        QTest::newRow("real rect") << "rectF" << 12 << "QRectEdit";
        QTest::newRow("enumeration") << "mode" << 13 << "QComboBox";
    }
    // Opening an editor writes nothing back: every value survives as it
    // was, also those an editor shows rounded or could not hold.
    void editors()
    {
        QFETCH(QString, property);
        QFETCH(int, kind);
        QFETCH(QString, widget);
        Level3 o;
        // A second object that no sheet ever touches. It supplies the expected value for whichever
        // property the row names.
        Level3 before;
        PropertyEditor e;
        e.setObject(&o);
        e.show();
        QWidget *editor = open(e, row(e, property));
        QVERIFY(editor);
        QCOMPARE(editor->property("__type").toInt(), kind);
        // Compares the exact class name, so a subclass with its own Q_OBJECT would not pass for
        // the widget named in the row.
        QCOMPARE(QString::fromLatin1(editor->metaObject()->className()), widget);
        QVERIFY(editor->autoFillBackground());
        const QByteArray name = property.toLatin1();
        QCOMPARE(o.property(name.constData()), before.property(name.constData()));
        // The flags property must not be written either while another row's editor is opened.
        QCOMPARE(o.optionWrites, 0);
    }

    // Every edit must reach the object within the setter call, with no Enter key and no loss of
    // focus. Each editor is used only until the next open(), which closes it.
    void writesAtOnce()
    {
        Level3 o;
        PropertyEditor e;
        e.setObject(&o);
        e.show();
        auto *spin = qobject_cast<QSpinBox *>(open(e, row(e, "count")));
        QVERIFY(spin);
        spin->setValue(5);
        QCOMPARE(o.count, 5);
        auto *line = qobject_cast<QLineEdit *>(open(e, row(e, "big")));
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("5000000000"));
        // The new number is also beyond an int, so a conversion through int on the way back would
        // show.
        line->setText(QStringLiteral("6000000001"));
        QCOMPARE(o.big, 6000000001LL);
        // Text that is no number writes nothing.
        line->setText(QStringLiteral("-"));
        QCOMPARE(o.big, 6000000001LL);
        auto *large = qobject_cast<QLineEdit *>(open(e, row(e, "large")));
        // The largest 32-bit unsigned value is accepted. One more, 4294967296, must be refused as
        // a whole: neither wrapped round to 0 nor cut down, so the property keeps its last good
        // value.
        large->setText(QStringLiteral("4294967295"));
        QCOMPARE(o.large, 4294967295u);
        large->setText(QStringLiteral("4294967296"));
        QCOMPARE(o.large, 4294967295u);
        auto *rect = qobject_cast<QRectEdit *>(open(e, row(e, "rect")));
        // The rectangle editor works with real numbers, while the property is whole, so values are
        // rounded: 10.5 becomes 11 and 300.4 becomes 300. With the last point inside, right is 11
        // + 300 - 1 = 310 and bottom 20 + 200 - 1 = 219.
        rect->spinX()->setValue(10.5);
        rect->spinWidth()->setValue(300.4);
        QCOMPARE(o.rect, QRect(QPoint(11, 20), QPoint(310, 219)));
        auto *text = qobject_cast<QLineEdit *>(open(e, row(e, "label")));
        text->setText(QStringLiteral("hall"));
        QCOMPARE(o.label, QStringLiteral("hall"));
    }

    void refusedWrite()
    {
        Level3 o;
        PropertyEditor e;
        e.setObject(&o);
        e.show();
        QTreeWidgetItem *fixed = row(e, "fixed");
        // A property that can't be written still opens its usual editor; the refusal comes only
        // when a value is committed.
        auto *spin = qobject_cast<QSpinBox *>(open(e, fixed));
        QVERIFY(spin);
        spin->setValue(7);
        QCOMPARE(o.fixed(), 42);
        // The row shows what the object holds, not the refused value.
        QCOMPARE(fixed->data(1, Qt::UserRole).toInt(), 42);
    }

    // Each editor commits to its own row, not to the one opened last.
    void ownRow()
    {
        Level3 o;
        PropertyEditor e;
        e.setObject(&o);
        // Uses the delegate directly, because open() closes the earlier editor and this test needs
        // two at the same time.
        auto *delegate = qobject_cast<Delegate *>(e.itemDelegateForColumn(1));
        QVERIFY(delegate);
        const QModelIndex count = cell(e, row(e, "count"), 1);
        const QModelIndex fixed = cell(e, row(e, "fixed"), 1);
        QStyleOptionViewItem option;
        // The editors are children of the viewport but owned by these pointers. They are declared
        // after the sheet, so they are deleted first and leave their parent before it would delete
        // them itself.
        std::unique_ptr<QWidget> first(delegate->createEditor(e.viewport(), option, count));
        std::unique_ptr<QWidget> second(delegate->createEditor(e.viewport(), option, fixed));
        // The first editor is changed after the second was created. A delegate that remembered
        // just the last index would send the 9 to fixed, and count would stay 1.
        static_cast<QSpinBox *>(first.get())->setValue(9);
        QCOMPARE(o.count, 9);
        QCOMPARE(row(e, "fixed")->data(1, Qt::UserRole).toInt(), 42);
    }

    void flags()
    {
        Level3 o;
        PropertyEditor e;
        e.setObject(&o);
        e.show();
        QTreeWidgetItem *options = row(e, "options");
        // One child row per key of the enumeration, the zero key None included.
        QCOMPARE(options->childCount(), 4);
        QVERIFY(!options->isExpanded());
        // The role Qt::UserRole + 3 of a key row tells whether the key counts as set. The options
        // item is kept across all the writes below, so a write has to update the rows in place and
        // not rebuild them.
        auto keySet = [options](int key) { return options->child(key)->data(1, Qt::UserRole + 3).toBool(); };
        // None, A, B, AB under the value A.
        QCOMPARE(QList<bool>({keySet(0), keySet(1), keySet(2), keySet(3)}),
                 QList<bool>({false, true, false, false}));
        options->setExpanded(true);
        // Clicks the check box of one key. The QVERIFY and QCOMPARE in here only leave the lambda
        // when they fail, not the test around it.
        auto click = [&e, options](int key) {
            auto *box = qobject_cast<QCheckBox *>(open(e, options->child(key)));
            QVERIFY(box);
            QCOMPARE(box->property("__type").toInt(), 14);
            box->click();
        };
        // Adds B to A: 1 | 2 = 3. All bits of AB are now present, so its row turns on too without
        // having been clicked.
        click(2);
        QCOMPARE(int(o.options()), 3);
        QCOMPARE(QList<bool>({keySet(0), keySet(1), keySet(2), keySet(3)}),
                 QList<bool>({false, true, true, true}));
        // Clearing AB takes both of its bits away, 3 & ~3 = 0, so A and B go off with it. With no
        // bit left, None is the key that counts as set.
        click(3);
        QCOMPARE(int(o.options()), 0);
        QCOMPARE(QList<bool>({keySet(0), keySet(1), keySet(2), keySet(3)}),
                 QList<bool>({true, false, false, false}));
        click(1);
        QCOMPARE(int(o.options()), 1);
        // None has no bit to add, so switching it on clears the whole value, from 1 to 0.
        click(0);
        QCOMPARE(int(o.options()), 0);
        QCOMPARE(QList<bool>({keySet(0), keySet(1), keySet(2), keySet(3)}),
                 QList<bool>({true, false, false, false}));
        // A flags row itself has no editor.
        QVERIFY(!open(e, options));
    }

    // A key is set when all its bits are in the flags: 3 in 7 is, 3 in 1 is not. The zero key
    // needs a case of its own, as a plain mask test would find it in every value; it counts as set
    // only if the flags are 0.
    void keyRule_data()
    {
        QTest::addColumn<quint64>("key");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<bool>("set");
        QTest::newRow("zero key, zero flags") << quint64(0) << quint64(0) << true;
        QTest::newRow("zero key, flags") << quint64(0) << quint64(1) << false;
        QTest::newRow("all bits") << quint64(3) << quint64(7) << true;
        QTest::newRow("some bits") << quint64(3) << quint64(1) << false;
    }
    void keyRule()
    {
        QFETCH(quint64, key);
        QFETCH(quint64, flags);
        QFETCH(bool, set);
        QCOMPARE(Delegate::keySet(key, flags), set);
    }

    void enumeration()
    {
        Level3 o;
        // A value between the keys, to see what a combo box does that has no entry for it.
        o.mode = Level3::Mode(2);  // no key has it
        PropertyEditor e;
        e.setObject(&o);
        e.show();
        auto *combo = qobject_cast<QComboBox *>(open(e, row(e, "mode")));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(2), QStringLiteral("Fast (0x4)"));
        // The box falls back to its first entry, Off, since nothing matches. That is display only:
        // the object must still hold 2, not the 0 of the entry shown.
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(int(o.mode), 2);
        // Position 2 is Fast, so the value written must be 4. Writing the position would give 2,
        // which the object holds already.
        combo->setCurrentIndex(2);
        QCOMPARE(o.mode, Level3::Fast);
    }

    // The text is position, colon, size. Real numbers are written with up to six significant
    // digits, so 2.125 stays whole while 1e7 turns to the exponent form 1e+07.
    void rectString_data()
    {
        QTest::addColumn<QVariant>("rect");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QVariant(QRect(10, 20, 300, 200)) << "10 x 20 : 300 x 200";
        QTest::newRow("real") << QVariant(QRectF(0.5, 1, 2.125, 1e7)) << "0.5 x 1 : 2.125 x 1e+07";
    }
    void rectString()
    {
        QFETCH(QVariant, rect);
        QFETCH(QString, text);
        // rectString() is overloaded, and the variant's type picks the overload. Sending the real
        // rectangle through toRect() would round it before it was formatted.
        QCOMPARE(rect.userType() == QMetaType::QRect ? Delegate::rectString(rect.toRect())
                                                     : Delegate::rectString(rect.toRectF()),
                 text);
    }

    void screenshot()
    {
        Level3 o;
        PropertyEditor e;
        e.setObject(&o);
        // Opened by hand, as a flags row starts collapsed and its keys would be missing from the
        // picture.
        row(e, "options")->setExpanded(true);
        e.resize(420, 560);
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        const QString folder =
            qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/tests/glstage-shots");
        QDir().mkpath(folder);
        // Here a picture that can't be saved fails the test. What it shows is not compared with
        // anything.
        QVERIFY(e.grab().save(folder + QStringLiteral("/propertyeditor.png")));
    }
};

// Provides main() with the application object. The moc file below covers the test class and the
// three Level classes, whose properties the sheet reads from the code generated there.
QTEST_MAIN(tst_PropertyEditor)
#include "tst_propertyeditor.moc"
