#pragma once
// The board models an Arduino IDE installation offers, read from its board
// description files: <IDE folder>/hardware/arduino/<architecture>/boards.txt.
//
// Each board of a file gives one item, or one per processor variant when
// the board has a "menu.cpu" list:
//
//   arduino:<architecture>:<board id> (<board name>)
//   arduino:<architecture>:<board id>:cpu=<variant id> (<board name> w/ <variant name>)
//
// The text before the first blank is the IDE's board argument; the rest
// only informs the user. The file-wide "menu" entry is no board, nor is an
// entry whose id (board or variant) holds anything but letters, digits, "_"
// and "-": no board argument could carry it unchanged.
//
// Board files come from outside the program: a file larger than MaxFileSize
// is skipped with a log line, and a folder gives at most MaxItems items.

#include <QString>
#include <QStringList>

class QNBConfig;

class ArduinoBoards
{
public:
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
    static constexpr int MaxItems = 10000;

    // Every item of every architecture below the folder of the IDE program
    // at idePath, architectures in the order the file system lists them.
    // Empty when the program does not exist.
    static QStringList scan(const QString &idePath);

    // The items of one board file's entries.
    static QStringList items(const QNBConfig &boards, const QString &architecture);

    // The board argument of an item: the text before its first blank.
    static QString boardArgument(const QString &item);
};
