/*
 * Connects a block of the scheme with the Arduino IDE. The block's properties name the IDE,
 * sketch, board and serial device; the helpers here turn them into command lines. runAction()
 * either burns directly, with a progress dialog around ArduinoIde::run, or opens an editor window
 * that receives the same arguments. The plug-in owns at most one current editor through
 * sketchEditor and lets go of it when the window reports that it closed.
 */
#include "arduinoplugin.h"

#include "arduinoboards.h"
#include "arduinoeditor.h"
#include "arduinoide.h"

#include <kel/blockitem.h>
#include <kel/keltypes.h>

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>

namespace {

const QString IdeProperty = QStringLiteral("Arduino IDE");
const QString SketchProperty = QStringLiteral("Arduino sketch");
const QString BoardProperty = QStringLiteral("Arduino board");
const QString DeviceProperty = QStringLiteral("Device");

QString filePath(const PropertyStorage &block, const QString &name)
{
    return block.propertyValueByName(name).value<KEL::File>().path;
}

// A relative path is resolved against the current directory of this process, so the IDE gets a
// path that does not depend on its own.
QString absoluteSketch(const PropertyStorage &block)
{
    return QFileInfo(filePath(block, SketchProperty)).absoluteFilePath();
}

// Without a board argument the switch is left out too, so "--board" never stands without a value.
QStringList boardArguments(const PropertyStorage &block)
{
    const QString board = ArduinoBoards::boardArgument(
        block.propertyValueByName(BoardProperty).value<KEL::Enum>().selectedName());
    if (board.isEmpty())
        return {};
    return {QStringLiteral("--board"), board};
}

}  // namespace

ArduinoPlugin::ArduinoPlugin() = default;

ArduinoPlugin::~ArduinoPlugin()
{
    // The library may go right after the plug-in: no deferred deletion.
    delete sketchEditor;
}

// Returning true stops a key press before it reaches the watched object; other events go the usual
// way.
bool ArduinoPlugin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress)
        return true;
    return QObject::eventFilter(watched, event);
}

QString ArduinoPlugin::name() const
{
    return QStringLiteral("Arduino plugin");
}

QString ArduinoPlugin::description() const
{
    return QStringLiteral("Plugin for arduino IDE");
}

QString ArduinoPlugin::version() const
{
    return QStringLiteral("0.1");
}

// Offers the properties in two steps: while no existing IDE file is set, the IDE path is the only
// one. The board list is scanned from that IDE, so it cannot be built earlier.
QList<PropertyStorage::Property> ArduinoPlugin::properties(const PropertyStorage &current)
{
    QList<PropertyStorage::Property> result;
    result << PropertyStorage::Property(IdeProperty, QVariant::fromValue(KEL::File()),
                                        QStringLiteral("Path to Arduino IDE executable"), 3);
    const QString ide = filePath(current, IdeProperty);
    if (ide.isEmpty() || !QFileInfo(ide).isFile())
        return result;
    result << PropertyStorage::Property(
        SketchProperty,
        QVariant::fromValue(KEL::File(QString(), QStringLiteral("Arduino scketch (*.ino)"), false, true)),
        QStringLiteral("Path to sketch"), 0);
    result << PropertyStorage::Property(BoardProperty,
                                        QVariant::fromValue(KEL::Enum(ArduinoBoards::scan(ide))),
                                        QStringLiteral("Model of arduino board"), 0);
    result << PropertyStorage::Property(DeviceProperty, QString(),
                                        QStringLiteral("Path to serial device for upload"), 0);
    return result;
}

QList<PropertyStorage::Property> ArduinoPlugin::addProperties(const BlockItem *, PropertyStorage current)
{
    return properties(current);
}

QList<TQPluginBase::PluginAction> ArduinoPlugin::addActions(const BlockItem *)
{
    PluginAction edit;
    edit.name = QStringLiteral("edit");
    edit.text = QStringLiteral("Edit sketch");
    edit.flags = ApplyProperties;
    edit.icon = EditIcon;
    edit.tooltip = QStringLiteral("Run Arduino IDE");
    PluginAction burn;
    burn.name = QStringLiteral("burn");
    burn.text = QStringLiteral("Burn sketch");
    burn.flags = ApplyProperties;
    burn.icon = BurnIcon;
    burn.tooltip = QStringLiteral("Build and upload sketch to Arduino board");
    return {edit, burn};
}

