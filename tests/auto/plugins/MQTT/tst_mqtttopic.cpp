// What the plug-ins refuse before it reaches a broker, which would drop the
// connection for it: filters and topics by the rule each breaks, and how a
// refused one is shown in a log line. Which of these the broker really
// refuses, and that the connection stays up, tst_mqttplugin checks against
// mosquitto.

#include <MQTT/mqtttopic.h>

#include <QtTest>

// Runs the static text checks of MQTTTopic over tables of rows, with no broker involved. Each data
// function fills the columns that the test function of the same name fetches, once per row. The
// fault table gives one text to both the filter check and the topic check, since wildcards are
// legal in the first and a fault in the second. The other table pins down the quoted, escaped and
// shortened form of a text.
class tst_MQTTTopic : public QObject
{
    Q_OBJECT

private slots:
    void faults_data();
    void faults();
    void readable_data();
    void readable();
};

void tst_MQTTTopic::faults_data()
{
    // The text, and what each check says of it: empty when it is taken.
    QTest::addColumn<QString>("text");
    // The two expectations differ in strictness: asFilter is the whole message, while asTopic is
    // only its beginning, as faults() compares them.
    QTest::addColumn<QString>("asFilter");
    QTest::addColumn<QString>("asTopic");
    // These messages recur in several rows. The two filter rules get the number of the offending
    // level appended in the rows, while the topic messages name just the wildcard found.
    const QString plusAlone = QStringLiteral("\"+\" must fill a level alone");
    const QString hashLast = QStringLiteral("\"#\" must be the last level, alone in it");
    const QString wildcardPlus = QStringLiteral("it holds the wildcard \"+\"");
    const QString wildcardHash = QStringLiteral("it holds the wildcard \"#\"");
    QTest::newRow("plain") << "a/b"
                           << ""
                           << "";
    // Splitting at the slashes gives five levels, three of them empty: before the first slash,
    // between the two in the middle and after the last. None of them is a fault.
    QTest::newRow("empty levels") << "/a//b/"
                                  << ""
                                  << "";
    QTest::newRow("$SYS") << "$SYS/broker/uptime"
                          << ""
                          << "";
    QTest::newRow("letters beyond ASCII") << QStringLiteral("h\u00e9/\U0001F4A1") << ""
                                          << "";
    QTest::newRow("empty") << ""
                           << "it is empty"
                           << "it is empty";
    QTest::newRow("+ level") << "a/+/b"
                             << "" << wildcardPlus;
    QTest::newRow("+ alone") << "+"
                             << "" << wildcardPlus;
    // Levels count from 1, so the "b+" of "a/b+" is level 2. As a topic the same text fails for
    // holding the wildcard at all, wherever it stands.
    QTest::newRow("+ inside a level") << "a/b+" << plusAlone + " (level 2)" << wildcardPlus;
    QTest::newRow("# last") << "a/#"
                            << "" << wildcardHash;
    QTest::newRow("# alone") << "#"
                             << "" << wildcardHash;
    // Here "#" does fill its level alone, but level 3 follows it, so the filter is refused for the
    // position. The next row breaks the other half of the rule: last, but not alone.
    QTest::newRow("# not last") << "a/#/b" << hashLast + " (level 2)" << wildcardHash;
    QTest::newRow("# inside a level") << "a/b#" << hashLast + " (level 2)" << wildcardHash;
    // Characters count from 1 as well: "a" is character 1 and the tab character 2.
    QTest::newRow("tab") << "a\tb"
                         << "it holds the control character U+0009 (tab) at character 2"
                         << "it holds the control character U+0009 (tab) at character 2";
    QTest::newRow("line feed") << "a/\n"
                               << "it holds the control character U+000A (line feed) at character 3"
                               << "it holds the control character U+000A (line feed) at character 3";
    QTest::newRow("delete") << QStringLiteral("a\u007f")
                            << "it holds the control character U+007F at character 2"
                            << "it holds the control character U+007F at character 2";
    QTest::newRow("C1 control") << QStringLiteral("\u0085a")
                                << "it holds the control character U+0085 at character 1"
                                << "it holds the control character U+0085 at character 1";
    // The length is passed explicitly because fromUtf16() would otherwise stop at the zero and the
    // row would test just "a".
    QTest::newRow("zero") << QString::fromUtf16(u"a\0b", 3)
                          << "it holds a zero character (U+0000) at character 2"
                          << "it holds a zero character (U+0000) at character 2";
    QTest::newRow("noncharacter U+FFFF")
        << QStringLiteral("a\uffff") << "it holds the noncharacter U+FFFF at character 2"
        << "it holds the noncharacter U+FFFF at character 2";
    QTest::newRow("noncharacter U+FDD0")
        << QStringLiteral("\ufdd0") << "it holds the noncharacter U+FDD0 at character 1"
        << "it holds the noncharacter U+FDD0 at character 1";
    // This noncharacter lies beyond U+FFFF and takes two UTF-16 units, so the check has to join
    // the pair before it can recognise the code point and name it in full.
    QTest::newRow("noncharacter U+1FFFE")
        << QStringLiteral("x/\U0001FFFE") << "it holds the noncharacter U+1FFFE at character 3"
        << "it holds the noncharacter U+1FFFE at character 3";
    // Positions count characters, a pair of surrogates as one.
    QTest::newRow("tab after a pair")
        << QStringLiteral("\U0001F4A1\t") << "it holds the control character U+0009 (tab) at character 2"
        << "it holds the control character U+0009 (tab) at character 2";
    // The literal is split in two because a hex escape takes every hex digit that follows:
    // unsplit, the "b" would become part of the number. The high surrogate is followed by a letter
    // instead of a low surrogate, which makes it a lone one.
    QTest::newRow("lone high surrogate") << QString::fromUtf16(u"a\xd800"
                                                               "b",
                                                               3)
                                         << "it is no valid text: a lone surrogate U+D800 at character 2"
                                         << "it is no valid text: a lone surrogate U+D800 at character 2";
    // With nothing after it and a plain letter before it, the low surrogate has no partner on
    // either side.
    QTest::newRow("lone low surrogate at the end")
        << QString::fromUtf16(u"ab\xdc00", 3) << "it is no valid text: a lone surrogate U+DC00 at character 3"
        << "it is no valid text: a lone surrogate U+DC00 at character 3";
    const QString tooLong =
        QStringLiteral("it is 65536 bytes long in UTF-8, more than the 65535 an MQTT text can be");
    // The longest text still taken: ASCII letters are one byte each, so 65,535 of them reach the
    // limit exactly, and the next row goes one over.
    QTest::newRow("65,535 bytes") << QString(65535, QLatin1Char('a')) << ""
                                  << "";
    QTest::newRow("65,536 bytes") << QString(65536, QLatin1Char('a')) << tooLong << tooLong;
    // Two bytes each: 32,768 characters are one byte too many.
    QTest::newRow("65,536 bytes of \u00e9") << QString(32768, QChar(0xe9)) << tooLong << tooLong;
    // 200 repeats of "l/" bring 200 slashes, and the closing letter fills the last level, which
    // makes 201 levels. One more repeat in the next row passes the limit.
    QTest::newRow("201 levels") << QStringLiteral("l/").repeated(200) + QLatin1Char('l') << ""
                                << "";
    QTest::newRow("202 levels") << QStringLiteral("l/").repeated(201) + QLatin1Char('l')
                                << "it has 202 levels, more than the 201 the broker takes"
                                << "it has 202 levels, more than the 201 the broker takes";
}

