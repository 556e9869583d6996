/*
 * Decides whether an IDE program may run, and runs it while the GUI stays responsive. confirm()
 * resolves a program to a file and compares its full path with the stored list, asking the user
 * when it is absent; run() does not check trust itself, so callers must call confirm() first.
 * run() returns a single code that outcome() turns into text.
 */
#include "arduinoide.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

// canonicalFilePath() is empty for a file that does not exist; the absolute path then stands in,
// so the result can still be compared and shown.
QString ArduinoIde::fullPath(const QString &program)
{
    const QFileInfo info(program);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

QStringList ArduinoIde::trusted()
{
    QSettings store(QStringLiteral("TQL"), QStringLiteral("Arduino"));
    return store.value(settingsKey()).toStringList();
}

bool ArduinoIde::isTrusted(const QString &program)
{
    return !program.isEmpty() && trusted().contains(fullPath(program));
}

void ArduinoIde::trust(const QString &program)
{
    QStringList list = trusted();
    const QString path = fullPath(program);
    if (list.contains(path))
        return;
    list.append(path);
    QSettings store(QStringLiteral("TQL"), QStringLiteral("Arduino"));
    store.setValue(settingsKey(), list);
}

bool ArduinoIde::confirm(const QString &program, QWidget *parent)
{
    // A bare name runs from PATH: that program is the one to trust.
    const QString resolved = program.contains(QLatin1Char('/')) || program.isEmpty()
                                 ? program
                                 : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty() || !QFileInfo(resolved).isFile())
        return true;  // nothing would run: the run reports it
    if (isTrusted(resolved))
        return true;
    const QString path = fullPath(resolved);
    if (QMessageBox::question(parent, QCoreApplication::translate("ArduinoIde", "Arduino IDE"),
                              QCoreApplication::translate("ArduinoIde", "Run this program?\n%1").arg(path),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    trust(resolved);
    return true;
}

int ArduinoIde::run(QProcess &process, const QString &program, const QStringList &arguments,
                    const std::function<bool()> &cancelled)
{
    if (program.isEmpty())
        return NotStarted;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    // waitForStarted() alone is not enough to give up: only FailedToStart means that no program
    // ran.
    if (!process.waitForStarted(-1) && process.error() == QProcess::FailedToStart)
        return NotStarted;
    bool stopped = false;
    // After a kill the loop goes on until the process has really ended, so the caller gets it back
    // in the NotRunning state. stopped makes sure kill() is sent once.
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(PollMs);
        QCoreApplication::processEvents();
        if (!stopped && cancelled && cancelled()) {
            process.kill();
            stopped = true;
        }
    }
    // exitCode() has a meaning only after a normal exit, so this test comes first.
    if (stopped || process.exitStatus() != QProcess::NormalExit)
        return Crashed;
    return process.exitCode();
}

// Crashed has no text of its own and reads "Failed (exit code -1)".
QString ArduinoIde::outcome(int code)
{
    if (code == 0)
        return QCoreApplication::translate("ArduinoIde", "Done");
    if (code == NotStarted)
        return QCoreApplication::translate("ArduinoIde", "Could not start the IDE");
    return QCoreApplication::translate("ArduinoIde", "Failed (exit code %1)").arg(code);
}
