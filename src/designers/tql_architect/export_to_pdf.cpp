/*
 * Collects the options of a PDF export in a dialog and paints the visible part of the scheme onto
 * one page. The dialog turns its controls into a page size and a resolution on accept, while the
 * grid choice is read straight from its check box during the export. The export first opens the
 * target to prove it writable, lets the printer write by name, then reopens the file and inspects
 * its end to decide whether it succeeded.
 */
#include "export_to_pdf.h"

#include "architect_resources.h"

#include "designer_view.h"
#include "export_specification.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QMessageBox>

#include <QPainter>
#include <QPrinter>

namespace {

// One row of the page size list: the text shown and the Qt id stored as the item's data.
struct PageEntry
{
    const char *text;
    QPageSize::PageSizeId id;
};

// The order is the order in the combo box, and the constructor preselects by position, so an entry
// inserted near the top shifts the default.
const PageEntry pageEntries[] = {
    {"A0", QPageSize::A0},
    {"A1", QPageSize::A1},
    {"A2", QPageSize::A2},
    {"A3", QPageSize::A3},
    {"A4", QPageSize::A4},
    {"A5", QPageSize::A5},
    {"A6", QPageSize::A6},
    {"A7", QPageSize::A7},
    {"A8", QPageSize::A8},
    {"A9", QPageSize::A9},
    {"B0", QPageSize::B0},
    {"B1", QPageSize::B1},
    {"B2", QPageSize::B2},
    {"B3", QPageSize::B3},
    {"B4", QPageSize::B4},
    {"B5", QPageSize::B5},
    {"B6", QPageSize::B6},
    {"B7", QPageSize::B7},
    {"B8", QPageSize::B8},
    {"B9", QPageSize::B9},
    {"B10", QPageSize::B10},
    {"C5E", QPageSize::C5E},
    {"Comm10E", QPageSize::Comm10E},
    {"DLE", QPageSize::DLE},
    {"Executive", QPageSize::Executive},
    {"Folio", QPageSize::Folio},
    {"Ledger", QPageSize::Ledger},
    {"Legal", QPageSize::Legal},
    {"Letter", QPageSize::Letter},
    {"Tabloid", QPageSize::Tabloid},
};

}  // namespace

ExportToPDF::ExportToPDF(QWidget *parent)
    : QDialog(parent)
{
    initArchitectResources();
    setupUi(this);
    for (const PageEntry &entry : pageEntries)
        comboPageSize->addItem(QIcon(), QString::fromLatin1(entry.text), int(entry.id));
    // Counted from 0, entry 4 of the table is A4, the same as the default of pageSize.
    comboPageSize->setCurrentIndex(4);
}

void ExportToPDF::accept()
{
    // The id travels as the item's user data, so the shown text can change without affecting the
    // choice.
    pageSize = QPageSize(QPageSize::PageSizeId(comboPageSize->currentData(Qt::UserRole).toInt()));
    if (comboOrientation->currentIndex() == 1) {
        // The chosen paper turned sideways: A4 becomes 297 x 210 mm.
        const QSizeF size = pageSize.definitionSize();
        pageSize = QPageSize(QSizeF(size.height(), size.width()), pageSize.definitionUnits(), QString(),
                             QPageSize::FuzzyMatch);
    }
    // The text has to be a bare number: "300" gives 300, while text with a unit after it gives 0.
    resolution = comboDPI->currentText().toInt(nullptr, 10);
    // Called last, so that whatever is connected to accepted() already finds the new values.
    QDialog::accept();
}

// Leaves pageSize and resolution as the last accept set them.
void ExportToPDF::reject()
{
    QDialog::reject();
}

bool exportSchemeToPdf(QWidget *parent, TQDesignerView *view, const ExportToPDF &options,
                       const QString &fileName, const QString &documentName)
{
    // Opening first proves the file can be written before anything is drawn.
    QFile file;
    if (!openExportFile(parent, fileName, QStringLiteral(".pdf"), file))
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The mode only sets a starting resolution; the chosen one replaces it below, before painting
    // begins.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Taken from the file object, since only that name has the suffix appended.
    printer.setOutputFileName(file.fileName());
    printer.setPageSize(options.pageSize);
    printer.setResolution(options.resolution);
    printer.setDocName(documentName);
    printer.setCreator(QStringLiteral("TQ Architect"));

    // The grid is a setting of the live view, so it is remembered here and put back whether or not
    // painting could begin.
    const bool gridWas = view->isGridVisible();
    view->setGridVisible(options.checkGrid->isChecked());
    view->_updateBack();
    QPainter painter;
    // Fails when the printer cannot start its output; nothing is rendered then, and the result
    // below is false even if an older complete PDF is still in the file.
    const bool begun = painter.begin(&printer);
    if (begun)
        view->render(&painter, QRectF(), QRect(), Qt::KeepAspectRatio);
    QApplication::restoreOverrideCursor();
    view->setGridVisible(gridWas);
    view->_updateBack();
    // Ending the painter finishes the document, so it must come before the file is examined.
    const bool ended = begun && painter.end();
    file.close();
    // The printer writes the file itself: what it left there shows whether
    // the document was written whole.
    QFile written(file.fileName());
    // A PDF closes with the marker "%%EOF". It has five characters and six are read, which leaves
    // room for one line end after it. In a file shorter than six bytes the seek position is
    // negative and the check fails.
    const bool ok = ended && written.open(QIODevice::ReadOnly) && written.size() > 0
                    && written.seek(written.size() - 6) && written.read(6).contains("%%EOF");
    if (!ok) {
        qWarning().noquote() << "[exportSchemeToPdf] Error: the PDF was not written whole:"
                             << file.fileName();
        QMessageBox::critical(parent, QObject::tr("TQ Architect"),
                              QObject::tr("Can`t write \"%1\"!").arg(file.fileName()), QMessageBox::Ok);
    }
    return ok;
}