void tst_MQTTTopic::faults()
{
    QFETCH(QString, text);
    QFETCH(QString, asFilter);
    QFETCH(QString, asTopic);
    QCOMPARE(MQTTTopic::filterFault(text), asFilter);
    // Beyond the rule it breaks, a topic's fault may say more.
    const QString fault = MQTTTopic::nameFault(text);
    // For a row without a fault asTopic is empty and left(0) matches anything, so this comparison
    // alone would let an unexpected fault through. The next one catches that.
    QCOMPARE(fault.left(asTopic.size()), asTopic);
    QCOMPARE(fault.isEmpty(), asTopic.isEmpty());
}

// The cut falls after 60 characters with a pair counted as one, but the length in parentheses
// counts UTF-16 units: in the last row 59 letters, a pair and two more letters give 59 + 2 + 2 =
// 63.
void tst_MQTTTopic::readable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "a/b"
                           << "\"a/b\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("quote and backslash") << "a\"b\\c"
                                         << "\"a\\\"b\\\\c\"";
    QTest::newRow("tab, line feed, return") << "\t\n\r"
                                            << "\"\\t\\n\\r\"";
    // The length is needed again, as the text starts with a zero. Controls without a short escape
    // are shown as a backslash, "u" and four lower-case hex digits.
    QTest::newRow("other controls") << QString::fromUtf16(u"\0\x1b\x85", 3) << "\"\\u0000\\u001b\\u0085\"";
    QTest::newRow("lone surrogate") << QString::fromUtf16(u"\xd800", 1) << "\"\\ud800\"";
    QTest::newRow("pair kept") << QStringLiteral("\U0001F4A1") << QStringLiteral("\"\U0001F4A1\"");
    QTest::newRow("60 characters, whole")
        << QString(60, QLatin1Char('x')) << "\"" + QString(60, QLatin1Char('x')) + "\"";
    // The dots stand inside the closing quote and the full length outside it, so 61 letters show
    // as 60, the dots and the count.
    QTest::newRow("61 characters, cut")
        << QString(61, QLatin1Char('x')) << "\"" + QString(60, QLatin1Char('x')) + "...\" (61 characters)";
    QTest::newRow("65,536 characters, cut")
        << QString(65536, QLatin1Char('x'))
        << "\"" + QString(60, QLatin1Char('x')) + "...\" (65536 characters)";
    // A pair is never cut in two: 59 letters and the pair make 60.
    QTest::newRow("pair at the cut") << QString(59, QLatin1Char('x')) + QStringLiteral("\U0001F4A1yz")
                                     << "\"" + QString(59, QLatin1Char('x'))
                                            + QStringLiteral("\U0001F4A1...\" (63 characters)");
}

void tst_MQTTTopic::readable()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(MQTTTopic::readable(text), shown);
}

QTEST_MAIN(tst_MQTTTopic)
#include "tst_mqtttopic.moc"
