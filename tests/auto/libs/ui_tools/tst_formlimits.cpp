// The form loader's bounds, through its load: forms nested deep, spread
// wide, texts of deep or much markup, and images past their bounds named
// by icons, pixmaps, style sheets, rich text and Markdown (files, "data:"
// URLs, resources, a FIFO, a device) are refused with the reason before a
// widget is built; the shapes at the bounds and the project's own forms
// load.

#include <common/hostileforms.h>
#include <common/testfiles.h>
#include <ui_tools/formlimits.h>
#include <ui_tools/imagelimits.h>
#include <ui_tools/tqluiloader.h>
#include <widgets/tqlwidgets.h>

#include <QImageReader>
#include <QImageWriter>
#include <QResource>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

namespace {

using namespace HostileForms;

// A form whose top-level widget holds count labels, each of that text.
QByteArray labels(int count, const QString &text)
{
    // The text is escaped, so its tags arrive as characters of a string property and not as
    // elements of the form.
    QByteArray form = formHead() + "<widget class=\"QWidget\" name=\"top\">";
    for (int i = 0; i < count; ++i)
        form += "<widget class=\"QLabel\" name=\"l" + QByteArray::number(i)
                + "\"><property name=\"text\"><string>" + escaped(text) + "</string></property></widget>";
    return form + "</widget></ui>";
}

// depth layouts, each inside the one before, around one label.
QByteArray nestedLayouts(int depth)
{
    // Each level opens two elements, a layout and its item, so the element depth grows twice as
    // fast as the number of layouts.
    QByteArray form = formHead() + "<widget class=\"QWidget\" name=\"top\">";
    for (int i = 0; i < depth; ++i)
        form += "<layout class=\"QVBoxLayout\" name=\"b" + QByteArray::number(i) + "\"><item>";
    form += "<widget class=\"QLabel\" name=\"l\"/>";
    for (int i = 0; i < depth; ++i)
        form += "</item></layout>";
    return form + "</widget></ui>";
}

// The top widget counts too: 10000 actions make 10,001 in all.
QByteArray actions(int count)
{
    QByteArray form = formHead() + "<widget class=\"QWidget\" name=\"top\">";
    for (int i = 0; i < count; ++i)
        form += "<action name=\"a" + QByteArray::number(i) + "\"/>";
    return form + "</widget></ui>";
}

QByteArray pixmapLabel(const QString &path)
{
    return formHead() + "<widget class=\"QLabel\" name=\"l\"><property name=\"pixmap\"><pixmap>"
           + escaped(path) + "</pixmap></property></widget></ui>";
}

// Sets the text format as well, because the Markdown rows need a label that reads its text that
// way.
QByteArray markdownLabel(const QString &text)
{
    return formHead()
           + "<widget class=\"QLabel\" name=\"l\"><property name=\"textFormat\"><enum>Qt::MarkdownText</enum>"
             "</property><property name=\"text\"><string>"
           + escaped(text) + "</string></property></widget></ui>";
}

QByteArray toolTip(const QString &text)
{
    return formHead() + "<widget class=\"QWidget\" name=\"w\"><property name=\"toolTip\"><string>"
           + escaped(text) + "</string></property></widget></ui>";
}

// markup("<b>", "</b>", 2) gives <b><b>x</b></b>: depth and element count are the same number.
QString markup(const QString &open, const QString &close, int depth)
{
    return open.repeated(depth) + QStringLiteral("x") + close.repeated(depth);
}

// An icon file of one icon stored as that PNG, whose directory says 16 x 16.
QByteArray icoHolding(const QByteArray &png)
{
    // 22 bytes are the 6 of the icon file's header and the 16 of its single directory entry;
    // fields not set below stay zero.
    QByteArray ico(22, '\0');
    auto *d = reinterpret_cast<uchar *>(ico.data());
    qToLittleEndian<quint16>(1, d + 2);
    qToLittleEndian<quint16>(1, d + 4);
    d[6] = 16;
    d[7] = 16;
    qToLittleEndian<quint16>(1, d + 10);
    qToLittleEndian<quint16>(32, d + 12);
    qToLittleEndian<quint32>(quint32(png.size()), d + 14);
    // The image starts right after the directory, at byte 22. This offset and the size before it
    // must match the bytes appended below.
    qToLittleEndian<quint32>(22, d + 18);
    return ico + png;
}

}  // namespace

