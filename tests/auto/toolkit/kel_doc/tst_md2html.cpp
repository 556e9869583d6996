// Markdown to an HTML page: the page around Discount's body, the title, the
// option set, and the body against Discount's own command.

#include <common/markdowncases.h>
#include <kel_doc/md2html.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// The fixed start of a page, up to where the title begins. It is compared character by character,
// so any change to the page's head has to be repeated here.
const QString Head = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html>\n<head>\n<meta name=\"qrichtext\" content=\"1\" />\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n");
// The text between the style tags, kept to the last character, because wholePage() compares the
// complete page.
const QString Style =
    QStringLiteral("table { margin: 5px; background-color: #cccccc; }table tr { background-color: white; }"
                   "table td { vertical-align: middle; padding: 5px;}table th { padding: 5px; };");

// What lies between "<body>\n" and "</body>" of a page.
QString bodyOf(const QString &page)
{
    const QString open = QStringLiteral("<body>\n");
    // Takes the first opening tag but the last closing one, so a body that itself contains the
    // text of a closing tag is not cut short.
    const int from = page.indexOf(open);
    const int to = page.lastIndexOf(QStringLiteral("</body>"));
    if (from < 0 || to < from)
        return QStringLiteral("(no body)");
    return page.mid(from + open.size(), to - from - open.size());
}

// The 7 is the length of the opening tag. A page without a title gives a text of its own, which
// keeps it apart from an empty title, as the list item row expects one.
QString titleOf(const QString &page)
{
    const int from = page.indexOf(QStringLiteral("<title>"));
    const int to = page.indexOf(QStringLiteral("</title>"));
    return from < 0 || to < from ? QStringLiteral("(no title)") : page.mid(from + 7, to - from - 7);
}

}  // namespace

// Every test goes through md2html() alone and takes the page apart with bodyOf() and titleOf(),
// except wholePage(), which compares the full text.
class tst_Md2Html : public QObject
{
    Q_OBJECT

private slots:
    void wholePage()
    {
        // The two sizes guard the test's own constants: a slip while editing them shows here and
        // not as a long difference between pages.
        QCOMPARE(Head.size(), 217);
        QCOMPARE(Style.size(), 162);
        const QString page = md2html("# Help");
        const QString expected =
            Head + QStringLiteral("<title>Help</title>\n<style>") + Style
            + QStringLiteral("</style>\n</head>\n<body>\n<h1>Help</h1></body>\n</html>\n");
        QCOMPARE(page, expected);
        // 217 for the head, 27 from the title to the opening style tag, 162 for the style and 53
        // for the rest make 459.
        QCOMPARE(page.size(), 459);
        // A second call renders the same (Discount is set up once).
        QCOMPARE(md2html("# Help"), expected);
    }

