// Writes the block model of a device type (the block view's model bytes:
// outline, colour, pins, decorations) from a description, for the
// resources of the device plug-ins. The build runs it; nothing ships it.
//
//   tql_blockmodel <description> <output>
//
// The description is configuration text (QNBConfig):
//
//   size:v = 120;160            the body, width;height
//   color = #dde8f8
//   pins_margin:n = 30
//   pin.1.text = 485            pins in order: text, side (left, right,
//   pin.1.side = left           top, bottom), bus type (a number)
//   pin.1.bus:n = 0
//   decor.1.kind = text         decorations in order: "text" (an aligned
//   decor.1.text = DALI         text: text, pos, align as Qt alignment
//   decor.1.pos:v = 60;8        flags, point size, bold) or "picture"
//   decor.1.align:n = 0x24      (file, relative to the description, pos,
//   decor.2.kind = picture      size to scale it to)
//   decor.2.file = icons/x.png
//
// Numbered entries are read from 1 up to the first number missing.
// Failures (an unreadable description or picture, an unwritable output)
// end the program with a line on standard error and exit code 1.

#include <kel/alignedtextitem.h>
#include <kel/blockitem.h>
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QSaveFile>

#include <cstdio>
#include <neb/nbsavefile.h>

namespace {

int fail(const QString &text)
{
    fprintf(stderr, "[tql_blockmodel] Error: %s\n", qPrintable(text));
    return 1;
}

Qt::Alignment sideOf(const QString &side)
{
    if (side == QLatin1String("right"))
        return Qt::AlignRight;
    if (side == QLatin1String("top"))
        return Qt::AlignTop;
    if (side == QLatin1String("bottom"))
        return Qt::AlignBottom;
    return Qt::AlignLeft;
}

}  // namespace

int main(int argc, char **argv)
{
    // Texts and pictures need the GUI classes; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: tql_blockmodel <description> <output>"));
    QNBConfig description;
    if (!description.open(args.at(1)))
        return fail(QStringLiteral("cannot read %1").arg(args.at(1)));
    const QDir folder = QFileInfo(args.at(1)).absoluteDir();

    BlockItem block;
    const QPointF size =
        QString2QPointF(description.value(QStringLiteral("size"), QStringLiteral("120;160")));
    block.setSize(QSizeF(size.x(), size.y()));
    block.setColor(QColor(description.value(QStringLiteral("color"), QStringLiteral("#cccccc"))));
    if (!block.setPinsMargin(
            QString2int(description.value(QStringLiteral("pins_margin"), QStringLiteral("20")))))
        return fail(QStringLiteral("pins_margin must be 2 to 255"));

    for (int n = 1;; ++n) {
        const QNBConfig::Entry pin = description.getValue(QStringLiteral("pin.%1").arg(n));
        if (!pin.exists())
            break;
        block.addPin(sideOf(pin.getValue(QStringLiteral("side")).value()),
                     QString2int(pin.getValue(QStringLiteral("bus")).value()),
                     pin.getValue(QStringLiteral("text")).value(), false);
    }
    block.arrangePins();

    for (int n = 1;; ++n) {
        const QNBConfig::Entry decor = description.getValue(QStringLiteral("decor.%1").arg(n));
        if (!decor.exists())
            break;
        const QString kind = decor.getValue(QStringLiteral("kind")).value();
        const QPointF pos = QString2QPointF(decor.getValue(QStringLiteral("pos")).value());
        if (kind == QLatin1String("text")) {
            auto *text = new AlignedTextItem(
                decor.getValue(QStringLiteral("text")).value(),
                Qt::Alignment(
                    QString2int(decor.getValue(QStringLiteral("align"), QStringLiteral("0x21")).value())));
            QFont font = text->font();
            if (const int points = QString2int(decor.getValue(QStringLiteral("points")).value()); points > 0)
                font.setPointSize(points);
            font.setBold(decor.getValue(QStringLiteral("bold")).toBool());
            text->setFont(font);
            text->setPos(pos);
            block.addDecor(text);
        } else if (kind == QLatin1String("picture")) {
            const QString file = folder.filePath(decor.getValue(QStringLiteral("file")).value());
            QPixmap picture(file);
            if (picture.isNull())
                return fail(QStringLiteral("cannot read the picture %1").arg(file));
            const QPointF scaled = QString2QPointF(decor.getValue(QStringLiteral("size")).value());
            if (scaled.x() > 0 && scaled.y() > 0)
                picture = picture.scaled(int(scaled.x()), int(scaled.y()), Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation);
            auto *item = new QGraphicsPixmapItem(picture);
            item->setTransformationMode(Qt::SmoothTransformation);
            item->setPos(pos);
            block.addDecor(item);
        } else {
            return fail(QStringLiteral("decor.%1 has the unknown kind \"%2\"").arg(n).arg(kind));
        }
    }

    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly) || out.write(block.saveModel()) < 0 || !NBSaveFile::commit(out))
        return fail(QStringLiteral("cannot write %1").arg(args.at(2)));
    return 0;
}