// Checks the limits in two ways: forms() sends whole forms through the loader, devices() hands
// single images to the tally. Both take an expected refusal text, where an empty one means
// accepted. The rows lean on the files, the resource package and the current directory that
// initTestCase() prepares.
class tst_FormLimits : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One image for many routes: it is written to a file, put in the package, placed in data URLs
    // and wrapped in an icon.
    QByteArray m_huge;
    // The registered resource reads from these bytes without a copy, so they must stay unchanged
    // until cleanupTestCase() has unregistered them.
    QByteArray m_package;

    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        TQLWidgets::registerClasses();
        QVERIFY(m_dir.isValid());
        m_huge = png(30000, 30000);
        QVERIFY(TestFiles::writeFile(file("huge.png"), m_huge));
        QVERIFY(TestFiles::writeFile(file("small.png"), png(64, 64)));
        QVERIFY(TestFiles::writeFile(file("deep.png"), deepPngClaiming(6000, 6000)));
        QVERIFY(TestFiles::writeFile(file("plan.png"), png(6000, 6000)));
        QVERIFY(TestFiles::writeFile(file("notes.txt"), "no image"));
        // Nothing ever writes to this FIFO, so a plain open for reading would block and hang the
        // test instead of failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(file("fifo.png")).constData(), 0600), 0);
        m_package = package({{QStringLiteral("huge.png"), m_huge}, {QStringLiteral("small.png"), png(8, 8)}});
        QVERIFY(!m_package.isEmpty());
        // The root given here is why the rows name the images as :/limits/huge.png and
        // :/limits/small.png.
        QVERIFY(QResource::registerResource(reinterpret_cast<const uchar *>(m_package.constData()),
                                            QStringLiteral("/limits")));
        // Rows with bare names such as "huge.png" or "gone.png" are resolved against the current
        // directory, so it has to be the temporary one.
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    void cleanupTestCase()
    {
        // Unregistering needs the same data and the same root as the registration, and has to
        // happen before m_package is destroyed.
        QResource::unregisterResource(reinterpret_cast<const uchar *>(m_package.constData()),
                                      QStringLiteral("/limits"));
    }

    void forms_data()
    {
        QTest::addColumn<QByteArray>("form");
        // What the refusal says; empty: the form loads.
        QTest::addColumn<QString>("refusal");

        // Two forms in real use come first: the bounds must not get in their way.
        QTest::newRow("the demo's form")
            << TestFiles::readFixture(QStringLiteral(TQL_DEMO_FORM)) << QString();
        QTest::newRow("the panel tests' form")
            << TestFiles::readFixture(TestFiles::dataFile("panel.ui")) << QString();

        // Most bounds are tested in pairs, the last value that loads and the first that is
        // refused, so that a bound off by one shows up.
        QTest::newRow("widgets 64 deep") << nestedForm(64) << QString();
        QTest::newRow("widgets 65 deep") << nestedForm(65) << "the form nests widgets more than 64 deep";
        QTest::newRow("widgets 10,000 deep")
            << nestedForm(10000) << "the form nests widgets more than 64 deep";
        // 100 layouts make 200 nested elements besides those around them, still under 256; 130
        // make 260 and go over. The limit met here is the one on elements, not the one on widgets.
        QTest::newRow("layouts 100 deep") << nestedLayouts(100) << QString();
        QTest::newRow("layouts 130 deep")
            << nestedLayouts(130) << "the form nests elements more than 256 deep";
        // 9999 widgets and the top one make exactly 10,000; the next row adds one more.
        QTest::newRow("10,000 widgets") << wideForm(9999) << QString();
        QTest::newRow("10,001 widgets")
            << wideForm(10000) << "the form has more than 10000 widgets, layouts and actions";
        QTest::newRow("10,001 actions")
            << actions(10000) << "the form has more than 10000 widgets, layouts and actions";

        QTest::newRow("tables 4 deep") << labelForm(nestedTables(4)) << QString();
        QTest::newRow("tables 5 deep")
            << labelForm(nestedTables(5)) << "a text nests tables more than 4 deep";
        // Without a single closing tag the depth must come from the opening tags alone.
        QTest::newRow("tables 5 deep, left open") << labelForm(QStringLiteral("<table><tr><td>").repeated(5))
                                                  << "a text nests tables more than 4 deep";
        QTest::newRow("tables 5 deep in a tool tip")
            << toolTip(nestedTables(5)) << "a text nests tables more than 4 deep";
        QTest::newRow("markup 32 deep") << labelForm(markup("<div>", "</div>", 32)) << QString();
        QTest::newRow("markup 33 deep")
            << labelForm(markup("<div>", "</div>", 33)) << "a text nests markup elements more than 32 deep";
        // A new paragraph ends the one before, so 500 of them are siblings and not 500 levels; the
        // same holds for the list items in the next row.
        QTest::newRow("paragraphs left open") << labelForm(QStringLiteral("<p>a").repeated(500)) << QString();
        QTest::newRow("list items left open")
            << labelForm(QStringLiteral("<ul>") + QStringLiteral("<li>a").repeated(500)) << QString();
        QTest::newRow("2,000 elements") << labelForm(QStringLiteral("<b>x</b>").repeated(2000)) << QString();
        QTest::newRow("2,001 elements") << labelForm(QStringLiteral("<b>x</b>").repeated(2001))
                                        << "a text holds more than 2000 markup elements";
        // Ten labels of 2000 elements reach both bounds exactly, the one for a text and the one
        // for all texts.
        QTest::newRow("20,000 elements in all")
            << labels(10, QStringLiteral("<b>x</b>").repeated(2000)) << QString();
        // No single text is over its own bound here: 11 times 1819 is 20,009, so only the sum can
        // refuse the form. With 1818 each it would be 19,998 and load.
        QTest::newRow("20,001 elements in all") << labels(11, QStringLiteral("<b>x</b>").repeated(1819))
                                                << "the texts hold more than 20000 markup elements in all";

        // Markdown, for a label told to read it so: a table's cells (its
        // bars) count as elements, list items as deep as they are indented.
        auto table = [](int rows) { return "|a|b|\n|-|-|\n" + QStringLiteral("|x|y|\n").repeated(rows); };
        // Each line has three bars, and the heading adds two lines: 602 lines make 1806 bars,
        // under 2000, while 702 lines make 2106.
        QTest::newRow("Markdown table of 600 rows") << markdownLabel(table(600)) << QString();
        QTest::newRow("Markdown table of 700 rows")
            << markdownLabel(table(700)) << "a text holds more than 2000 markup elements";
        QTest::newRow("bars without a table")
            << labelForm(QStringLiteral("a | b - c\n").repeated(1000)) << QString();
        // Each item is indented two blanks more than the one before, so list(3) has its items at
        // 0, 2 and 4 blanks, each inside the last.
        auto list = [](int depth) {
            QString text;
            for (int i = 0; i < depth; ++i)
                text += QString(2 * i, ' ') + "- x\n";
            return text;
        };
        QTest::newRow("Markdown list 32 deep") << markdownLabel(list(32)) << QString();
        QTest::newRow("Markdown list 33 deep")
            << markdownLabel(list(33)) << "a text nests markup elements more than 32 deep";

        // The common end of the messages about a side that is too long; the rows put the measured
        // size before it.
        const QString side = "at most 16384 pixels a side are shown";
        // The third argument of labelForm() is the icon and the second the style sheet. This row
        // gives a full path, the next a relative one.
        QTest::newRow("icon file of 30000 x 30000")
            << labelForm("x", QString(), file("huge.png")) << "is 30000 x 30000 pixels; " + side;
        QTest::newRow("pixmap file of 30000 x 30000") << pixmapLabel("huge.png") << "is 30000 x 30000 pixels";
        QTest::newRow("style sheet url() of 30000 x 30000")
            << labelForm("x", "QLabel { border-image: url(huge.png) 0 0 0 0 stretch; }")
            << "is 30000 x 30000 pixels";
        // \75 is the style sheet escape for the letter u, and the blank ends it, so this reads as
        // url('huge.png'). A plain search for "url(" would miss it.
        QTest::newRow("style sheet url() written with escapes")
            << labelForm("x", "QLabel { image: \\75 rl('huge.png'); }") << "is 30000 x 30000 pixels";
        // The expected text includes the path, so the message must also say which image was
        // refused.
        QTest::newRow("resource of 30000 x 30000") << labelForm("x", QString(), ":/limits/huge.png")
                                                   << "\":/limits/huge.png\" is 30000 x 30000 pixels";
        QTest::newRow("qrc: URL of 30000 x 30000 in rich text")
            << labelForm("<img src=\"qrc:/limits/huge.png\">") << "is 30000 x 30000 pixels";
        QTest::newRow("data: URL of 30000 x 30000 in rich text")
            << labelForm("<p>Plan</p><img src=\"" + dataUrl(m_huge) + "\">") << "is 30000 x 30000 pixels";
        QTest::newRow("data: URL of 30000 x 30000 in a tool tip")
            << toolTip("<img src=\"" + dataUrl(m_huge) + "\">") << "is 30000 x 30000 pixels";
        QTest::newRow("background of 30000 x 30000 in rich text")
            << labelForm("<table background=\"huge.png\"><tr><td>x</td></tr></table>")
            << "is 30000 x 30000 pixels";
        QTest::newRow("Markdown image of 30000 x 30000")
            << markdownLabel("Plan ![plan](huge.png)") << "is 30000 x 30000 pixels";
        // Only 8 pixels high, so it needs little memory: the bound on a side must work on its own,
        // one pixel past 16384.
        QTest::newRow("16385 pixels a side")
            << labelForm("<img src=\"" + dataUrl(png(16385, 8)) + "\">") << "is 16385 x 8 pixels; " + side;
        // At 4 bytes a pixel this is 256,000,000 bytes, or 244 MiB, within the 256 allowed for one
        // image; 9000 x 9000 comes to 324,000,000 bytes, or 309 MiB.
        QTest::newRow("8000 x 8000, 244 MiB")
            << labelForm("<img src=\"" + dataUrl(png(8000, 8000)) + "\">") << QString();
        QTest::newRow("9000 x 9000, 309 MiB")
            << labelForm("<img src=\"" + dataUrl(png(9000, 9000)) + "\">")
            << "is 9000 x 9000 pixels, 309 MiB decoded; at most 256 MiB are shown";
        // 16 bits a channel take 8 bytes a pixel: 288,000,000 bytes, or 275 MiB. Reckoned at 4
        // bytes it would be 137 MiB and pass, so the depth of the pixels has to count.
        QTest::newRow("6000 x 6000 of 16 bits a channel")
            << pixmapLabel("deep.png") << "is 6000 x 6000 pixels, 275 MiB decoded";
        // Each image takes about 137.3 MiB. Seven make 961 MiB, eight make 1099 MiB and pass the
        // bound of 1024, so one file counts again for every label that shows it.
        QTest::newRow("6000 x 6000 seven times") << labels(7, "<img src=\"plan.png\">") << QString();
        QTest::newRow("6000 x 6000 eight times")
            << labels(8, "<img src=\"plan.png\">") << "the images take more than 1024 MiB decoded";
        QTest::newRow("a FIFO") << pixmapLabel("fifo.png") << "is no regular file of at most 64 MiB";
        // Reading /dev/zero never reaches an end, so the kind of file has to be judged before its
        // content.
        QTest::newRow("a device") << labelForm("<img src=\"file:///dev/zero\">")
                                  << "the image \"/dev/zero\" is no regular file";
        // Text in place of an image is not a matter for the limits, and neither is a missing file:
        // both forms load.
        QTest::newRow("a file that is no image") << pixmapLabel("notes.txt") << QString();
        QTest::newRow("a file that is not there")
            << labelForm("<img src=\"gone.png\">", "image: url(gone.png);") << QString();
        // One small image by each of three routes, rich text, style sheet and icon, to show that
        // none is refused just for naming an image.
        QTest::newRow("small images")
            << labelForm("<img src=\"small.png\">", "image: url(:/limits/small.png);", "small.png")
            << QString();
    }
    void forms()
    {
        QFETCH(QByteArray, form);
        QFETCH(QString, refusal);
        TQLUiLoader loader;
        // Has to come before load(), which prints the warning. Qt Test also fails the row if the
        // announced message never appears, so the log line is part of the check.
        if (!refusal.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^\\[TQLUiLoader::load\\] Error: form refused: "));
        // Deletes the widgets of a loaded form when the row ends, on the early return as well.
        QScopedPointer<QWidget> top(loader.load(form));
        if (refusal.isEmpty()) {
            // On failure the loader's reason is printed, which tells which bound a harmless form
            // ran into.
            QVERIFY2(top, qPrintable(loader.limitError()));
            QVERIFY(loader.limitError().isEmpty());
            return;
        }
        QVERIFY(!top);
        // No top widget alone could also mean a form built and thrown away; the empty list shows
        // that the refusal came before the first widget.
        QVERIFY(loader.createdWidgets.isEmpty());
        QVERIFY2(loader.limitError().contains(refusal), qPrintable(loader.limitError()));
    }

    // Images in a package, as the panel judges a resource package: each file,
    // each image of a file, all of them together.
    void devices_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("PNG within") << png(640, 480) << "a.png" << QString();
        QTest::newRow("PNG past") << m_huge << "a.png"
                                  << "is 30000 x 30000 pixels";
        // A name without a suffix names no format, so the content decides and the size is still
        // found.
        QTest::newRow("PNG past, named as no image") << m_huge << "readme"
                                                     << "is 30000 x 30000 pixels";
        // Qt takes a file name's format at its word: it decodes nothing.
        QTest::newRow("PNG past, named as another format") << m_huge << "a.jpg" << QString();
        QTest::newRow("no image") << QByteArray("just text") << "a.txt" << QString();
        // Qt decodes an icon stored as PNG at the PNG's size, whatever the
        // icon file's directory says.
        QTest::newRow("icon of a small PNG") << icoHolding(png(48, 48)) << "a.ico" << QString();
        // The directory says 16 x 16, so this is refused only if the size is taken from the PNG
        // inside.
        QTest::newRow("icon of a PNG of 30000 x 30000") << icoHolding(m_huge) << "a.ico"
                                                        << "is 30000 x 30000 pixels";
        // 20 bytes end right after the width: 8 of signature, 4 of length, 4 of chunk type and 4
        // of width. With no height there is no size to judge, and the image is let through.
        QTest::newRow("broken PNG header") << m_huge.left(20) << "a.png" << QString();
        // SVG support is a plugin that may not be installed; without it no size could be read, so
        // the row is added only where it is present.
        if (QImageReader::supportedImageFormats().contains("svg")) {
            QTest::newRow("SVG of 100000 x 100000") << QByteArray(
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\"/>")
                                                    << "a.svg"
                                                    << "is 100000 x 100000 pixels";
        }
    }
    void devices()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // A new tally for each row, since it sums up images and an earlier row must not use up the
        // room of the next.
        ImageLimits::Tally images;
        QString why;
        QCOMPARE(images.addDevice(&buffer, name, &why), refusal.isEmpty());
        // Any text contains the empty one, so for accepted images the comparison above is the real
        // check; for refused ones this proves the reason.
        QVERIFY2(why.contains(refusal), qPrintable(why));
    }
};

// The forms become real widgets, so this test needs the full application object.
QTEST_MAIN(tst_FormLimits)
#include "tst_formlimits.moc"
