// The action buttons of plug-in dialogs: their place in the two-column
// grid, their icons, which action a click reports and which button a check
// enables.

#include <tql_architect/properties_actions.h>

#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

using Action = TQPluginBase::PluginAction;

// Without a text the action shows its name. The tooltip is built from the name, so "a" gives "a
// tip".
Action action(const QString &name, int icon = TQPluginBase::NoIcon, const QString &text = QString())
{
    Action a;
    a.name = name;
    a.text = text.isEmpty() ? name : text;
    a.icon = icon;
    a.tooltip = name + QStringLiteral(" tip");
    return a;
}

// Returns the buttons in the order of the layout's items, the same index that getItemPosition()
// takes. The widget's layout must be a grid, and an item that is not a push button would appear as
// null.
QList<QPushButton *> buttons(const PropertiesActions &widget)
{
    QList<QPushButton *> list;
    auto *grid = qobject_cast<QGridLayout *>(widget.layout());
    for (int i = 0; i < grid->count(); ++i)
        list << qobject_cast<QPushButton *>(grid->itemAt(i)->widget());
    return list;
}

}  // namespace

// Each test builds its own widget, so no buttons or connections carry over from one to the next.
class tst_PropertiesActions : public QObject
{
    Q_OBJECT

private slots:
    void gridOfTwoColumns()
    {
        PropertiesActions widget;
        QVERIFY(widget.isEmpty());
        QVERIFY(widget.layout()->contentsMargins().isNull());
        widget.setActions({action("a"), action("b"), action("c"), action("d"), action("e")});
        QVERIFY(!widget.isEmpty());
        auto *grid = qobject_cast<QGridLayout *>(widget.layout());
        // Each point holds row and column, filled row by row: button i sits at row i / 2, column i
        // % 2, so the fifth (i = 4) is at row 2, column 0.
        const QList<QPoint> cells = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}};
        const QList<QPushButton *> shown = buttons(widget);
        QCOMPARE(shown.size(), 5);
        for (int i = 0; i < shown.size(); ++i) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            QCOMPARE(QPoint(row, column), cells.at(i));
            // The names run on from 'a', so i = 2 expects "c". This ties each button to the action
            // at the same place in the list.
            QCOMPARE(shown.at(i)->text(), QString(QChar('a' + i)));
            QCOMPARE(shown.at(i)->toolTip(), QString(QChar('a' + i)) + " tip");
            QCOMPARE(shown.at(i)->property("action_name").toString(), QString(QChar('a' + i)));
        }

        // A new list replaces the buttons; clear deletes them.
        QPointer<QPushButton> old = shown.first();
        widget.setActions({action("x")});
        // No event loop runs between the call and this check, so the old buttons must be deleted
        // at once and not with deleteLater().
        QVERIFY(old.isNull());
        QCOMPARE(buttons(widget).size(), 1);
        QPointer<QPushButton> last = buttons(widget).first();
        widget.clear();
        QVERIFY(last.isNull());
        QVERIFY(widget.isEmpty());
    }

    // Only the values 1 to 5 give an icon. Zero and numbers outside the range leave the button
    // without one.
    void icons_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("edit") << 1 << true;
        QTest::newRow("configure") << 2 << true;
        QTest::newRow("run") << 3 << true;
        QTest::newRow("burn") << 4 << true;
        QTest::newRow("custom") << 5 << true;
        QTest::newRow("unknown 6") << 6 << false;
        QTest::newRow("negative") << -1 << false;
    }

    void icons()
    {
        QFETCH(int, icon);
        QFETCH(bool, shown);
        Action a = action("a", icon);
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::green);
        // Set for every row, not just "custom", so the rows 0, 6 and -1 also show that the custom
        // icon is no fallback.
        a.customIcon = QIcon(pixmap);
        PropertiesActions widget;
        widget.setActions({a});
        const QIcon buttonIcon = buttons(widget).first()->icon();
        QCOMPARE(!buttonIcon.isNull(), shown);
        // An icon can be non-null and still have no picture to draw, so a pixmap is asked for too.
        if (shown)
            QVERIFY(!buttonIcon.pixmap(16, 16).isNull());
    }

    // A click finds its action by name, so two actions of one name both report the first in the
    // list.
    void clickReportsFirstActionOfItsName()
    {
        PropertiesActions widget;
        Action first = action("go", TQPluginBase::NoIcon, "first");
        // Only the first action has a flag, so the reported flags tell the two apart as well as
        // the text does.
        first.flags = TQPluginBase::CloseDialog;
        Action second = action("go", TQPluginBase::NoIcon, "second");
        widget.setActions({first, second, action("", TQPluginBase::NoIcon, "nameless")});
        QStringList reported;
        connect(&widget, &PropertiesActions::executeAction, this,
                [&](const Action &a) { reported << a.text + QString::number(a.flags); });
        const QList<QPushButton *> shown = buttons(widget);
        shown.at(1)->click();
        shown.at(0)->click();
        shown.at(2)->click();  // an empty name reports nothing
        // Each entry is the text followed by the flags as a number, here "first" and 2. The button
        // labelled "second" was clicked first and still gave "first2".
        QCOMPARE(reported, QStringList({"first2", "first2"}));
    }

    void checkEnablesButtons()
    {
        PropertiesActions widget;
        widget.setActions({action("a"), action("b"), action("c")});
        // Nothing connected: every button enabled.
        buttons(widget).at(1)->setEnabled(false);
        // The second button was disabled by hand, so this shows that check() enables buttons again
        // and does not merely leave them alone.
        widget.check();
        for (QPushButton *b : buttons(widget))
            QVERIFY(b->isEnabled());

        QStringList asked;
        connect(&widget, &PropertiesActions::checkRequest, this, [&](const Action &a, bool *enabled) {
            // Records the value handed in, before the slot changes it. The "+" for c, asked after
            // b was refused, shows that each question starts from true.
            asked << a.name + (*enabled ? "+" : "-");
            if (a.name == "b")
                *enabled = false;
        });
        widget.check();
        QCOMPARE(asked, QStringList({"a+", "b+", "c+"}));
        QVERIFY(buttons(widget).at(0)->isEnabled());
        QVERIFY(!buttons(widget).at(1)->isEnabled());
        // New buttons start enabled until the next check.
        widget.setActions({action("b")});
        // The slot is still connected and would refuse b, so an enabled button means that
        // setActions() does not apply a check itself.
        QVERIFY(buttons(widget).at(0)->isEnabled());
    }

    // Both actions are asked about and both are refused, yet the first button stays enabled: no
    // answer reaches it. A click resolves twin names the other way, to the first action.
    void checkOfTwinNamesSetsTheLaterButton()
    {
        PropertiesActions widget;
        widget.setActions({action("go"), action("go")});
        int asks = 0;
        connect(&widget, &PropertiesActions::checkRequest, this, [&](const Action &, bool *enabled) {
            *enabled = false;
            ++asks;
        });
        widget.check();
        QCOMPARE(asks, 2);
        QVERIFY(buttons(widget).at(0)->isEnabled());
        QVERIFY(!buttons(widget).at(1)->isEnabled());
    }
};

QTEST_MAIN(tst_PropertiesActions)
#include "tst_propertiesactions.moc"
