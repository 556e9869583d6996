// The console: the bounded log, the command line and its history.

#include <kel/qnbconsole.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Works a QNBConsole from both sides, with text printed into it and with lines typed at its line
// edit, then compares the log, the history and the command signal. The typing slots go through
// commandLine() with simulated keys, so they also cover the key handling. Each slot builds its own
// console, so no log or history carries over.
class tst_QNBConsole : public QObject
{
    Q_OBJECT

private slots:
    void printing_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("lines") << 10 << QStringList{"one", "two"} << QStringList{"one", "two"};
        // One print call can give several lines, and "\r\n" counts as a single break, leaving no
        // empty line between "b" and "c".
        QTest::newRow("line feeds") << 10 << QStringList{"a\nb\r\nc"} << QStringList{"a", "b", "c"};
        QTest::newRow("oldest go first") << 2 << QStringList{"1", "2", "3"} << QStringList{"2", "3"};
        QTest::newRow("at least one line") << 0 << QStringList{"1", "2"} << QStringList{"2"};
        // The cut line is exactly MaxLineLength long: MaxLineLength - 1 characters and the
        // ellipsis.
        QTest::newRow("long line cut")
            << 10 << QStringList{QString(QNBConsole::MaxLineLength + 5, 'x')}
            << QStringList{QString(QNBConsole::MaxLineLength - 1, 'x') + QChar(0x2026)};
    }
    void printing()
    {
        QFETCH(int, maximum);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, shown);
        QNBConsole console;
        console.setMaximumLines(maximum);
        for (const QString &text : printed)
            console.print(text);
        QCOMPARE(console.lines(), shown);
        console.clear();
        QCOMPARE(console.lines(), QStringList());
    }

    void commands()
    {
        QNBConsole console;
        console.setPrompt("$ ");
        QSignalSpy entered(&console, &QNBConsole::command);
        QLineEdit *line = console.commandLine();
        // The blank entry is not signalled, logged or remembered, so four Returns give three
        // commands.
        for (const char *text : {"status", "  ", "reset 1", "status"}) {
            line->setText(text);
            QTest::keyClick(line, Qt::Key_Return);
        }
        QCOMPARE(entered.count(), 3);
        QCOMPARE(entered.at(1).at(0).toString(), QStringLiteral("reset 1"));
        QCOMPARE(console.lines(), (QStringList{"$ status", "$ reset 1", "$ status"}));
        // A repeated command is kept once, at its latest place.
        QCOMPARE(console.history(), (QStringList{"reset 1", "status"}));
        QVERIFY(line->text().isEmpty());

        QTest::keyClick(line, Qt::Key_Up);
        QCOMPARE(line->text(), QStringLiteral("status"));
        QTest::keyClick(line, Qt::Key_Up);
        QCOMPARE(line->text(), QStringLiteral("reset 1"));
        // Already at the oldest entry, Up stays there.
        QTest::keyClick(line, Qt::Key_Up);
        QCOMPARE(line->text(), QStringLiteral("reset 1"));
        QTest::keyClick(line, Qt::Key_Down);
        // The second Down goes past the newest entry to an empty line.
        QTest::keyClick(line, Qt::Key_Down);
        QVERIFY(line->text().isEmpty());
    }

    void historyIsBounded()
    {
        QNBConsole console;
        // With <= this enters HistoryLength + 1 different commands, so just "0" drops out.
        for (int i = 0; i <= QNBConsole::HistoryLength; ++i) {
            console.commandLine()->setText(QString::number(i));
            QTest::keyClick(console.commandLine(), Qt::Key_Return);
        }
        QCOMPARE(console.history().size(), QNBConsole::HistoryLength);
        QCOMPARE(console.history().first(), QStringLiteral("1"));
    }
};

QTEST_MAIN(tst_QNBConsole)
#include "tst_qnbconsole.moc"
