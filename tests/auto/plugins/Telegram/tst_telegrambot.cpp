// The Telegram script plug-in in this process: what scripts see of it, and
// how a script's button list becomes keyboard rows. Its calls into scripts
// run with the real server (tst_telegramserver).

#include <Telegram/telegrambot.h>
#include <common/scratchhome.h>

#include <QJSEngine>
#include <QtTest>

namespace {

// "text/data text/data | ..." per row.
QString layout(const TQLBot::Buttons &buttons)
{
    // Flattens the keyboard to one string so that a row of test data can state rows, texts and
    // data together, and a mismatch prints readably.
    QStringList rows;
    for (const auto &row : buttons) {
        QStringList texts;
        for (const auto &button : row)
            texts << button.text + QLatin1Char('/') + button.data;
        rows << texts.join(' ');
    }
    return rows.join(QLatin1String(" | "));
}

}  // namespace

class tst_TelegramBot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void identity();
    void toButtons_data();
    void toButtons();

private:
    ScratchHome m_home;
};

void tst_TelegramBot::initTestCase()
{
    // Runs once before the other tests, so the scratch home is in place before the first
    // TelegramBot is constructed.
    QVERIFY(m_home.apply());
}

void tst_TelegramBot::identity()
{
    TelegramBot telegram;
    QCOMPARE(telegram.name(), QStringLiteral("Telegram"));
    QCOMPARE(telegram.description(), QStringLiteral("Telegram bot plugin"));
    QCOMPARE(telegram.version(), QStringLiteral("2.1"));
    QCOMPARE(telegram.type(), TQPluginBase::Script);
    QCOMPARE(telegram.flags(), 0);
    QVERIFY(telegram.projectProperties().isEmpty());
    // No enums and no properties of its own: scripts see slots and signals.
    const QMetaObject *meta = telegram.metaObject();
    // The counts include inherited members; subtracting the offset leaves those TelegramBot
    // declares itself.
    QCOMPARE(meta->enumeratorCount() - meta->enumeratorOffset(), 0);
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 0);
    // indexOfSlot() takes the normalized signature and gives -1 when there is none. Each argument
    // list a script may use is checked separately, such as send() with and without buttons.
    for (const char *slot :
         {"setPassword(QString)", "start(QString)", "clearCommands()", "cancelCommand()",
          "addCommand(QString)", "addCommand(QString,QString)", "addSpecialCommand(QString,QString)",
          "sendAll(QString)", "send(qint64,QString)", "send(qint64,QString,QVariantList)",
          "edit(qint64,quint64,QString)", "edit(qint64,quint64,QString,QVariantList)", "disablePassword()"})
        QVERIFY2(meta->indexOfSlot(slot) >= 0, slot);
    for (const char *signal :
         {"receiveCommand(qint64,QString,QString)", "receiveSpecialCommand(qint64,QString,QString)",
          "receiveMessage(qint64,QString)", "receiveSpecialMessage(qint64,QString)",
          "newUser(qint64,QString)", "deleteUser(qint64)", "connected()", "disconnected()",
          "buttonPressed(qint64,quint64,QString,QString)", "messageSent(qint64,quint64,QString)"})
        QVERIFY2(meta->indexOfSignal(signal) >= 0, signal);
    // Nothing reaches the service before a script starts the bot.
    QVERIFY(!telegram.bot()->api()->isOk());
    // Constructing the plug-in alone must leave the client without a token.
    QVERIFY(telegram.bot()->api()->botToken().isEmpty());
}

// Each entry of the outer array makes one keyboard row: a nested array puts several buttons in it,
// a single button stands alone. A script's name is appended to the data after "(@)" and also
// collected in the set.
void tst_TelegramBot::toButtons_data()
{
    QTest::addColumn<QString>("script");  // a JavaScript array, as scripts pass it
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QStringList>("functions");
    // Plain texts serve as both text and data, hence On/On. The object's data "all" and script
    // "allLights" become "all(@)allLights".
    QTest::newRow("texts, then a button with a script")
        << R"([["On", "Off"], {button: "All", data: "all", script: "allLights"}])"
        << "On/On Off/Off | All/all(@)allLights" << QStringList{"allLights"};
    // Without data the button's text takes its place before the separator: "Hall(@)hallOn".
    QTest::newRow("a script without data") << R"([{button: "Hall", script: "hallOn"}])"
                                           << "Hall/Hall(@)hallOn" << QStringList{"hallOn"};
    // A separator inside the data is kept as it is, so the result holds two and the script's name
    // follows the last.
    QTest::newRow("data holding the separator") << R"([{button: "X", data: "a(@)b", script: "c"}])"
                                                << "X/a(@)b(@)c" << QStringList{"c"};
    // Null counts as not given: the data falls back to the text and no function is collected.
    QTest::newRow("null data and script") << R"([{button: "B", data: null, script: null}])"
                                          << "B/B" << QStringList{};
    // Numbers become text, whole ones without a decimal point: 1 is a row of its own, 2.5 and 3
    // share the next.
    QTest::newRow("numbers") << "[1, [2.5, 3]]"
                             << "1/1 | 2.5/2.5 3/3" << QStringList{};
    QTest::newRow("objects in a row") << R"([[{button: "A"}, "b", {button: "C", data: "c"}]])"
                                      << "A/A b/b C/c" << QStringList{};
    // Booleans, null, undefined and arrays nested two deep give no button, and a row left without
    // buttons does not appear.
    QTest::newRow("skipped") << "[true, null, undefined, [], [false, null], [[\"nested\"]]]"
                             << "" << QStringList{};
    QTest::newRow("none") << "[]"
                          << "" << QStringList{};
}

void tst_TelegramBot::toButtons()
{
    QFETCH(QString, script);
    QFETCH(QString, rows);
    QFETCH(QStringList, functions);
    QJSEngine engine;
    const QJSValue value = engine.evaluate(script);
    // A typing error in the test's script ends the test here instead of looking like an empty
    // button list.
    QVERIFY(!value.isError());
    QSet<QString> scripts;
    // The array is converted to a QVariantList first, so toButtons() works on plain variants and
    // not on engine values.
    QCOMPARE(layout(TelegramBot::toButtons(value.toVariant().toList(), &scripts)), rows);
    QStringList names = scripts.values();
    // A QSet has no fixed order; sorting makes the comparison repeatable.
    names.sort();
    QCOMPARE(names, functions);
}

QTEST_MAIN(tst_TelegramBot)
#include "tst_telegrambot.moc"
