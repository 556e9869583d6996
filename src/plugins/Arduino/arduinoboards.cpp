/*
 * Turns the board files of an Arduino IDE into a flat list of items to choose from. scan() looks
 * for the files beside the IDE program and hands each parsed one to items(), which builds the
 * texts; boardArgument() cuts a chosen item back to the part the IDE takes. scan() and items()
 * both apply MaxItems, so neither returns more.
 */
#include "arduinoboards.h"

#include <kel/qnbconfig.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList ArduinoBoards::scan(const QString &idePath)
{
    QStringList result;
    const QFileInfo ide(idePath);
    if (idePath.isEmpty() || !ide.exists() || ide.isDir())
        return result;
    // A path object only: the process's working folder stays where it is.
    QDir dir = ide.absoluteDir();
    dir.cd(QStringLiteral("hardware"));
    dir.cd(QStringLiteral("arduino"));
    const QStringList architectures = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &architecture : architectures) {
        const QString path = dir.absoluteFilePath(architecture + QStringLiteral("/boards.txt"));
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        // Tested before QNBConfig gets the path, so an oversized file is never parsed.
        if (info.size() > MaxFileSize) {
            qWarning().noquote() << "[ArduinoBoards::scan] Board file too large, skipped:" << path;
            continue;
        }
        const QNBConfig boards(path, QIODevice::ReadOnly);
        result += items(boards, architecture);
        // items() returns at most MaxItems, so the list stays below twice that before it is cut.
        if (result.size() >= MaxItems) {
            qWarning().noquote() << "[ArduinoBoards::scan] More than" << MaxItems
                                 << "boards, the rest skipped";
            result.erase(result.begin() + MaxItems, result.end());
            break;
        }
    }
    return result;
}

namespace {

// Letters, digits, "_" and "-": what one part of a board argument can carry
// (":" and "=" separate its parts, a blank ends it).
bool validId(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        // Plain ASCII ranges on purpose: QChar::isLetter() would also accept letters of other
        // alphabets.
        const ushort u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
              || u == '-'))
            return false;
    }
    return true;
}

}  // namespace

QStringList ArduinoBoards::items(const QNBConfig &boards, const QString &architecture)
{
    QStringList result;
    const QString prefix = QStringLiteral("arduino:") + architecture + QLatin1Char(':');
    const QList<QNBConfig::Entry> entries = boards.root().children();
    for (const QNBConfig::Entry &board : entries) {
        const QString id = board.name();
        if (id == QLatin1String("menu") || !validId(id))
            continue;
        const QString name = board.getValue(QStringLiteral("name")).value();
        const QNBConfig::Entry cpu = board.getValue(QStringLiteral("menu.cpu"));
        if (!cpu.exists()) {
            // Board "uno" named "Arduino Uno" under "avr" gives "arduino:avr:uno (Arduino Uno)".
            // The blank before the bracket is where boardArgument() cuts, so none may come
            // earlier.
            result.append(prefix + id + QStringLiteral(" (") + name + QLatin1Char(')'));
        } else {
            const QList<QNBConfig::Entry> variants = cpu.children();
            // A board with a processor list gives items for its variants only; if no variant id is
            // valid, it gives none.
            for (const QNBConfig::Entry &variant : variants)
                if (validId(variant.name()))
                    result.append(prefix + id + QStringLiteral(":cpu=") + variant.name()
                                  + QStringLiteral(" (") + name + QStringLiteral(" w/ ") + variant.value()
                                  + QLatin1Char(')'));
        }
        // Tested after a whole board, whose variants may have overshot the limit; the erase trims
        // them.
        if (result.size() >= MaxItems) {
            result.erase(result.begin() + MaxItems, result.end());
            break;
        }
    }
    return result;
}

QString ArduinoBoards::boardArgument(const QString &item)
{
    const int blank = item.indexOf(QLatin1Char(' '));
    // Text without a blank comes back whole, so a bare board argument passes through unchanged.
    return blank < 0 ? item : item.left(blank);
}
