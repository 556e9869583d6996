#pragma once
// A stand-in for a program that another one starts detached (the project
// designer started by a block action, say): a shell script that writes its
// working folder and then its arguments, one per line, to a record file,
// which appears whole once the program has run; or one that records and
// then runs the real program in its place (writeThenRun). Paths must not
// hold a single quote.

#include "testwait.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace RecordingProgram {

// Writes an executable shell script at path: the lines of `before`, the
// record of the working folder and the arguments, then the lines of
// `after`; false when it cannot be written.
inline bool writeScript(const QString &path, const QString &record, const QByteArray &before,
                        const QByteArray &after)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray out = QFile::encodeName(record);
    f.write("#!/bin/sh\n" + before + "pwd > '" + out + ".part'\n"
            + "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out + ".part'; done\n" + "mv '" + out
            + ".part' '" + out + "'\n" + after);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Writes the script at path; false when it cannot be written.
inline bool write(const QString &path, const QString &record)
{
    return writeScript(path, record, QByteArray(), QByteArray());
}

// As write(), and then the script becomes `program` with the same
// arguments (exec: one process, one id), its output and error going to
// `log`. The process id is in <record>.pid before the record appears, so a
// test can end the program by its id.
inline bool writeThenRun(const QString &path, const QString &record, const QString &program,
                         const QString &log)
{
    return writeScript(path, record, "echo $$ > '" + QFile::encodeName(record) + ".pid'\n",
                       "exec '" + QFile::encodeName(program) + "' \"$@\" > '" + QFile::encodeName(log)
                           + "' 2>&1\n");
}

// The working folder and the arguments of the run, once the record is
// there (within the time), and the record removed; empty when it never
// came.
inline QStringList wait(const QString &record, int timeoutMs = 15000)
{
    QFile f(record);
    waitUntil([&f] { return f.exists(); }, timeoutMs);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    f.close();
    f.remove();
    return lines;
}

}  // namespace RecordingProgram
