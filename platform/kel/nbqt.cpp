/*
 * Writes colours, images and property lists to the platform binary stream and reads them back.
 * Images travel as PNG bytes made by imageToPng, and both ways of reading an image meet in
 * decodeImage, which looks at the stated size before decoding. A read operator has to take its
 * fields in the order and widths that its partner writes, so the two must be changed together.
 */
#include "nbqt.h"

#include <neb/nbdatastreamcheck.h>

#include <QBuffer>
#include <QDebug>
#include <QImageReader>

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QColor &color)
{
    return s << quint32(color.rgba());
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QColor &color)
{
    quint32 rgba = 0;
    s >> rgba;
    color = QColor::fromRgba(rgba);
    return s;
}

QByteArray imageToPng(const QImage &image)
{
    QByteArray png;
    if (!image.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png", -1);
    }
    return png;
}

namespace {

// format null: detected from the data.
QImage decodeImage(const QByteArray &data, const char *format)
{
    if (data.isEmpty())
        return QImage();
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    // Multiplied in 64 bits, since 65536 x 65536 is 4294967296 and would overflow an int.
    if (qint64(size.width()) * size.height() > NBDataStreamCheck::MaxImagePixels) {
        qWarning() << "[NBQt::decodeImage] Warning: an image of" << size << "pixels is refused";
        return QImage();
    }
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

}  // namespace

QImage imageFromPng(const QByteArray &png)
{
    return decodeImage(png, "png");
}

QImage imageFromData(const QByteArray &bytes)
{
    return decodeImage(bytes, nullptr);
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QImage &image)
{
    return s << imageToPng(image);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QImage &image)
{
    QByteArray png;
    s >> png;
    image = imageFromPng(png);
    return s;
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PropertyStorage &storage)
{
    s << quint32(storage.count());
    for (const PropertyStorage::Property &p : storage)
        s << p.name << Q2NBVariant(p.value) << p.comment << qint32(p.flags);
    return s;
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PropertyStorage &storage)
{
    // Emptied first, so both a refused count and a read that fails midway leave an empty list.
    storage.clear();
    quint32 count = 0;
    // name 4 + variant 8 + comment 4 + flags 4 bytes at the least
    if (!s.readCount(count, 20))
        return s;
    PropertyStorage read;
    // Stops at the first failed read instead of adding default properties up to the stated count.
    for (quint32 i = 0; i < count && !s.hasError(); ++i) {
        QString name, comment;
        NBVariant value;
        qint32 flags = 0;
        s >> name >> value >> comment >> flags;
        read.addProperty(name, NB2QVariant(value), comment, flags);
    }
    // The properties are gathered in a temporary, so a list cut short does not hand over its first
    // part.
    if (!s.hasError())
        storage = read;
    return s;
}
