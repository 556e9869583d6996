// The searching combo box: typing finds entries by any part of their text,
// and the field always ends up naming an entry.

#include <kel/ecombobox.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class tst_EComboBox : public QObject
{
    Q_OBJECT

private slots:
    void offersEntriesContaining_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("inside a word") << "bus" << QStringList{"Modbus RTU", "DALI bus"};
        QTest::newRow("letter case") << "MQ" << QStringList{"MQTT", "Zigbee2MQTT"};
        QTest::newRow("start") << "Zig" << QStringList{"Zigbee2MQTT"};
        QTest::newRow("nothing") << "knx" << QStringList();
    }
    void offersEntriesContaining()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        EComboBox box;
        box.addItems({"Modbus RTU", "MQTT", "DALI bus", "Zigbee2MQTT"});
        QCompleter *finder = box.completer();
        finder->setCompletionPrefix(typed);
        QStringList found;
        for (int i = 0; finder->setCurrentRow(i); ++i)
            found << finder->currentCompletion();
        QCOMPARE(found, offered);
    }

    // Return ends the typing: the entry the text names (letter case aside)
    // becomes current; any other text gives way to the current entry. No
    // entry is added either way.
    void typingEndsOnAnEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("an entry") << "DALI bus" << 2 << "DALI bus";
        QTest::newRow("letter case") << "mqtt" << 1 << "MQTT";
        QTest::newRow("no entry") << "KNX" << 0 << "Modbus RTU";
        QTest::newRow("part of an entry") << "Mod" << 0 << "Modbus RTU";
        QTest::newRow("empty") << "" << 0 << "Modbus RTU";
    }
    void typingEndsOnAnEntry()
    {
        QFETCH(QString, typed);
        QFETCH(int, index);
        QFETCH(QString, text);
        EComboBox box;
        box.addItems({"Modbus RTU", "MQTT", "DALI bus"});
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Set, not typed: typing would open the offers over the field.
        box.lineEdit()->setText(typed);
        QTest::keyClick(box.lineEdit(), Qt::Key_Return);
        QCOMPARE(box.currentIndex(), index);
        QCOMPARE(box.currentText(), text);
        QCOMPARE(box.count(), 3);
    }

    void emptyBoxStaysEmpty()
    {
        EComboBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClicks(box.lineEdit(), "typed");
        QTest::keyClick(box.lineEdit(), Qt::Key_Return);
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.currentText(), QString());
    }
};

QTEST_MAIN(tst_EComboBox)
#include "tst_ecombobox.moc"
