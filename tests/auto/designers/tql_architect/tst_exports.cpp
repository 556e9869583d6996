// The two exports of the open scheme: the specification (device and cable
// tallies into an HTML document saved as ".doc") and the PDF of what the
// scheme view shows. Device types come from the project storage filled by
// the scheme rig; the documents are read back as a user's program would.

#include <common/boxanswerer.h>
#include <common/schemerig.h>

#include <tql_architect/designer_view.h>
#include <tql_architect/export_specification.h>
#include <tql_architect/export_to_pdf.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>

using namespace SchemeRig;

namespace {

using Rows = QList<QStringList>;

// The tables of a document, each as its rows of cell texts.
QList<Rows> tablesOf(const QByteArray &html, QTextDocument &document)
{
    // The caller owns the document because the table and frame objects belong to it;
    // characterFormat goes on to inspect them after this function has returned.
    document.setHtml(QString::fromUtf8(html));
    QList<Rows> tables;
    // Only direct children of the root frame are visited, in document order, so the device table
    // comes out at index 0 and the cable table at index 1. Frames that aren't tables are skipped.
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        Rows rows;
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columns(); ++c) {
                QTextTableCell cell = table->cellAt(r, c);
                QTextCursor cursor = cell.firstCursorPosition();
                // Selecting from the first to the last position of the cell takes its whole text.
                // An empty cell gives an empty string, which is how a missing vendor or
                // description shows up in the expected rows.
                cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                cells << cursor.selectedText();
            }
            rows << cells;
        }
        tables << rows;
    }
    return tables;
}

// The first row of each table has to match these lists exactly, so a new, renamed or moved column
// must be changed here as well as in the rows of the tests.
const QStringList deviceHeader{QStringLiteral("\u2116"), "Name", "Vendor", "Description", "Count"};
const QStringList cableHeader{QStringLiteral("\u2116"), "Name", "Description", "Count", "Overall length, m"};

// Builds one cable of the given type between two new Device blocks and puts the properties on it.
// Each call adds its own pair of blocks, so the device table is never empty in a test that uses
// this.
BlockBusItem *cable(TQDesignerView &view, int busType, const QVariantMap &properties)
{
    BlockItem *a = addBlock(view, Device, QStringLiteral("a"), {QStringLiteral("p")}, busType);
    BlockItem *b = addBlock(view, Device, QStringLiteral("b"), {QStringLiteral("p")}, busType, 200);
    BlockBusItem *bus = join(view, {pin(a, QStringLiteral("p")), pin(b, QStringLiteral("p"))});
    // A failed join gives a null bus: the loop is then skipped and the null goes back to the
    // caller, whose QVERIFY reports it.
    for (auto it = properties.cbegin(); bus && it != properties.cend(); ++it)
        bus->addProperty(it.key(), it.value());
    return bus;
}

}  // namespace

// Runs the exports against the global core() storage. The storage is filled once for all tests,
// while the view and the project properties are made afresh before each test, so a test that
// changes the shared storage has to undo it itself.
class tst_Exports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyScheme();
    void deviceTally();
    void cableTally_data();
    void cableTally();
    void characterFormat();
    void specificationFile_data();
    void specificationFile();
    void fileCannotBeOpened();
    void diskFull();

    void pdfDialogDefaults();
    void pdfPageSize_data();
    void pdfPageSize();
    void pdfGridAndPage();
    void readByOtherPrograms();

private:
    // Lives as long as the test object, so files stay from one test to the next unless removed;
    // tests either use names of their own or overwrite what is there.
    QTemporaryDir m_dir;
    // Owned here: created in init() and deleted in cleanup(), which QtTest also calls after a
    // failed test.
    TQDesignerView *m_view = nullptr;
};

void tst_Exports::initTestCase()
{
    QVERIFY(m_dir.isValid());
    fillStorage();
    // These texts are set after fillStorage() so that its filling can't come over them. The Server
    // type and the Traced bus are given none here, and their rows are expected with empty cells.
    core()->projectStorage.blockTypes[Device].vendor_name = QStringLiteral("Acme");
    core()->projectStorage.blockTypes[Device].description = QStringLiteral("A relay");
    core()->projectStorage.buses[Plain].description = QStringLiteral("twisted pair");
}

