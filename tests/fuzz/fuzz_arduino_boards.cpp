// The board scan of the Arduino plug-in over any board file: the entries
// the toolkit's configuration reader makes of the text, turned into the
// board items of one architecture; every tenth input also through the
// folder walk, as a real IDE folder's file.
//
// What must hold: every item is "arduino:avr:" + a board id, perhaps
// ":cpu=" + a variant id (ids of letters, digits, "_" and "-"), then " (" +
// a description + ")"; no item comes from the file-wide "menu" entry; at
// most MaxItems items; the folder walk gives the same items.
#include "fuzzcommon.h"

#include <Arduino/arduinoboards.h>
#include <QRegularExpression>
#include <kel/qnbconfig.h>

namespace {

void check(bool condition, const char *what, const QString &item)
{
    if (condition)
        return;
    fprintf(stderr, "%s: \"%s\"\n", what, qPrintable(item));
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    static int runs = 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QByteArray text = bytes;
    if (text.startsWith("\xef\xbb\xbf"))  // the file reader drops a byte-order mark
        text.remove(0, 3);
    QNBConfig boards;
    boards.parse(QString::fromUtf8(text));
    const QStringList items = ArduinoBoards::items(boards, QStringLiteral("avr"));
    check(items.size() <= ArduinoBoards::MaxItems, "too many items", QString::number(items.size()));
    for (const QString &item : items) {
        check(item.startsWith(QLatin1String("arduino:avr:")), "prefix", item);
        check(!item.startsWith(QLatin1String("arduino:avr:menu "))
                  && !item.startsWith(QLatin1String("arduino:avr:menu:")),
              "the menu entry as a board", item);
        check(item.endsWith(QLatin1Char(')')), "closing bracket", item);
        const QString argument = ArduinoBoards::boardArgument(item);
        check(!argument.contains(QLatin1Char(' ')), "blank in the argument", item);
        check(item.mid(argument.size(), 2) == QLatin1String(" (") || item.size() == argument.size(),
              "description", item);
    }
    if (++runs % 10 == 0 && folder.isValid()) {
        const QString ide = folder.filePath(QStringLiteral("arduino-ide"));
        TestFiles::writeFile(ide, QByteArray("#"));
        TestFiles::writeFile(folder.filePath(QStringLiteral("hardware/arduino/avr/boards.txt")), bytes);
        check(ArduinoBoards::scan(ide) == items, "folder walk differs", QString());
    }
    return 0;
}