// For board argument B and sketch /s/a.ino this gives --board B --verify /s/a.ino, each part an
// element of its own, so blanks in the path need no quoting.
QStringList ArduinoPlugin::verifyArguments(const PropertyStorage &block)
{
    return boardArguments(block) + QStringList{QStringLiteral("--verify"), absoluteSketch(block)};
}

QStringList ArduinoPlugin::uploadArguments(const PropertyStorage &block)
{
    return boardArguments(block)
           + QStringList{QStringLiteral("--port"), block.propertyValueByName(DeviceProperty).toString(),
                         QStringLiteral("--upload"), absoluteSketch(block)};
}

// Blocks until the upload has ended or was cancelled, then reports the result in a message box and
// returns the code.
int ArduinoPlugin::burn(const PropertyStorage &block, QWidget *parent)
{
    const QString ide = filePath(block, IdeProperty);
    // Stays in place when the user refuses the program, so a refusal is reported as "Could not
    // start the IDE" and returns -2.
    int code = ArduinoIde::NotStarted;
    if (ArduinoIde::confirm(ide, parent)) {
        // The range 0 to 0 shows a busy indicator, as the length of an upload is not known. Being
        // application modal, the dialog keeps the user out of the other windows while run()
        // processes events.
        QProgressDialog progress(tr("Building and uploading the sketch ..."), tr("Cancel"), 0, 0, parent);
        progress.setWindowModality(Qt::ApplicationModal);
        // Without this the dialog would wait some seconds before it appears.
        progress.setMinimumDuration(0);
        progress.show();
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QProcess process;
        // The Cancel click arrives through the events that run() processes; the callback is polled
        // there and leads to the kill.
        code = ArduinoIde::run(process, ide, uploadArguments(block),
                               [&progress] { return progress.wasCanceled(); });
        // Restored before the message boxes below, so they do not show the busy cursor.
        QApplication::restoreOverrideCursor();
    }
    qDebug().noquote() << "[ArduinoPlugin::burn] exit code" << code;
    if (code == 0)
        QMessageBox::information(parent, tr("Burn sketch"), tr("The sketch was uploaded."));
    else
        QMessageBox::warning(parent, tr("Burn sketch"), ArduinoIde::outcome(code));
    return code;
}

void ArduinoPlugin::runAction(BlockItem *block, const PluginAction &action, const PropertyStorage &)
{
    if (!block)
        return;
    // The block's own properties, as the host stored them before the action.
    const PropertyStorage &properties = *block;
    if (action.name == QLatin1String("burn")) {
        burn(properties, QApplication::activeWindow());
        return;
    }
    if (action.name != QLatin1String("edit"))
        return;
    const QString ide = filePath(properties, IdeProperty);
    // A window left from an earlier edit goes first, so that sketchEditor refers to one editor at
    // a time.
    destroyEditor();
    sketchEditor = new ArduinoEditor;
    sketchEditor->setWindowModality(Qt::ApplicationModal);
    connect(sketchEditor, &ArduinoEditor::closed, this, &ArduinoPlugin::destroyEditor);
    // The command lines are built here from the block's present values, before the sketch is
    // loaded and the window shown.
    sketchEditor->setIde(ide, verifyArguments(properties), uploadArguments(properties));
    editFile(block, ide, filePath(properties, SketchProperty));
}

void ArduinoPlugin::editFile(BlockItem *, const QString &, const QString &sketch)
{
    if (!sketchEditor)
        return;
    sketchEditor->load(QFileInfo(sketch).absoluteFilePath());
    sketchEditor->show();
    sketchEditor->raise();
}

void ArduinoPlugin::destroyEditor()
{
    if (!sketchEditor)
        return;
    ArduinoEditor *editor = sketchEditor;
    // Cleared before the window is touched, so a second call while this one runs, or a later
    // closed(), finds nothing to do.
    sketchEditor = nullptr;
    // Never inside the window's own signal: it goes once the event loop has it.
    editor->hide();
    editor->deleteLater();
}