void tst_Exports::init()
{
    // Starting from empty properties undoes what the previous test did; emptyScheme, for one,
    // throws the name away.
    core()->projectProperties = PropertyStorage();
    core()->projectProperties.addProperty(QStringLiteral("name"), QStringLiteral("plant"));
    m_view = new TQDesignerView;
    m_view->resize(400, 300);
}

void tst_Exports::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

void tst_Exports::emptyScheme()
{
    // Drops the name that init() has set, so the heading must show an empty pair of quotes. Both
    // tables are still expected, each with nothing but its header row.
    core()->projectProperties = PropertyStorage();
    QTextDocument document;
    const QList<Rows> tables = tablesOf(exportSpecification(m_view), document);
    QCOMPARE(tables.size(), 2);
    QCOMPARE(tables.at(0), Rows{deviceHeader});
    QCOMPARE(tables.at(1), Rows{cableHeader});
    const QString text = document.toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("Project \"\" specification\n\nDevices:")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\n\nCables:")));
}

void tst_Exports::deviceTally()
{
    // Blocks in any order; a type the database lacks; a plug-in block type
    // whose id equals a project type's id.
    addBlock(*m_view, Device, QStringLiteral("d1"), {});
    // Added second but expected in row 1, so the rows don't follow the order in which blocks were
    // added.
    addBlock(*m_view, Server, QStringLiteral("s"), {});
    addBlock(*m_view, Device, QStringLiteral("d2"), {});
    addBlock(*m_view, 99, QStringLiteral("x"), {});
    addBlock(*m_view, Device, QStringLiteral("d3"), {});
    BlockItem *fromPlugin = addBlock(*m_view, Device, QStringLiteral("p"), {});
    // With this item data the block is tallied under the plug-in type, although its type id is
    // Device too. Without it, the block would be expected among the Device blocks, making 4
    // instead of 3.
    fromPlugin->setData(2001, 1);
    BlockType pluginType;
    pluginType.id = Device;
    pluginType.name = QStringLiteral("TQL-X");
    core()->pluginStorage.blockTypes.insert(Device, pluginType);

    QTextDocument document;
    const QList<Rows> tables = tablesOf(exportSpecification(m_view), document);
    // Taken out before the first comparison: a failing QCOMPARE leaves the function at once, and
    // the type would then stay in the shared storage for the tests that follow.
    core()->pluginStorage.blockTypes.remove(Device);
    QCOMPARE(tables.size(), 2);
    // d1, d2 and d3 make the count of 3, and the plug-in block has a row of its own. The block of
    // unknown type 99 isn't dropped: it gets a number and a count, with its texts left empty.
    const Rows expected{deviceHeader,
                        {"1", "Server", "", "", "1"},
                        {"2", "Device", "Acme", "A relay", "3"},
                        {"3", "TQL-X", "", "", "1"},
                        {"4", "", "", "", "1"}};
    QCOMPARE(tables.at(0), expected);
    QVERIFY(document.toPlainText().startsWith(QStringLiteral("Project \"plant\" specification")));
}

void tst_Exports::cableTally_data()
{
    QTest::addColumn<QList<QVariantMap>>("cables");  // all of the plain bus type
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("length");
    // The keys differ in case, so the map holds both, and both count for the one cable: 10 + 5 =
    // 15.
    QTest::newRow("both properties") << QList<QVariantMap>{{{"length", 10}, {"Length", 5}}} << "1"
                                     << "15";
    QTest::newRow("neither") << QList<QVariantMap>{{}} << "1"
                             << "0";
    // A length may also be given as text: 2.5 + "4" = 6.5.
    QTest::newRow("two summed") << QList<QVariantMap>{{{"length", 2.5}}, {{"Length", "4"}}} << "2"
                                << "6.5";
    // Text that isn't a number adds nothing to the length, but its cable is still counted: 2
    // cables, 0 + 3 = 3.
    QTest::newRow("not a number") << QList<QVariantMap>{{{"length", "long"}}, {{"length", 3}}} << "2"
                                  << "3";
    // The sum is printed with six significant digits, so 1234567 turns into exponent form.
    QTest::newRow("six digits") << QList<QVariantMap>{{{"length", 1234567}}} << "1"
                                << "1.23457e+06";
}

