// The IP address edit: what typing can make of the field.

#include <kel/qipedit.h>

#include <QTest>

// Keys are sent one at a time. A key that cannot lead to an address is dropped and the keys after
// it still count, which explains the texts expected below.
class tst_QIPEdit : public QObject
{
    Q_OBJECT

private slots:
    void typing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("address");
        QTest::newRow("address") << "192.168.1.20"
                                 << "192.168.1.20" << true;
        QTest::newRow("edges") << "0.255.249.100"
                               << "0.255.249.100" << true;
        QTest::newRow("part of an address") << "10.0."
                                            << "10.0." << false;
        // With "25" in the last part a 6 would make 256, so that key is dropped and "25" stays.
        QTest::newRow("part above 255") << "192.168.1.256"
                                        << "192.168.1.25" << true;
        // After the first 0 neither "01" nor "00" is allowed; both keys drop out and the dot
        // follows the single 0.
        QTest::newRow("leading zero") << "010.1.1.1"
                                      << "0.1.1.1" << true;
        // A fourth dot is refused, so the 5 joins the 4 as "45".
        QTest::newRow("fifth part") << "1.2.3.4.5"
                                    << "1.2.3.45" << true;
        QTest::newRow("letters and blanks") << "a1 .b2.3.4"
                                            << "1.2.3.4" << true;
        QTest::newRow("empty part") << "1..2"
                                    << "1.2" << false;
    }
    void typing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, address);
        QIPEdit edit(nullptr, QString());
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.text(), shown);
        QCOMPARE(edit.hasAcceptableInput(), address);
    }

    void textFromCodeIsShown()
    {
        QIPEdit edit(nullptr, QStringLiteral("10.1.2.3"));
        QCOMPARE(edit.text(), QStringLiteral("10.1.2.3"));
        QVERIFY(edit.hasAcceptableInput());
        // Setting the text from code bypasses the check made on keys; only hasAcceptableInput
        // tells that it is no address.
        edit.setText(QStringLiteral("not an address"));
        QCOMPARE(edit.text(), QStringLiteral("not an address"));
        QVERIFY(!edit.hasAcceptableInput());
    }
};

QTEST_MAIN(tst_QIPEdit)
#include "tst_qipedit.moc"
