#pragma once
// The bill of materials of the open scheme: the project's name, every
// device type used with the number of its blocks, and every bus type with
// the number of its cables and their overall length, as an HTML document
// (UTF-8) that office programs open under a ".doc" name.

#include <QByteArray>
#include <QString>

class QFile;
class QWidget;
class TQDesignerView;

// Reads the scheme and the device types; changes neither.
QByteArray exportSpecification(TQDesignerView *view);

// The file an export writes into: suffix appended when the name does not end
// with it (case-sensitive, so "plan.DOC" becomes "plan.DOC.doc"), opened for
// reading and writing (created when missing). A file that cannot be opened
// is told to the user over parent and gives false.
bool openExportFile(QWidget *parent, QString fileName, const QString &suffix, QFile &file);

// Writes the specification of the view into fileName (suffix ".doc" by the
// rule above), replacing what the file held; false (told to the user) when
// it cannot be opened or not all of the document was written.
bool saveSpecification(QWidget *parent, TQDesignerView *view, const QString &fileName);