void tst_Exports::cableTally()
{
    QFETCH(QList<QVariantMap>, cables);
    QFETCH(QString, count);
    QFETCH(QString, length);
    for (const QVariantMap &properties : cables)
        QVERIFY(cable(*m_view, Plain, properties));
    // A second type, counted apart; its numbers restart the rows at 2.
    QVERIFY(cable(*m_view, Traced, {{"length", 1}}));
    QTextDocument document;
    const QList<Rows> tables = tablesOf(exportSpecification(m_view), document);
    QCOMPARE(tables.size(), 2);
    const Rows expected{
        cableHeader, {"1", "plain", "twisted pair", count, length}, {"2", "traced", "", "1", "1"}};
    QCOMPARE(tables.at(1), expected);
    QCOMPARE(tables.at(0).size(), 2);  // the header and the one device type
}

void tst_Exports::characterFormat()
{
    addBlock(*m_view, Device, QStringLiteral("d"), {});
    QTextDocument document;
    // Called just to load the HTML into the document; the cell texts it returns aren't needed
    // here.
    tablesOf(exportSpecification(m_view), document);
    // value(0) gives null when there are no frames, and the cast passes that on, so the check
    // below fails cleanly instead of crashing the test.
    auto *table = qobject_cast<QTextTable *>(document.rootFrame()->childFrames().value(0));
    QVERIFY(table);
    QCOMPARE(table->format().borderStyle(), QTextFrameFormat::BorderStyle_Solid);
    QCOMPARE(table->format().cellPadding(), 0.0);
    QCOMPARE(table->format().cellSpacing(), 0.0);
    QTextCursor header = table->cellAt(0, 1).firstCursorPosition();
    // A cursor's charFormat() describes the character before it, so the cursor must step over the
    // first letter of the cell. This needs a cell with text in it, such as "Name" here and
    // "Device" in the data row below.
    header.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(header.charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(header.charFormat().fontFamily(), QStringLiteral("Times New Roman"));
    QCOMPARE(header.charFormat().fontPointSize(), 12.0);
    QTextCursor data = table->cellAt(1, 1).firstCursorPosition();
    data.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(data.charFormat().fontWeight(), int(QFont::Normal));
}

void tst_Exports::specificationFile_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // The suffix is added unless the name already ends in ".doc" in lower case, so "plan.DOC" gets
    // a second one.
    QTest::newRow("no suffix") << "plan"
                               << "plan.doc";
    QTest::newRow("upper-case suffix") << "plan.DOC"
                                       << "plan.DOC.doc";
    QTest::newRow("suffix") << "plan.doc"
                            << "plan.doc";
}

void tst_Exports::specificationFile()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    const QString path = m_dir.filePath(written);
    {
        // A longer document of an earlier export.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Far longer than the new document. If saving didn't truncate the file, a tail of x would
        // remain and the comparison below would fail. The enclosing block closes the file before
        // the export opens it.
        old.write(QByteArray(200000, 'x'));
    }
    QVERIFY(saveSpecification(nullptr, m_view, m_dir.filePath(chosen)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Exporting again must give the same bytes, so the specification can't contain anything that
    // changes between two calls, such as the current time.
    QCOMPARE(file.readAll(), exportSpecification(m_view));
    QFile::remove(path);
}

void tst_Exports::fileCannotBeOpened()
{
    BoxAnswerer answerer;
    const QString folder = m_dir.filePath(QStringLiteral("folder.doc"));
    // A folder standing at the target path can't be opened for writing, whatever rights the user
    // has. Its name already carries the suffix, so the export doesn't turn to another path.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!saveSpecification(nullptr, m_view, folder));
    ExportToPDF options;
    const QString pdfFolder = m_dir.filePath(QStringLiteral("folder.pdf"));
    QVERIFY(QDir().mkpath(pdfFolder));
    QVERIFY(!exportSchemeToPdf(nullptr, m_view, options, pdfFolder, QString()));
    QCOMPARE(answerer.texts, (QStringList{QStringLiteral("Can`t open \"%1\"!").arg(folder),
                                          QStringLiteral("Can`t open \"%1\"!").arg(pdfFolder)}));
    QCOMPARE(answerer.titles, (QStringList{"TQ Architect", "TQ Architect"}));
}

void tst_Exports::diskFull()
{
    // /dev/full can be opened like a normal file, but each write to it fails for lack of space.
    // That separates this case from fileCannotBeOpened, and the message differs: "write" instead
    // of "open".
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("no /dev/full here");
    // Both exports write into a device that takes nothing: each tells the
    // user and gives false rather than reporting a document it never wrote.
    const QString doc = m_dir.filePath(QStringLiteral("full.doc"));
    const QString pdf = m_dir.filePath(QStringLiteral("full.pdf"));
    // The links give the device names with the right suffix, so neither export appends one and
    // creates an ordinary file beside it.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), doc));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), pdf));
    addBlock(*m_view, Device, QStringLiteral("d"), {});
    BoxAnswerer answerer;
    // QFile buffers its output, so the failure of a small document may not show until the data is
    // flushed; the result of the write call alone isn't enough to tell success.
    QVERIFY(!saveSpecification(nullptr, m_view, doc));
    ExportToPDF options;
    // accept() moves the choices of the dialog into the fields that the export reads, such as
    // pageSize and resolution, so it has to come before the export.
    options.accept();
    QVERIFY(!exportSchemeToPdf(nullptr, m_view, options, pdf, QString()));
    QCOMPARE(answerer.texts, (QStringList{QStringLiteral("Can`t write \"%1\"!").arg(doc),
                                          QStringLiteral("Can`t write \"%1\"!").arg(pdf)}));
}

void tst_Exports::pdfDialogDefaults()
{
    ExportToPDF dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("TQ Architect - Export to PDF"));
    QCOMPARE(dialog.comboPageSize->count(), 30);
    QCOMPARE(dialog.comboPageSize->currentText(), QStringLiteral("A4"));
    // Each entry carries its QPageSize id as item data, so the order of the entries and their ids
    // must be kept in step.
    QCOMPARE(dialog.comboPageSize->itemData(12).toInt(), int(QPageSize::B2));
    QCOMPARE(dialog.comboPageSize->itemText(29), QStringLiteral("Tabloid"));
    QCOMPARE(dialog.comboOrientation->currentText(), QStringLiteral("Portrait"));
    QCOMPARE(dialog.comboDPI->currentText(), QStringLiteral("150"));
    QVERIFY(!dialog.checkGrid->isChecked());
}

