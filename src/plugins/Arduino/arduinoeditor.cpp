/*
 * Runs the sketch editor window: the source text, the Arduino IDE process that checks or uploads
 * it, and a serial monitor. load() fills the document and saveSketch() writes it back;
 * execArduino() saves first, then runs the IDE while readDebug() copies its output into textDebug.
 * The building flag covers the time the IDE runs and turns away a second build and the closing of
 * the window. Received bytes go through receivedText() to textSerial, and typed text goes through
 * sendBytes() to the device.
 */
#include "arduinoeditor.h"

#include "arduinoide.h"

#include <kel/kelutils.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>

// Outside any namespace, as Q_INIT_RESOURCE requires: the icons live in the
// plug-in library's own resources.
static void initArduinoResources()
{
    Q_INIT_RESOURCE(arduino);
}

const char ArduinoEditor::DefaultReferenceRoot[] = "https://www.arduino.cc/en/Reference/";

ArduinoEditor::ArduinoEditor()
{
    // Comes before setupUi(), so that any icon the form takes from these resources is already
    // there.
    initArduinoResources();
    setupUi(this);
    widgetDevice->hideServer();
    // When the limit is reached the oldest lines are dropped, so a long monitoring run does not
    // grow the document without end.
    textSerial->setMaximumBlockCount(MaxSerialLines);
    comboSend->setMaxCount(MaxHistory);
    editorSession.setFile(KEL::userPath(0, QStringLiteral("session_TQ_Arduino.conf")));
    editorSession.addEntry(objectName(), this);
    editorSession.addButton(buttonCR);
    editorSession.addButton(buttonLF);
    editorSession.addButton(buttonHex);
    editorSession.addButton(checkReadHex);

    connect(codeEdit, &QCodeEdit::undoAvailable, actionUndo, &QAction::setEnabled);
    connect(codeEdit, &QCodeEdit::redoAvailable, actionRedo, &QAction::setEnabled);
    connect(actionUndo, &QAction::triggered, codeEdit, &QCodeEdit::undo);
    connect(actionRedo, &QAction::triggered, codeEdit, &QCodeEdit::redo);
    // Return is taken as it reaches the line edit: the combo box hands the
    // same key to the line edit once more, which would send twice.
    comboSend->lineEdit()->installEventFilter(this);
    connect(&ideProcess, &QProcess::readyReadStandardOutput, this, &ArduinoEditor::readDebug);
    connect(&ideProcess, &QProcess::readyReadStandardError, this, &ArduinoEditor::readDebug);
    connect(&editorSession, &SessionManager::saving, this, &ArduinoEditor::saving);
    connect(&editorSession, &SessionManager::loading, this, &ArduinoEditor::loading);
    // Comes after the connections above: without the one to loading(), the stored font and send
    // history would not be taken over.
    editorSession.load();
}

ArduinoEditor::~ArduinoEditor()
{
    // The IDE must not outlive the window that owns its QProcess. The wait ends after a second at
    // most, so a process that will not die cannot hang the program.
    if (ideProcess.state() != QProcess::NotRunning) {
        ideProcess.kill();
        ideProcess.waitForFinished(1000);
    }
    editorSession.clear(true);
}

bool ArduinoEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == comboSend->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            sendSerial();
    }
    // The key is not swallowed: after sending, the line edit still gets it and handles it as
    // usual.
    return QMainWindow::eventFilter(watched, event);
}

void ArduinoEditor::setIde(const QString &program, const QStringList &verify, const QStringList &upload)
{
    idePath = program;
    verifyArgs = verify;
    uploadArgs = upload;
}

QString ArduinoEditor::newSketch()
{
    return QStringLiteral("// Title\n\n\nvoid setup() {\n\t\n}\n\n\nvoid loop() {\n\t\n}\n");
}

void ArduinoEditor::load(const QString &path)
{
    sketchFile = path;
    QString text;
    QFile file(path);
    // Read-only: a sketch the user may not change still shows its code. A
    // missing one is made, empty, as the new sketch's place.
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        // The text ends at the first zero byte; what follows it is not shown, and a later save
        // writes only what is shown.
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        text = QString::fromUtf8(bytes);
    }
    // An empty or unreadable file shows the template instead. Since the document is then marked
    // unmodified, closing without an edit asks nothing and leaves the file as it was.
    codeEdit->document()->setPlainText(text.isEmpty() ? newSketch() : text);
    codeEdit->document()->setModified(false);
    QTimer::singleShot(0, this, &ArduinoEditor::scrollToTop);
}

void ArduinoEditor::scrollToTop()
{
    QTextCursor cursor(codeEdit->document());
    cursor.setPosition(0);
    codeEdit->setTextCursor(cursor);
    codeEdit->scrollToTop();
}

void ArduinoEditor::on_actionNew_triggered()
{
    // sketchFile stays as it is, so the next save puts the new text into the same file.
    codeEdit->document()->setPlainText(newSketch());
}

