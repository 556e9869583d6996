/*
 * Builds a bill of materials as HTML from the open scheme and writes it to disk, and also holds
 * the file opening that the PDF export uses. A QTextDocument is filled top to bottom through one
 * cursor: heading, device table, cable table. Blocks and buses are first tallied in maps, so a
 * table has one row per type, in key order. One character format is shared along the way; the
 * table helper turns it bold and the caller turns it back before adding rows. The document is
 * complete in memory before the target file is emptied.
 */
#include "export_specification.h"

#include "core.h"
#include "designer_view.h"

#include <kel/blockbusitem.h>
#include <kel/blockitem.h>

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QPair>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace {

// Item data keys that a block of the scheme carries; they must stay equal to the ones the designer
// view sets.
constexpr int DataTypeId = 2000;
constexpr int DataStorageKind = 2001;

// A table of one header row, drawn with solid borders and no gaps.
QTextTable *insertTable(QTextCursor &cursor, QTextCharFormat &format, const QStringList &headers)
{
    // Only the header row exists at first; appendRow adds the others. Both cursor and format are
    // the caller's own: on return the cursor stands in the last header cell and the format is
    // bold.
    QTextTable *table = cursor.insertTable(1, headers.size());
    QTextTableFormat tableFormat = table->format();
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tableFormat.setCellPadding(0);
    tableFormat.setCellSpacing(0);
    table->setFormat(tableFormat);
    format.setFontWeight(QFont::Bold);
    for (int column = 0; column < headers.size(); ++column) {
        cursor = table->cellAt(0, column).firstCursorPosition();
        cursor.setCharFormat(format);
        cursor.insertText(headers.at(column));
    }
    return table;
}

// Adds one row and fills it from the left. The cursor is left inside the last filled cell, so a
// caller must move it out of the table before writing further text.
void appendRow(QTextTable *table, QTextCursor &cursor, const QTextCharFormat &format,
               const QStringList &cells)
{
    table->appendRows(1);
    const int row = table->rows() - 1;
    for (int column = 0; column < cells.size(); ++column) {
        cursor = table->cellAt(row, column).firstCursorPosition();
        cursor.setCharFormat(format);
        cursor.insertText(cells.at(column));
    }
}

// A bus without the property counts as 0, so a sum over buses needs no special case.
double numberOf(const BlockBusItem *bus, const QString &name)
{
    return bus->isPropertyExists(name) ? bus->propertyValueByName(name).toDouble() : 0.0;
}

}  // namespace