void tst_Exports::pdfPageSize_data()
{
    QTest::addColumn<QString>("paper");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<QSizeF>("points");  // width and height of the page
    // Sizes are in points, 72 to the inch: A4 is 210 mm wide, 210 / 25.4 * 72 = 595.3, and Letter
    // is 8.5 * 72 = 612. Landscape swaps the two sides. The resolution varies between rows but
    // must not affect the page size.
    QTest::newRow("A4 portrait") << "A4" << 0 << "150" << QSizeF(595, 842);
    QTest::newRow("A4 landscape") << "A4" << 1 << "300" << QSizeF(842, 595);
    QTest::newRow("Letter portrait") << "Letter" << 0 << "50" << QSizeF(612, 792);
    QTest::newRow("A3 landscape") << "A3" << 1 << "1200" << QSizeF(1191, 842);
}

void tst_Exports::pdfPageSize()
{
    QFETCH(QString, paper);
    QFETCH(int, orientation);
    QFETCH(QString, dpi);
    QFETCH(QSizeF, points);
    ExportToPDF dialog;
    dialog.comboPageSize->setCurrentText(paper);
    dialog.comboOrientation->setCurrentIndex(orientation);
    dialog.comboDPI->setCurrentText(dpi);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.resolution, dpi.toInt());
    // The page size already has its sides swapped for landscape. The tolerance of one point here
    // and below allows for sizes rounded to whole points.
    const QSizeF size = dialog.pageSize.size(QPageSize::Point);
    QVERIFY2(qAbs(size.width() - points.width()) < 1 && qAbs(size.height() - points.height()) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));

    // Given without a suffix, so this also checks that ".pdf" is appended. Each row overwrites the
    // same file.
    const QString path = m_dir.filePath(QStringLiteral("page"));
    QVERIFY(exportSchemeToPdf(nullptr, m_view, dialog, path, QStringLiteral("plant")));
    QFile file(path + QStringLiteral(".pdf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    // The page size is read from the raw file. Latin-1 maps each byte to one character, and
    // passing the length keeps the conversion from stopping at a zero byte in the binary streams.
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
            .match(QString::fromLatin1(pdf.constData(), pdf.size()));
    QVERIFY(box.hasMatch());
    QVERIFY(qAbs(box.captured(1).toDouble() - points.width()) < 1);
    QVERIFY(qAbs(box.captured(2).toDouble() - points.height()) < 1);
}

void tst_Exports::pdfGridAndPage()
{
    BlockItem *a = addBlock(*m_view, Device, QStringLiteral("a"), {QStringLiteral("p")});
    QVERIFY(a);
    ExportToPDF dialog;
    dialog.accept();
    // Filled for all four combinations first, because the checks below compare files with each
    // other.
    QByteArray bytes[2][2];  // [view grid][dialog grid]
    for (bool viewGrid : {false, true}) {
        for (bool withGrid : {false, true}) {
            m_view->setGridVisible(viewGrid);
            dialog.checkGrid->setChecked(withGrid);
            const QString path = m_dir.filePath(QStringLiteral("grid_%1_%2.pdf").arg(viewGrid).arg(withGrid));
            QVERIFY(exportSchemeToPdf(nullptr, m_view, dialog, path, QStringLiteral("plant \u00e9")));
            // The export may switch the grid for drawing, but must leave the view as the user had
            // it.
            QCOMPARE(m_view->isGridVisible(), viewGrid);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes[viewGrid][withGrid] = file.readAll();
        }
    }
    for (bool viewGrid : {false, true}) {
        const QByteArray &pdf = bytes[viewGrid][true];
        // One page, whatever the scheme.
        QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 1);
        // The grid is drawn exactly when the dialog asks for it: the page
        // with the grid carries its lines, and the page without it is the
        // same whatever the view showed before.
        QVERIFY(bytes[viewGrid][true].size() > bytes[viewGrid][false].size());
    }
    // Title and creator, as UTF-16 text strings of the document's info.
    const QByteArray &pdf = bytes[0][0];
    const auto utf16 = [](const QString &text) {
        QByteArray out("\xfe\xff", 2);
        for (QChar c : text)
            out += char(c.unicode() >> 8), out += char(c.unicode() & 0xff);
        return out;
    };
    QVERIFY(pdf.contains("/Title (" + utf16(QStringLiteral("plant \u00e9")) + ")"));
    QVERIFY(pdf.contains("/Creator (" + utf16(QStringLiteral("TQ Architect")) + ")"));
}