bool ArduinoEditor::saveSketch()
{
    QSaveFile file(sketchFile);
    const QByteArray bytes = codeEdit->document()->toPlainText().toUtf8();
    // Written aside and put in place when whole; a sketch the user may not
    // write stays as it is.
    const QFileInfo info(sketchFile);
    // The tests run from left to right and stop at the first failure, so nothing is opened without
    // a path. The explicit isWritable() test is needed because QSaveFile replaces the file by
    // renaming, which a writable folder can allow even for a read-only file. Without a successful
    // commit() the old sketch remains.
    if (sketchFile.isEmpty() || (info.exists() && !info.isWritable()) || !file.open(QIODevice::WriteOnly)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning().noquote() << "[ArduinoEditor::saveSketch] Error: can`t write" << sketchFile;
        QMessageBox::critical(this, windowTitle(), tr("Can`t save the sketch \"%1\"!").arg(sketchFile));
        return false;
    }
    codeEdit->document()->setModified(false);
    return true;
}

void ArduinoEditor::on_actionSave_triggered()
{
    saveSketch();
}

int ArduinoEditor::execArduino(const QStringList &arguments)
{
    // Events are still handled while the IDE runs, so a second request can arrive before the first
    // call has returned.
    if (building)
        return ArduinoIde::Crashed;
    // The IDE is given the sketch as a file, so unsaved text would be missing from the build.
    if (!saveSketch())
        return ArduinoIde::NotStarted;
    textDebug->clear();
    if (!ArduinoIde::confirm(idePath, this)) {
        textDebug->appendPlainText(ArduinoIde::outcome(ArduinoIde::NotStarted));
        return ArduinoIde::NotStarted;
    }
    // Set before the run and cleared after it; closeEvent() relies on it to keep the window, and
    // with it ideProcess, alive for the whole run.
    building = true;
    actionCompile->setEnabled(false);
    actionBurn->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int code = ArduinoIde::run(ideProcess, idePath, arguments);
    // Fetches what is still buffered after the last signal, so that the outcome line below comes
    // after all of the IDE's output.
    readDebug();
    QApplication::restoreOverrideCursor();
    actionCompile->setEnabled(true);
    actionBurn->setEnabled(true);
    building = false;
    textDebug->appendPlainText(ArduinoIde::outcome(code));
    return code;
}

void ArduinoEditor::readDebug()
{
    const auto decoded = [](QByteArray bytes) {
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        return QString::fromLocal8Bit(bytes);
    };
    // A cursor of its own, so a selection the user has made in the output stays.
    QTextCursor cursor(textDebug->document());
    cursor.movePosition(QTextCursor::End);
    // Both channels are emptied in each call, standard output first, so lines of the two that
    // arrive together may not appear in the order they were written.
    cursor.insertText(decoded(ideProcess.readAllStandardOutput()));
    cursor.insertText(decoded(ideProcess.readAllStandardError()));
    textDebug->verticalScrollBar()->setValue(textDebug->verticalScrollBar()->maximum());
}

void ArduinoEditor::on_actionCompile_triggered()
{
    execArduino(verifyArgs);
}

void ArduinoEditor::on_actionBurn_triggered()
{
    // Tested here as well as in execArduino(): otherwise a request during a build would close and
    // reopen the port around a call that does nothing.
    if (building)
        return;
    if (!widgetDevice->isOpened()) {
        execArduino(uploadArgs);
        return;
    }
    // The upload needs the port the monitor holds.
    widgetDevice->close();
    execArduino(uploadArgs);
    // Reopened whatever the result of the upload, because the monitor was open before it.
    widgetDevice->open();
}

QString ArduinoEditor::referenceRoot()
{
    QSettings store(QStringLiteral("TQL"), QStringLiteral("Arduino"));
    return store.value(QStringLiteral("reference_root"), QLatin1String(DefaultReferenceRoot)).toString();
}

QUrl ArduinoEditor::referenceUrl(const QString &root, const QStringList &scope)
{
    const QUrl base(root);
    // The root can come from the settings, and openUrl() would pass any other scheme, such as a
    // local file, to the desktop.
    if (!base.isValid()
        || (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https")))
        return QUrl();
    QStringList words;
    for (const QString &word : scope) {
        // No word climbs out of the reference.
        if (word == QLatin1String(".") || word == QLatin1String(".."))
            continue;
        // A slash inside a word becomes %2F, so each word stays one path segment.
        words << QString::fromLatin1(QUrl::toPercentEncoding(word));
    }
    // The scope Serial, print appends "Serial/print", and an empty scope opens the root itself. No
    // slash is put in between, so the root has to end with one.
    return QUrl(root + words.join(QLatin1Char('/')), QUrl::StrictMode);
}

void ArduinoEditor::on_actionHelp_triggered()
{
    const QStringList scope = codeEdit->cursorScope();
    qDebug() << scope;
    const QUrl url = referenceUrl(referenceRoot(), scope);
    if (url.isEmpty()) {
        qWarning().noquote()
            << "[ArduinoEditor::on_actionHelp_triggered] Error: the reference address is no web"
               " address:"
            << referenceRoot();
        return;
    }
    QDesktopServices::openUrl(url);
}

void ArduinoEditor::on_actionFont_triggered()
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, codeEdit->editorFont(), this, QString());
    if (ok)
        codeEdit->setEditorFont(font);
}