QByteArray exportSpecification(TQDesignerView *view)
{
    TQDesignerCore *core = TQDesignerCore::instance();
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat format = cursor.charFormat();
    format.setFontFamily(QStringLiteral("Times New Roman"));
    format.setFontPointSize(12);
    cursor.setCharFormat(format);

    const QString project = core->projectProperties.propertyValueByName(QStringLiteral("name")).toString();
    cursor.insertText(QObject::tr("Project \"%1\" specification").arg(project), format);
    cursor.insertText(QStringLiteral("\n\n"), format);
    cursor.insertText(QObject::tr("Devices:"), format);

    QTextTable *devices = insertTable(cursor, format,
                                      {QStringLiteral("\u2116"), QObject::tr("Name"), QObject::tr("Vendor"),
                                       QObject::tr("Description"), QObject::tr("Count")});
    // Blocks of plug-in block types carry ids of the plug-in storage, which
    // may equal ids of the project database: the tally keeps them apart and
    // each row is named from the storage its blocks came from.
    QMap<QPair<int, int>, int> deviceCount;
    // Pairs sort by type id first and source second: id 5 from source 0 and id 5 from source 1
    // become two neighbouring rows with counts of their own.
    for (const BlockItem *block : view->blocks())
        ++deviceCount[qMakePair(block->data(DataTypeId).toInt(), block->data(DataStorageKind).toInt())];
    // insertTable left the format bold for the headers; without this the rows would be bold too.
    format.setFontWeight(QFont::Normal);
    for (auto it = deviceCount.cbegin(); it != deviceCount.cend(); ++it) {
        const TQDatabaseStorage *storage = core->getStorage(it.key().second);
        const BlockType type = storage->blockTypes.value(it.key().first);
        // The row number is taken before the row is added. With only the header present rows() is
        // 1, so the first device gets number 1.
        appendRow(devices, cursor, format,
                  {QString::number(devices->rows()), type.name, type.vendor_name, type.description,
                   QString::number(it.value())});
    }

    // The cursor is still in a table cell, a header cell when the scheme has no blocks. Without
    // this move the cable heading and table would land inside the device table.
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    cursor.setCharFormat(format);
    cursor.insertText(QStringLiteral("\n\n"), format);
    cursor.insertText(QObject::tr("Cables:"), format);

    QTextTable *cables =
        insertTable(cursor, format,
                    {QStringLiteral("\u2116"), QObject::tr("Name"), QObject::tr("Description"),
                     QObject::tr("Count"), QObject::tr("Overall length, m")});
    // Both maps are keyed by bus type and filled together, so a type found in one is also in the
    // other.
    QMap<int, int> cableCount;
    QMap<int, double> cableLength;
    for (const BlockBusItem *bus : view->buses()) {
        ++cableCount[bus->busType()];
        // The property may be spelled either way and a missing one adds 0: a bus with only
        // "Length" = 12.5 adds 12.5. A bus that has both adds both.
        cableLength[bus->busType()] +=
            numberOf(bus, QStringLiteral("length")) + numberOf(bus, QStringLiteral("Length"));
    }
    format.setFontWeight(QFont::Normal);
    // Unlike blocks, buses carry no source here; their types are looked up in the project
    // database's storage.
    const TQDatabaseStorage *storage = core->databaseStorage();
    for (auto it = cableCount.cbegin(); it != cableCount.cend(); ++it) {
        const BusType type = storage->buses.value(it.key());
        // Lengths are printed with six significant digits, so 1234.5678 becomes "1234.57" and
        // 1234567 becomes "1.23457e+06".
        appendRow(cables, cursor, format,
                  {QString::number(cables->rows()), type.name, type.description, QString::number(it.value()),
                   QString::number(cableLength.value(it.key()), 'g', 6)});
    }
    // The encoding named in the HTML header has to match the bytes returned, hence UTF-8 in both
    // calls.
    return document.toHtml("utf-8").toUtf8();
}

// The name comes by value, so the suffix is added to a copy; callers get the final name from
// file.fileName(). ReadWrite does not truncate: an existing file keeps its content until the
// caller replaces it.
bool openExportFile(QWidget *parent, QString fileName, const QString &suffix, QFile &file)
{
    if (!fileName.endsWith(suffix))
        fileName += suffix;
    file.setFileName(fileName);
    if (file.open(QIODevice::ReadWrite))
        return true;
    qWarning().noquote() << "[openExportFile] Error: cannot open" << fileName << ":" << file.errorString();
    QMessageBox::critical(parent, QObject::tr("TQ Architect"),
                          QObject::tr("Can`t open \"%1\"!").arg(fileName), QMessageBox::Ok);
    return false;
}

bool saveSpecification(QWidget *parent, TQDesignerView *view, const QString &fileName)
{
    QFile file;
    if (!openExportFile(parent, fileName, QStringLiteral(".doc"), file))
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Built before the file is emptied, so the old export remains in place while the document is
    // being made.
    const QByteArray bytes = exportSpecification(view);
    // A longer document of an earlier export must not trail the new one.
    file.resize(0);
    // A full disk shows only when the buffer goes out: flushed here.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // Restored before the message box below, which would otherwise be shown under the wait cursor.
    QApplication::restoreOverrideCursor();
    file.close();
    if (!written) {
        qWarning().noquote() << "[saveSpecification] Error: short write to" << file.fileName() << ":"
                             << file.errorString();
        QMessageBox::critical(parent, QObject::tr("TQ Architect"),
                              QObject::tr("Can`t write \"%1\"!").arg(file.fileName()), QMessageBox::Ok);
    }
    return written;
}
