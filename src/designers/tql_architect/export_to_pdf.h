#pragma once
// Options of the PDF export (page size, orientation, resolution, grid) and
// the rendering of what the scheme view shows onto one page of a PDF file.
// Nothing of the options is stored: the dialog keeps its last state for
// the run of the program.

#include "ui_export_to_pdf.h"

#include <QDialog>
#include <QPageSize>

class TQDesignerView;

class ExportToPDF : public QDialog, public Ui::ExportToPDF
{
    Q_OBJECT

public:
    explicit ExportToPDF(QWidget *parent = nullptr);

    // Chosen at the last accept; read by the caller after exec().
    QPageSize pageSize{QPageSize::A4};
    int resolution = 150;

public slots:
    void accept() override;
    void reject() override;
};

// Renders the view as it is shown now (zoom, scroll position) onto one page
// of fileName (".pdf" appended when it lacks it), scaled to fit; the grid is
// drawn exactly when the dialog's "Show grid" is set, and the view's own
// grid is back afterwards. The document's title is documentName, its
// creator "TQ Architect". False (told to the user over parent) when the
// file cannot be opened or the document was not written whole.
bool exportSchemeToPdf(QWidget *parent, TQDesignerView *view, const ExportToPDF &options,
                       const QString &fileName, const QString &documentName);