    void nothingToShow_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank lines") << QByteArray("  \n\n\t\n");
    }
    // Without anything to render there is no page at all, not a frame around an empty body.
    void nothingToShow()
    {
        QFETCH(QByteArray, markdown);
        const QString page = md2html(markdown);
        QVERIFY(page.isNull() || page.isEmpty());
    }

    // The title is the text of the first rendered line, up to the next tag.
    void titles_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        QTest::addColumn<QString>("title");
        QTest::newRow("heading") << QByteArray("# Introduction\n\ntext") << "Introduction";
        QTest::newRow("second level") << QByteArray("## Setup") << "Setup";
        // The first rendered line of a paragraph over two source lines
        // holds no closing tag.
        QTest::newRow("paragraph over two lines") << QByteArray("First line\nsecond line\n") << "First line";
        // This renders as a heading with an em element inside. The title stops where that element
        // opens and keeps the space before it.
        QTest::newRow("emphasis ends the title") << QByteArray("# A *big* step") << "A ";
        // The title is taken from the rendered HTML, where the ampersand is already escaped, and
        // it must not be escaped a second time.
        QTest::newRow("entity stays escaped") << QByteArray("# Fish & chips") << "Fish &amp; chips";
        // The first rendered line is the list's opening tag alone, so the title is empty although
        // the items have text.
        QTest::newRow("list item") << QByteArray("* item\n* other\n") << "";
    }
    void titles()
    {
        QFETCH(QByteArray, markdown);
        QFETCH(QString, title);
        QCOMPARE(titleOf(md2html(markdown)), title);
    }

    // Each row needs an extension to plain Markdown and would come out differently without it:
    // linked bare addresses, fenced code, definition lists and element names with a dash.
    void optionSet_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare address")
            << QByteArray("See http://example.com/help now")
            << "<p>See <a href=\"http://example.com/help\">http://example.com/help</a> "
               "now</p>";
        QTest::newRow("fenced code") << QByteArray("```\nint a < b;\n```\n")
                                     << "<pre><code>int a &lt; b;\n</code></pre>";
        QTest::newRow("definition list")
            << QByteArray("Term\n: Meaning\n") << "<dl>\n<dt>Term</dt>\n<dd>Meaning</dd>\n</dl>";
        QTest::newRow("dash in an element name")
            << QByteArray("<my-tag>x</my-tag>") << "<p><my-tag>x</my-tag></p>";
    }
    void optionSet()
    {
        QFETCH(QByteArray, markdown);
        QFETCH(QString, expected);
        QCOMPARE(bodyOf(md2html(markdown)), expected);
    }

    // Bytes that are no text still give a whole page: invalid UTF-8 shows
    // as replacement characters, a zero byte does not end the page.
    void bytesThatAreNoText_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        // A heading with two bytes that occur nowhere in UTF-8, then a line that is only the first
        // byte of a longer character. fromHex() skips the spaces.
        QTest::newRow("invalid utf-8") << QByteArray::fromHex("2320ff fe 41 0a c3");
        // One zero byte stands inside the heading and another on a line of its own, with text
        // after both.
        QTest::newRow("zero byte") << QByteArray::fromHex("2320410042 0a 00 0a 43");
        // The text ends after two bytes of a three-byte character, so the cut falls into the title
        // as well as the body.
        QTest::newRow("cut character in the title") << QByteArray::fromHex("2320e282");
    }
    // Only the frame is checked. If the page were handled as a zero-terminated string, its end
    // would be missing after the first zero byte.
    void bytesThatAreNoText()
    {
        QFETCH(QByteArray, markdown);
        const QString page = md2html(markdown);
        QVERIFY(page.startsWith(Head));
        QVERIFY(page.endsWith(QStringLiteral("</body>\n</html>\n")));
    }

    // The sample mixes characters of one to four bytes in UTF-8; the last one also takes two
    // QChars in a QString.
    void utf8PassesUnchanged()
    {
        const QString text = QStringLiteral("Grüße ÷ → ✓ 日本語 текст 😀");
        const QString page = md2html(text.toUtf8());
        QVERIFY(page.contains(QStringLiteral("charset=utf-8")));
        QCOMPARE(bodyOf(page), QStringLiteral("<p>") + text + QStringLiteral("</p>"));
    }

    // The body is Discount's, exactly as its own command renders the text
    // with the same options.
    void sameBodyAsDiscountCommand_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        for (const auto &entry : markdownCases())
            QTest::newRow(entry.first) << entry.second;
    }
    // Feeds the same text to Discount's command and compares its output with the page's body.
    // Without the command the test is skipped, not failed.
    void sameBodyAsDiscountCommand()
    {
        QFETCH(QByteArray, markdown);
        const QString command = QStandardPaths::findExecutable(QStringLiteral("markdown"));
        if (command.isEmpty())
            QSKIP("Discount's markdown command is not installed (package discount)");
        QProcess discount;
        // The flags are given as a number and have to match the options md2html() uses; when those
        // change, this number must follow.
        discount.start(command, {QStringLiteral("-F"), QStringLiteral("0x0B004000")});
        QVERIFY2(discount.waitForStarted(10000), qPrintable(discount.errorString()));
        discount.write(markdown);
        // Closing the channel gives the command its end of input. Without it the command would go
        // on waiting for text and the wait below would run out.
        discount.closeWriteChannel();
        QVERIFY(discount.waitForFinished(10000));
        QCOMPARE(discount.exitCode(), 0);
        QByteArray expected = discount.readAllStandardOutput();
        // The command ends its output with a line feed of its own.
        if (expected.endsWith('\n'))
            expected.chop(1);
        QCOMPARE(bodyOf(md2html(markdown)), QString::fromUtf8(expected));
    }
};

// Runs with a plain QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_Md2Html)
#include "tst_md2html.moc"
