#pragma once
// The window in which one Arduino sketch is edited, built, uploaded and
// watched over its serial port. The code editor fills the centre; the
// "Build output" dock shows what the IDE prints; the "Serial" dock holds
// the device connection widget (local ports only), a send line with its
// history and the receive view.
//
// Builds run the IDE (ArduinoIde: the program must be trusted, arguments
// as a vector) with the arguments the block plug-in prepared, after the
// sketch was saved; a failed save starts nothing. While a build runs,
// Compile, Burn and closing are refused. The output ends "Done" on exit
// code 0, else "Failed (exit code N)" or "Could not start the IDE". Burn
// closes an open monitor port for the upload and opens it again.
//
// Sending: with "0x" the text is hexadecimal bytes separated by blanks or
// tabs ("0x" before a byte allowed); a token that is no byte refuses the
// whole line, naming it. CR and LF append 0x0D and 0x0A. Only the number of
// bytes sent is logged. The send history keeps at most MaxHistory entries.
//
// Received bytes are shown as text, or in hex with "Read in Hex"; the view
// keeps at most MaxSerialLines lines (the oldest go).
//
// Help opens the language reference page of the words before the cursor:
// the base address is the setting "reference_root" (organisation "TQL",
// application "Arduino"), used only when it is http or https; each word is
// percent-encoded, and "." and ".." are left out.
//
// The session file "session_TQ_Arduino.conf" keeps the window, the CR, LF
// and hex buttons, the hex check box, "editor_font" (s) and "sended" (l).
// Closing with unsaved text asks first. GUI thread only.

#include "ui_arduinoeditor.h"

#include <kel/sessionmanager.h>

#include <QByteArray>
#include <QMainWindow>
#include <QProcess>
#include <QStringList>

class ArduinoEditor : public QMainWindow, public Ui_ArduinoEditor
{
    Q_OBJECT

public:
    static constexpr int MaxHistory = 50;
    static constexpr int MaxSerialLines = 10000;
    static const char DefaultReferenceRoot[];

    ArduinoEditor();
    ~ArduinoEditor() override;

    void setIde(const QString &program, const QStringList &verify, const QStringList &upload);
    // Shows the sketch's text (read-only access; a missing file is made
    // empty), or the new-sketch template when it is empty.
    void load(const QString &path);
    QString sketch() const { return sketchFile; }
    bool isBuilding() const { return building; }

    // Writes the editor's text to the sketch; false (with a message) when
    // it could not be written whole.
    bool saveSketch();
    // Builds with these arguments; the IDE's exit code (ArduinoIde::run).
    int execArduino(const QStringList &arguments);

    // The bytes a send text gives; false with the refused token in *bad.
    static bool sendBytes(const QString &text, bool hex, bool cr, bool lf, QByteArray *bytes, QString *bad);
    // The text shown for received bytes.
    static QString receivedText(const QByteArray &data, bool hex);
    // The web address Help opens for these words; empty when the base is
    // not an http or https address.
    static QUrl referenceUrl(const QString &root, const QStringList &scope);
    static QString referenceRoot();
    static QString newSketch();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void saving(QNBConfig &config);
    void loading(QNBConfig &config);
    void scrollToTop();
    void readDebug();
    void sendSerial();
    void on_actionNew_triggered();
    void on_actionSave_triggered();
    void on_actionCompile_triggered();
    void on_actionBurn_triggered();
    void on_actionHelp_triggered();
    void on_actionFont_triggered();
    void on_widgetDevice_opened();
    void on_widgetDevice_closed();
    void on_widgetDevice_readed(QByteArray data);

private:
    QString idePath;
    QStringList verifyArgs;
    QStringList uploadArgs;
    QString sketchFile;
    QProcess ideProcess;
    SessionManager editorSession;
    bool building = false;
};