void ArduinoEditor::on_widgetDevice_opened()
{
    widgetDevice->startRead();
}

void ArduinoEditor::on_widgetDevice_closed()
{
    widgetDevice->stopRead();
}

QString ArduinoEditor::receivedText(const QByteArray &data, bool hex)
{
    // Bytes 0x41 0x0A give "41 0a". The line break follows each block of data received, not each
    // message of the device.
    if (hex)
        return QString::fromLatin1(data.toHex(' ')) + QLatin1Char('\n');
    QByteArray bytes = data;
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

void ArduinoEditor::on_widgetDevice_readed(QByteArray data)
{
    QScrollBar *bar = textSerial->verticalScrollBar();
    // Read before the insertion, which raises the maximum. A user who has scrolled up to read
    // older lines is not pulled down.
    const bool atBottom = bar->value() == bar->maximum();
    QTextCursor cursor(textSerial->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(receivedText(data, checkReadHex->isChecked()));
    if (atBottom)
        bar->setValue(bar->maximum());
}

bool ArduinoEditor::sendBytes(const QString &text, bool hex, bool cr, bool lf, QByteArray *bytes,
                              QString *bad)
{
    bytes->clear();
    if (hex) {
        QString line = text.trimmed().toLower();
        line.replace(QLatin1Char('\t'), QLatin1Char(' '));
        const QStringList tokens = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (QString token : tokens) {
            // Kept for the message, since the prefix is removed from token; it is already in lower
            // case.
            const QString written = token;
            if (token.startsWith(QLatin1String("0x")))
                token.remove(0, 2);
            bool ok = false;
            // "0x1B 41" becomes the bytes 1B 41. "100" is refused as 256 does not fit a byte, and
            // so is a lone "0x", which leaves nothing to convert.
            const uint value = token.toUInt(&ok, 16);
            // A typo must not put a wrong byte on the device's bus.
            if (!ok || value > 0xff) {
                *bad = written;
                // Drops the bytes already converted, so a caller never holds half a message.
                bytes->clear();
                return false;
            }
            bytes->append(char(value));
        }
    } else {
        *bytes = text.toUtf8();
    }
    // The line ends are added in hex mode too. With CR switched on, an empty input therefore still
    // sends one byte.
    if (cr)
        bytes->append('\r');
    if (lf)
        bytes->append('\n');
    return true;
}

void ArduinoEditor::sendSerial()
{
    QByteArray bytes;
    QString bad;
    if (!sendBytes(comboSend->currentText(), buttonHex->isChecked(), buttonCR->isChecked(),
                   buttonLF->isChecked(), &bytes, &bad)) {
        QMessageBox::warning(this, windowTitle(),
                             tr("\"%1\" is not a byte in hex; nothing was sent.").arg(bad));
        return;
    }
    // Empty input with both line ends switched off: nothing to send, and no message either.
    if (bytes.isEmpty())
        return;
    // The count only: set-up strings often carry passwords.
    qDebug().noquote() << "[ArduinoEditor::sendSerial]" << bytes.size() << "bytes";
    widgetDevice->write(bytes);
}

void ArduinoEditor::saving(QNBConfig &config)
{
    config.setValue(QStringLiteral("editor_font"), codeEdit->editorFont().toString(), QStringLiteral("s"));
    QStringList history;
    for (int i = 0; i < comboSend->count() && i < MaxHistory; ++i)
        history << comboSend->itemText(i);
    // loading() splits at the same separator, so the two must change together.
    config.setValue(QStringLiteral("sended"), history.join(QNBConfig::ListSeparator), QStringLiteral("l"));
}

void ArduinoEditor::loading(QNBConfig &config)
{
    const QString font = config.value(QStringLiteral("editor_font"));
    if (!font.isEmpty()) {
        QFont editorFont;
        // A font text that cannot be parsed leaves the editor's current font in place.
        if (editorFont.fromString(font))
            codeEdit->setEditorFont(editorFont);
    }
    // Cleared first, so loading again replaces the history instead of doubling it.
    comboSend->clear();
    comboSend->addItems(
        config.value(QStringLiteral("sended")).split(QNBConfig::ListSeparator).mid(0, MaxHistory));
}

void ArduinoEditor::closeEvent(QCloseEvent *event)
{
    if (building) {
        // The build's loop runs in this window's events: it must end first.
        event->ignore();
        return;
    }
    if (codeEdit->document()->isModified()) {
        const auto answer = QMessageBox::question(
            this, windowTitle(), tr("The sketch has been modified.\nDo you want to save your changes?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        // Cancel and a failed save both keep the window open, so the text is not lost; Discard
        // goes on to close.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !saveSketch())) {
            event->ignore();
            return;
        }
    }
    // Reached only once closing is certain, so a cancelled close leaves the monitor running.
    widgetDevice->stopRead();
    widgetDevice->close();
    editorSession.save();
    QMainWindow::closeEvent(event);
    // Called from the event loop after this handler has returned, so whatever reacts to it does
    // not run inside the window's own close event.
    QTimer::singleShot(0, this, &ArduinoEditor::closed);
}
