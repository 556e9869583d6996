// The clearable line edit: its button brings back the default text.

#include <kel/clineedit.h>

#include <QAction>
#include <QSignalSpy>
#include <QTest>

// Works through the QAction that QLineEdit names _q_clear, so triggering it stands in for a click
// on the button. The action is expected to show only while the text differs from the default and
// the edit is writable.
class tst_CLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void defaultText()
    {
        CLineEdit edit;
        QAction *clear = edit.findChild<QAction *>("_q_clear");
        QVERIFY(clear);
        QVERIFY(!clear->isVisible());
        edit.setText("typed");
        QVERIFY(clear->isVisible());
        // setText() never emits textEdited, so the one signal counted comes from the trigger.
        QSignalSpy edited(&edit, &QLineEdit::textEdited);
        clear->trigger();
        QVERIFY(edit.text().isEmpty());
        QCOMPARE(edited.count(), 1);

        // Without apply the text stays, the button's target changes.
        edit.setText("value");
        edit.setDefaultText("10, 20", false);
        QCOMPARE(edit.text(), QStringLiteral("value"));
        clear->trigger();
        QCOMPARE(edit.text(), QStringLiteral("10, 20"));
        QVERIFY(!clear->isVisible());
        edit.setDefaultText("x");
        QCOMPARE(edit.text(), QStringLiteral("x"));

        edit.setText("other");
        // "other" differs from the default "x", so only the read-only state can hide the action
        // here.
        edit.setReadOnly(true);
        QVERIFY(!clear->isVisible());
    }
};

QTEST_MAIN(tst_CLineEdit)
#include "tst_clineedit.moc"
