#include <panor/keyform.h>

#include <widgets/tqlbutton.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class tst_KeyForm : public QObject
{
    Q_OBJECT

private slots:
    void commit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::newRow("button") << "abc 123 " << false;
        QTest::newRow("enter") << " key" << true;
        QTest::newRow("empty") << "" << false;
    }
    void commit()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        KeyForm form;
        form.show();
        QSignalSpy probes(&form, &KeyForm::keyProbe);
        QTest::keyClicks(form.findChild<QLineEdit *>("lineKey"), typed);
        if (enter)
            QTest::keyClick(form.findChild<QLineEdit *>("lineKey"), Qt::Key_Return);
        else
            QTest::mouseClick(form.findChild<TQLButton *>("buttonCommit"), Qt::LeftButton);
        QCOMPARE(probes.count(), 1);
        QCOMPARE(probes.at(0).at(0).toString(), typed);
    }

    void fieldIsMaskedAndLimited()
    {
        KeyForm form;
        QCOMPARE(form.findChild<QLineEdit *>("lineKey")->echoMode(), QLineEdit::Password);
        QTest::keyClicks(form.findChild<QLineEdit *>("lineKey"), QString(40, 'k'));
        QCOMPARE(form.findChild<QLineEdit *>("lineKey")->text().size(), 32);
        QVERIFY(form.findChild<TQLButton *>("buttonCommit"));
        QVERIFY(!form.findChild<TQLButton *>("buttonCommit")->icon().isNull());
    }
};

QTEST_MAIN(tst_KeyForm)
#include "tst_keyform.moc"