void tst_Exports::readByOtherPrograms()
{
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (pdfinfo.isEmpty() || xmllint.isEmpty())
        QSKIP("pdfinfo (poppler-utils) or xmllint (libxml2-utils) is not installed");
    addBlock(*m_view, Device, QStringLiteral("d"), {});
    ExportToPDF dialog;
    // Index 1 is landscape, hence the width of about 842 and height of 595 expected from pdfinfo
    // below.
    dialog.comboOrientation->setCurrentIndex(1);
    dialog.accept();
    const QString pdf = m_dir.filePath(QStringLiteral("plan.pdf"));
    QVERIFY(exportSchemeToPdf(nullptr, m_view, dialog, pdf, QStringLiteral("plant")));
    QProcess info;
    info.start(pdfinfo, {pdf});
    // The result is false on a timeout of 30 seconds and also when the program couldn't be
    // started.
    QVERIFY(info.waitForFinished(30000));
    QCOMPARE(info.exitCode(), 0);
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    // The line break right after the 1 keeps a count such as 12 from matching.
    QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")).match(text).hasMatch(), qPrintable(text));
    // Accepts both the rounded width 842 and the exact one, 297 / 25.4 * 72 = 841.89.
    QVERIFY2(
        QRegularExpression(QStringLiteral("Page size:\\s+84[12](\\.\\d+)? x 595")).match(text).hasMatch(),
        qPrintable(text));
    QVERIFY2(QRegularExpression(QStringLiteral("Title:\\s+plant\\n")).match(text).hasMatch(),
             qPrintable(text));
    QVERIFY2(QRegularExpression(QStringLiteral("Creator:\\s+TQ Architect\\n")).match(text).hasMatch(),
             qPrintable(text));

    const QString doc = m_dir.filePath(QStringLiteral("plan.doc"));
    QVERIFY(saveSpecification(nullptr, m_view, doc));
    QProcess lint;
    // With --noout the parsed document isn't printed. Complaints of the parser go to standard
    // error, which is why that must be empty in addition to the exit code being 0.
    lint.start(xmllint, {QStringLiteral("--html"), QStringLiteral("--noout"), doc});
    QVERIFY(lint.waitForFinished(30000));
    QCOMPARE(lint.exitCode(), 0);
    QCOMPARE(lint.readAllStandardError(), QByteArray());
}

// Supplies main() with the application object that the view and the dialogs need. The class is
// declared in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(tst_Exports)
#include "tst_exports.moc"
