// The text list editor: the value with empty entries, and its buttons.

#include <kel/stringlistedit.h>

#include <QListWidget>
#include <QTest>
#include <QToolButton>

// Edits a list of texts through its value and through its tool buttons, which the test finds by
// object name. An empty entry sits in the middle throughout, since it must count as an entry like
// the others.
class tst_StringListEdit : public QObject
{
    Q_OBJECT

private slots:
    void valueAndButtons()
    {
        StringListEdit edit;
        edit.setValue({"a", "", "c"});
        QCOMPARE(edit.value(), QStringList({"a", "", "c"}));
        auto button = [&](const char *name) { return edit.findChild<QToolButton *>(name); };
        QVERIFY(!button("_q_remove")->isEnabled());

        edit.list()->setCurrentRow(2);
        // The picked row moves along with "c", from 2 to 1, so the remove below takes "c" and
        // leaves "a" and the empty entry.
        button("_q_up")->click();
        QCOMPARE(edit.value(), QStringList({"a", "c", ""}));
        QVERIFY(!button("_q_down")->isEnabled() || edit.list()->currentRow() < 2);
        button("_q_remove")->click();
        QCOMPARE(edit.value(), QStringList({"a", ""}));
        button("_q_add")->click();
        QCOMPARE(edit.value().size(), 3);

        edit.setValue({});
        QVERIFY(edit.value().isEmpty());
        QCOMPARE(edit.property("value").toStringList(), QStringList());
    }
};

QTEST_MAIN(tst_StringListEdit)
#include "tst_stringlistedit.moc"
