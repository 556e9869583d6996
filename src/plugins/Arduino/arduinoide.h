#pragma once
// Runs the Arduino IDE for builds and uploads. The IDE's path comes with
// the scheme, which may have come from someone else: a program runs only
// when the user trusts it, by its full path, either from the per-user list
// of trusted IDE programs ("trusted_ide" in the settings of organisation
// "TQL", application "Arduino") or after answering one question that
// shows the path (a yes adds it to the list). The program gets its
// arguments as a vector, never through a shell.
//
// A run polls the process every PollMs, letting the GUI's events through,
// until the process ends or the caller cancels (the process is then
// killed). GUI thread only.

#include <QString>
#include <QStringList>

#include <functional>

class QProcess;
class QWidget;

class ArduinoIde
{
public:
    static constexpr int PollMs = 10;
    // Exit codes of run() besides the program's own.
    static constexpr int NotStarted = -2;
    static constexpr int Crashed = -1;

    static QString settingsKey() { return QStringLiteral("trusted_ide"); }
    // The full path a program is trusted by: absolute and without links.
    static QString fullPath(const QString &program);
    static QStringList trusted();
    static bool isTrusted(const QString &program);
    static void trust(const QString &program);
    // Trusted already, or trusted now by the user's yes.
    static bool confirm(const QString &program, QWidget *parent);

    // Runs program with the arguments until it ends or cancelled() says
    // so; its exit code, Crashed (also when cancelled) or NotStarted. The
    // process's output stays for the caller to read (readyRead signals
    // arrive during the run).
    static int run(QProcess &process, const QString &program, const QStringList &arguments,
                   const std::function<bool()> &cancelled = {});
    // What the build output ends with: "Done" for exit code 0, else
    // "Failed (exit code N)" or "Could not start the IDE".
    static QString outcome(int code);
};
