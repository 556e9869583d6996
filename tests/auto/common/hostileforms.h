#pragma once
// What a hostile or broken server hands a panel to build, decode or
// register: forms nested deep or spread wide, labels whose rich text nests
// tables, images that decode to gigabytes from a few hundred kilobytes,
// resource packages that carry them; and the same shapes at the bounds,
// which a panel still takes. Images are written by Qt's writer, packages
// by Qt's resource compiler as the project designer makes a project's
// (makeRcc: the caller links tql_ui_tools).

#include <ui_tools/rcc_wrap.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

namespace HostileForms {

inline QByteArray formHead()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><class>Form</class>");
}

inline QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// depth widgets, each inside the one before.
inline QByteArray nestedForm(int depth)
{
    QByteArray form = formHead();
    form.reserve(form.size() + depth * 48);
    for (int i = 0; i < depth; ++i)
        form += "<widget class=\"QWidget\" name=\"w" + QByteArray::number(i) + "\">";
    for (int i = 0; i < depth; ++i)
        form += "</widget>";
    return form + "</ui>";
}

// One widget holding count labels side by side, at one place (no layout):
// every one of them is painted over the others.
inline QByteArray wideForm(int count)
{
    QByteArray form = formHead() + "<widget class=\"QWidget\" name=\"top\">";
    form.reserve(form.size() + count * 96);
    for (int i = 0; i < count; ++i)
        form += "<widget class=\"QLabel\" name=\"l" + QByteArray::number(i)
                + "\"><property name=\"text\"><string>x</string></property></widget>";
    return form + "</widget></ui>";
}

// One label with that text and style sheet, and a button with that icon
// (none when empty), in a layout.
inline QByteArray labelForm(const QString &text, const QString &styleSheet = QString(),
                            const QString &icon = QString())
{
    QByteArray form = formHead()
                      + "<widget class=\"QWidget\" name=\"top\"><layout class=\"QVBoxLayout\" name=\"box\">"
                        "<item><widget class=\"QLabel\" name=\"label\"><property name=\"text\"><string>"
                      + escaped(text) + "</string></property>";
    if (!styleSheet.isEmpty())
        form += "<property name=\"styleSheet\"><string>" + escaped(styleSheet) + "</string></property>";
    form += "</widget></item>";
    if (!icon.isEmpty())
        form += "<item><widget class=\"QPushButton\" name=\"button\"><property name=\"icon\"><iconset>"
                "<normaloff>"
                + escaped(icon) + "</normaloff></iconset></property></widget></item>";
    return form + "</layout></widget></ui>";
}

// Rich text of depth tables, each in a cell of the one before.
inline QString nestedTables(int depth)
{
    QString text;
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("<table><tr><td>");
    text += QStringLiteral("x");
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("</td></tr></table>");
    return text;
}

// A PNG of one colour, one bit a pixel: a 30000 x 30000 one takes about a
// hundred kilobytes and decodes to 3.4 GiB.
inline QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG whose header claims width x height, with the pixels of the one
// given (which do not fill it: decoding it fails, its size reads): the
// header alone, fast to make where a real image of that size is slow to
// write (16 bits a channel).
inline QByteArray pngClaiming(QByteArray png, quint32 width, quint32 height)
{
    // IHDR: length (4), type (4), width, height, ..., then its CRC over
    // type and data (13 bytes).
    const int ihdr = 8;
    if (png.size() < ihdr + 25)
        return QByteArray();
    auto put = [&png](int at, quint32 value) {
        const quint32 big = qToBigEndian(value);
        png.replace(at, 4, reinterpret_cast<const char *>(&big), 4);
    };
    put(ihdr + 8, width);
    put(ihdr + 12, height);
    quint32 crc = 0xffffffffu;
    for (int i = ihdr + 4; i < ihdr + 4 + 4 + 13; ++i) {
        crc ^= uchar(png.at(i));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put(ihdr + 4 + 4 + 13, crc ^ 0xffffffffu);
    return png;
}

// A PNG of 16 bits a channel (RGBA) whose header claims width x height.
inline QByteArray deepPngClaiming(quint32 width, quint32 height)
{
    QImage image(1, 1, QImage::Format_RGBA64);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return pngClaiming(bytes, width, height);
}

inline QString dataUrl(const QByteArray &png)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A resource package of those files (name, bytes) under ":/"; empty when
// the resource compiler fails.
inline QByteArray package(const QList<QPair<QString, QByteArray>> &files)
{
    QTemporaryDir dir;
    QByteArray collection = "<RCC><qresource prefix=\"/\">";
    for (const auto &file : files) {
        QFile out(dir.filePath(file.first));
        if (!out.open(QIODevice::WriteOnly) || out.write(file.second) != file.second.size())
            return QByteArray();
        collection += "<file>" + escaped(file.first) + "</file>";
    }
    collection += "</qresource></RCC>";
    QFile qrc(dir.filePath(QStringLiteral("package.qrc")));
    if (!qrc.open(QIODevice::WriteOnly) || qrc.write(collection) != collection.size())
        return QByteArray();
    qrc.close();
    const QString output = dir.filePath(QStringLiteral("package.rcc"));
    if (!makeRcc(QStringLiteral("package"), qrc.fileName(), output))
        return QByteArray();
    QFile in(output);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

}  // namespace HostileForms
