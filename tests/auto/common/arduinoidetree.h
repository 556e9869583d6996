#pragma once
// An Arduino IDE installation for the Arduino plug-in's tests, benchmarks
// and fuzz seeds: a stand-in IDE program and its board files, laid out as
// the plug-in reads them:
//
//   <folder>/arduino-ide                          the program (a copy of
//                                                 tql_fake_arduino_ide)
//   <folder>/hardware/arduino/<arch>/boards.txt   board descriptions
//
// The stand-in writes its arguments, each ended by a zero byte, to the file
// named by TQL_FAKE_IDE_ARGS, prints one line to standard output and one to
// standard error, and exits with the code in TQL_FAKE_IDE_EXIT (0 without);
// TQL_FAKE_IDE_DELAY_MS makes it wait that long first. Board files are
// written by the toolkit's configuration writer.

#include "testfiles.h"
#include <kel/qnbconfig.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ArduinoIdeTree {

using Lines = QList<QPair<QString, QString>>;

// The board file of the usual test board set: an Uno, a Nano with one
// processor variant, and the file-wide menu titles.
inline Lines usualBoards()
{
    return {{QStringLiteral("uno.name"), QStringLiteral("Arduino Uno")},
            {QStringLiteral("nano.name"), QStringLiteral("Arduino Nano")},
            {QStringLiteral("nano.menu.cpu.atmega328"), QStringLiteral("ATmega328P")},
            {QStringLiteral("menu.cpu"), QStringLiteral("Processor")}};
}

// A board file holding these entries, in order.
inline QByteArray boardsText(const Lines &lines)
{
    QNBConfig config;
    for (const auto &line : lines)
        config.setValue(line.first, line.second, QString(), false);
    return config.writeAll().toUtf8();
}

// The program path inside folder.
inline QString programPath(const QString &folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("arduino-ide"));
}

// Copies the stand-in program into folder and writes one board file per
// architecture; false when a file could not be written.
inline bool make(const QString &folder, const QString &fakeIde,
                 const QList<QPair<QString, Lines>> &architectures = {{QStringLiteral("avr"), usualBoards()}})
{
    const QString program = programPath(folder);
    QDir().mkpath(folder);
    QFile::remove(program);
    if (!QFile::copy(fakeIde, program))
        return false;
    for (const auto &architecture : architectures) {
        const QString path = QDir(folder).absoluteFilePath(
            QStringLiteral("hardware/arduino/") + architecture.first + QStringLiteral("/boards.txt"));
        if (!TestFiles::writeFile(path, boardsText(architecture.second)))
            return false;
    }
    return true;
}

// The arguments a run of the stand-in wrote; empty when it wrote none.
inline QStringList recordedArguments(const QString &file)
{
    QByteArray bytes = TestFiles::readFile(file);
    if (bytes.isEmpty())
        return {};
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList result;
    for (const QByteArray &part : bytes.split('\0'))
        result.append(QString::fromLocal8Bit(part));
    return result;
}

}  // namespace ArduinoIdeTree
