// The DALI designer's value widgets: levels shown as percentages, the fade
// time and fade rate pickers, the parameter check boxes, and the room view
// that leaves the copies of a paste to the window.

#include <Dali/daliwidgets.h>

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

// Sets the DALI value widgets from code, and levels and fade times also through the spin box or
// combo box a user would touch, then compares the shown text, the value read back and the signal
// sent. A test with a _data partner runs once per row of that table. Each test builds its own
// widget or view, so they share no state and don't depend on their order.
class tst_DALIWidgets : public QObject
{
    Q_OBJECT

private slots:
    void level_data();
    void level();
    void levelFromTheSpinBox_data();
    void levelFromTheSpinBox();
    void everyLevelComesBack();
    void fadeTime();
    void fadeRate();
    void parameterCheck_data();
    void parameterCheck();
    void viewHandsCopiesOver();
};

// The scale is linear with level 254 as 100 %: 63 * 100 / 254 is 24.803, shown with one decimal as
// 24.8 %.
void tst_DALIWidgets::level_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("shown");
    QTest::newRow("127") << 127 << "50.0 %";
    QTest::newRow("254") << 254 << "100.0 %";
    QTest::newRow("1") << 1 << "0.4 %";
    QTest::newRow("0") << 0 << "0.0 %";
    QTest::newRow("63") << 63 << "24.8 %";
}

void tst_DALIWidgets::level()
{
    QFETCH(int, level);
    QFETCH(QString, shown);
    DALILevel w;
    QSignalSpy levels(&w, SIGNAL(valueChanged(int)));
    w.setValue(level);
    QCOMPARE(w.spinBox()->text(), shown);
    QCOMPARE(w.value(), level);
    // Reading the level by property name as well catches a lost Qt property, which value() alone
    // would not show.
    QCOMPARE(w.property("value").toInt(), level);
    // A change from code is reported like the user's, once.
    if (level != 0) {
        QCOMPARE(levels.count(), 1);
        QCOMPARE(levels.first().at(0).toInt(), level);
    }
}

// The way back is percent * 254 / 100, rounded to the nearest level: 25.0 gives 63.5 and so 64,
// while 0.1 gives 0.254 and so 0.
void tst_DALIWidgets::levelFromTheSpinBox_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<int>("level");
    QTest::newRow("25.0 % (63.5 rounds up)") << 25.0 << 64;
    QTest::newRow("50.0 %") << 50.0 << 127;
    QTest::newRow("0.1 %") << 0.1 << 0;
    QTest::newRow("100.0 %") << 100.0 << 254;
}

void tst_DALIWidgets::levelFromTheSpinBox()
{
    QFETCH(double, percent);
    QFETCH(int, level);
    DALILevel w;
    QSignalSpy levels(&w, SIGNAL(valueChanged(int)));
    w.spinBox()->setValue(percent);
    // The 0.1 % row expects its one signal too, although the level it carries is 0.
    QCOMPARE(levels.count(), 1);
    QCOMPARE(levels.first().at(0).toInt(), level);
    QCOMPARE(w.value(), level);
}

void tst_DALIWidgets::everyLevelComesBack()
{
    // One decimal of percent is finer than a level: none is lost on the way.
    DALILevel w;
    // One level is about 0.39 %, and rounding to one decimal shifts the shown value by at most
    // 0.05 %, or 0.13 of a level, so rounding back finds the same level.
    for (int level = 0; level <= 254; ++level) {
        w.setValue(level);
        QCOMPARE(w.value(), level);
    }
}

void tst_DALIWidgets::fadeTime()
{
    DALIFadeTimeCombo combo;
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts.append(combo.itemText(i));
    // The position in this list is the fade time code, 0 to 15, so both the order and the number
    // of entries matter.
    QCOMPARE(texts,
             (QStringList{"0.0 s", "0.7 s", "1.0 s", "1.4 s", "2.0 s", "2.8 s", "4.0 s", "5.7 s", "8.0 s",
                          "11.3 s", "16.0 s", "22.6 s", "32.0 s", "45.3 s", "64.0 s", "90.5 s"}));
    QVERIFY(!combo.isEditable());
    QCOMPARE(combo.value(), 0);
    combo.setValue(3);
    QCOMPARE(combo.currentText(), QStringLiteral("1.4 s"));
    QSignalSpy codes(&combo, SIGNAL(valueChanged(int)));
    combo.setCurrentIndex(combo.findText(QStringLiteral("90.5 s")));
    QCOMPARE(codes.count(), 1);
    QCOMPARE(codes.first().at(0).toInt(), 15);
}

void tst_DALIWidgets::fadeRate()
{
    DALIFadeRateCombo combo;
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts.append(combo.itemText(i));
    // Some rates appear twice or more, so a text does not identify its code here as it does for
    // the fade times.
    QCOMPARE(texts, (QStringList{"26.0 %", "26.0 %", "19.7 %", "13.0 %", "9.8 %", "7.1 %", "4.7 %", "3.5 %",
                                 "2.4 %", "1.6 %", "1.2 %", "0.8 %", "0.4 %", "0.0 %", "0.0 %", "0.0 %"}));
    QSignalSpy codes(&combo, SIGNAL(valueChanged(int)));
    // Codes 13, 14 and 15 all read 0.0 %, so getting 13 back shows that the value comes from the
    // index and not from the text.
    combo.setValue(13);
    QCOMPARE(combo.value(), 13);
    QCOMPARE(codes.first().at(0).toInt(), 13);
}

void tst_DALIWidgets::parameterCheck_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QString>("text");
    QTest::newRow("512") << 512 << "Power on level";
    QTest::newRow("1024") << 1024 << "Failure level";
    QTest::newRow("2048") << 2048 << "Min level";
    QTest::newRow("4096") << 4096 << "Max level";
    QTest::newRow("4") << 4 << "Real address";
    QTest::newRow("1: a run of capitals stays") << 1 << "ID";
    QTest::newRow("256") << 256 << "Device type";
    QTest::newRow("0") << 0 << "Invalid";
    // 3 is the sum of the flags 1 and 2 and names no single parameter. The text falls back to
    // Invalid, yet parameter() still returns 3.
    QTest::newRow("3: two flags") << 3 << "Invalid";
}

void tst_DALIWidgets::parameterCheck()
{
    QFETCH(int, parameter);
    QFETCH(QString, text);
    DALIParameterCheck check;
    QCOMPARE(check.text(), QStringLiteral("Invalid"));
    QCOMPARE(int(check.parameter()), 0);
    check.setParameter(BallastItem::BallastParameter(parameter));
    QCOMPARE(check.text(), text);
    QCOMPARE(int(check.parameter()), parameter);
}

void tst_DALIWidgets::viewHandsCopiesOver()
{
    DALIDesignerView view;
    QSignalSpy requests(&view, &DALIDesignerView::copyBlocksRequest);
    BlockItem block;
    // The request must get out even while the caller has the view's signals blocked, and the block
    // must be in place again afterwards, as the check after the call shows.
    view.blockSignals(true);
    view.copyBlocks({&block}, QPointF(20, 20));
    QVERIFY(view.signalsBlocked());
    view.blockSignals(false);
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.first().at(0).value<QList<BlockItem *>>(), QList<BlockItem *>{&block});
    QCOMPARE(requests.first().at(1).toPointF(), QPointF(20, 20));
    // The view made no copies of its own.
    QVERIFY(view.blocks().isEmpty());
}

QTEST_MAIN(tst_DALIWidgets)
#include "tst_daliwidgets.moc"
