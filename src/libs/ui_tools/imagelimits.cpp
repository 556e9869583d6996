/*
 * Finds the images that a text or a form names and adds up the memory they would take decoded,
 * from the sizes QImageReader reports. references() collects names from style sheet syntax, rich
 * text and Markdown; Tally::addReference() resolves a name to a data URL, a resource or a file and
 * has judge() measure it. judge() passes each frame or icon to judgeSize(), which holds the bounds
 * on a single image, while add() holds the bound on the tally's sum. The tally remembers the size
 * of each path it accepted.
 */
#include "imagelimits.h"

#include <shared/tqbase.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>
#include <QTextFormat>
#include <QUrl>
#include <QVariant>
#include <QtEndian>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ImageLimits", text);
}

QString shownName(const QString &name)
{
    // A name of more than 80 characters is cut to 77 and three dots, since a data URL can be as
    // long as the image it carries.
    return QStringLiteral("\"%1\"").arg(name.size() > 80 ? name.left(77) + QStringLiteral("...") : name);
}

QString mebibytes(qint64 bytes)
{
    // One decimal below 10 MiB, none from there on: 1,572,864 bytes show as 1.5.
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', bytes < 10 * 1024 * 1024 ? 1 : 0);
}

// What Qt's style sheet scanner does first: "\75 rl(" is "url(" to it.
QString unescapedCss(const QString &css)
{
    if (!css.contains(QLatin1Char('\\')))
        return css;
    QString out;
    out.reserve(css.size());
    for (int i = 0; i < css.size(); ++i) {
        const QChar c = css.at(i);
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (c != QLatin1Char('\\') || i + 1 >= css.size()) {
            out += c;
            continue;
        }
        int end = i + 1;
        // Takes at most six hex digits. For "\75 rl(" end stops at index 3, the code is 0x75,
        // which is "u", and the one space after the digits is swallowed as their terminator, so
        // the scan goes on at "r".
        while (end < css.size() && end - i <= 6 && isxdigit(css.at(end).toLatin1()))
            ++end;
        if (end == i + 1) {
            // Before anything but a hex digit, the backslash just drops out: "\(" gives "(".
            out += css.at(++i);
            continue;
        }
        const uint code = css.mid(i + 1, end - i - 1).toUInt(nullptr, 16);
        // Zero and values past the last Unicode code point have no character and become the
        // replacement character.
        out +=
            code > 0 && code <= 0x10FFFF ? QString::fromUcs4(&code, 1) : QString(QChar::ReplacementCharacter);
        i = end - 1;
        if (end < css.size() && css.at(end).isSpace())
            ++i;
    }
    return out;
}

// The "url(...)" of a style sheet, quotes taken off. One pass: a text of
// many "url(" without their ")" costs no more than its length.
void styleSheetReferences(const QString &text, QStringList *out)
{
    // A backslash alone is reason enough to go on, because escapes may spell the word "url".
    if (!text.contains(QLatin1Char('\\')) && !text.contains(QLatin1String("url"), Qt::CaseInsensitive))
        return;
    const QString css = unescapedCss(text);
    int at = 0;
    while ((at = css.indexOf(QLatin1String("url("), at, Qt::CaseInsensitive)) >= 0) {
        at += 4;
        while (at < css.size() && css.at(at).isSpace())
            ++at;
        const QChar quote = at < css.size() ? css.at(at) : QChar();
        int end = -1;
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            // Steps over the opening quote first, so that the search finds the closing one. A ')'
            // inside quotes is thus part of the name.
            end = css.indexOf(quote, ++at);
        } else {
            end = css.indexOf(QLatin1Char(')'), at);
        }
        if (end < 0)
            return;
        *out << css.mid(at, end - at).trimmed();
        at = end + 1;
    }
}

// Rich text keeps the source of each picture in its image format and
// background images in one property of any format; parsing does not load
// them (laying out does).
void documentReferences(const QTextDocument &document, QStringList *out)
{
    const QVector<QTextFormat> formats = document.allFormats();
    for (const QTextFormat &format : formats) {
        if (format.isImageFormat())
            *out << format.toImageFormat().name();
        if (format.hasProperty(QTextFormat::BackgroundImageUrl))
            *out << format.stringProperty(QTextFormat::BackgroundImageUrl);
    }
}

// Adds the image to *bytes, which the caller carries from frame to frame, so the frames of one
// file are held against MaxTotalBytes together.
bool judgeSize(const QSize &size, QImage::Format format, const QString &shown, qint64 *bytes, QString *why)
{
    // A header that does not read decodes to nothing either.
    if (!size.isValid())
        return true;
    if (size.width() > ImageLimits::MaxSide || size.height() > ImageLimits::MaxSide) {
        *why = tr("the image %1 is %2 x %3 pixels; at most %4 pixels a side are shown")
                   .arg(shown)
                   .arg(size.width())
                   .arg(size.height())
                   .arg(ImageLimits::MaxSide);
        return false;
    }
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    // Widened before multiplying, so the product does not overflow an int. A pixel counts as at
    // least four bytes: 1000 x 1000 pixels of 8 bits count as 4,000,000 bytes, not 1,000,000.
    const qint64 image = qint64(size.width()) * size.height() * qMax(4, bits / 8);
    if (image > ImageLimits::MaxImageBytes) {
        *why = tr("the image %1 is %2 x %3 pixels, %4 MiB decoded; at most %5 MiB are shown")
                   .arg(shown)
                   .arg(size.width())
                   .arg(size.height())
                   .arg(mebibytes(image), mebibytes(ImageLimits::MaxImageBytes));
        return false;
    }
    *bytes += image;
    if (*bytes > ImageLimits::MaxTotalBytes) {
        *why = tr("the images of %1 take more than %2 MiB decoded")
                   .arg(shown, mebibytes(ImageLimits::MaxTotalBytes));
        return false;
    }
    return true;
}

bool judgeIcons(const QByteArray &file, const QString &shown, qint64 *bytes, QString *why)
{
    // The directory gives each icon's size (what QImageReader::size()
    // reports), but Qt decodes an icon stored as PNG at the PNG's own size.
    if (file.size() < 6)
        return true;
    // An icon file starts with a 6-byte header, the number of icons at offset 4, followed by
    // 16-byte entries: width and height in the first two bytes, data length at 8, data offset at
    // 12.
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    const int count = qFromLittleEndian<quint16>(data + 4);
    for (int i = 0; i < count; ++i) {
        const int entry = 6 + 16 * i;
        // The count comes from the file and may promise more entries than it holds; reading stops
        // at the last complete one.
        if (entry + 16 > file.size())
            break;
        // A side is stored in one byte, where 0 stands for 256.
        QSize size(data[entry] ? data[entry] : 256, data[entry + 1] ? data[entry + 1] : 256);
        QImage::Format format = QImage::Format_ARGB32;
        const quint32 length = qFromLittleEndian<quint32>(data + entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(data + entry + 12);
        // The offset is compared unsigned before it is cast to int, so a huge value cannot turn
        // negative. The length is cut to what the file still holds: in a file of 1,000 bytes,
        // offset 900 leaves at most 100.
        if (offset < quint32(file.size()) && file.mid(int(offset), 8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) {
            QByteArray png = file.mid(int(offset), int(qMin<quint32>(length, quint32(file.size()) - offset)));
            QBuffer buffer(&png);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "png");
            size = reader.size();
            format = reader.imageFormat();
        }
        if (!judgeSize(size, format, shown, bytes, why))
            return false;
    }
    return true;
}

}  // namespace

QStringList ImageLimits::references(const QString &text)
{
    QStringList out;
    styleSheetReferences(text, &out);
    // Parsing a document is costly, so each kind runs just for a text that has its telltale
    // characters.
    if (text.contains(QLatin1Char('<'))) {
        QTextDocument document;
        document.setHtml(text);
        documentReferences(document, &out);
    }
    // A label may be told to read its text as Markdown.
    if (text.contains(QLatin1String("]("))) {
        QTextDocument document;
        document.setMarkdown(text);
        documentReferences(document, &out);
    }
    // The style sheet scan and the documents can find the same name, which is then judged once for
    // this text. Another text naming it adds to the tally again.
    out.removeDuplicates();
    return out;
}

bool ImageLimits::Tally::add(qint64 bytes, const QString &name, QString *why)
{
    // The sum is not taken back on a refusal, so a tally past its bound also refuses what is added
    // later.
    m_bytes += bytes;
    if (m_bytes <= MaxTotalBytes)
        return true;
    *why = tr("with the image %1 the images take more than %2 MiB decoded")
               .arg(shownName(name), mebibytes(MaxTotalBytes));
    return false;
}

bool ImageLimits::Tally::addDevice(QIODevice *device, const QString &name, QString *why)
{
    qint64 bytes = 0;
    // The format as a file name gives it first, then as the content
    // shows it: what QImageReader does for QPixmap and QIcon.
    return judge(device, name, QFileInfo(name).suffix().toLower().toLatin1(), &bytes, why)
           && add(bytes, name, why);
}

bool ImageLimits::Tally::judge(QIODevice *device, const QString &name, const QByteArray &format,
                               qint64 *bytes, QString *why)
{
    *bytes = 0;
    QImageReader reader(device, format);
    // Content that no image format recognises is not decoded as an image, so it passes with 0
    // bytes.
    if (!reader.canRead())
        return true;
    const QString shown = shownName(name);
    if (!reader.supportsOption(QImageIOHandler::Size)) {
        *why = tr("the image %1 does not tell its size before it is decoded").arg(shown);
        return false;
    }
    const QByteArray found = reader.format();
    if (found == "ico" || found == "cur") {
        // The reader has already consumed part of the device, and judgeIcons() needs the file from
        // its first byte.
        device->seek(0);
        return judgeIcons(device->readAll(), shown, bytes, why);
    }
    // A format may report 0 for a count it does not know; the one image at hand is judged even
    // then.
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        if (!judgeSize(reader.size(), reader.imageFormat(), shown, bytes, why))
            return false;
    }
    return true;
}

bool ImageLimits::Tally::addReference(const QString &reference, const QDir &dir, QString *why)
{
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty())
        return true;
    const bool data = trimmed.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
    QString path;
    // path doubles as the key into m_judged. "qrc:/a.png" and ":/a.png" both become ":/a.png" and
    // a relative name becomes absolute, so different spellings can share an entry; a data URL is
    // its own key.
    if (data)
        path = trimmed;
    else if (trimmed.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive))
        path = QLatin1Char(':') + QUrl(trimmed).path();
    else if (trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl(trimmed).toLocalFile();
    else
        path = trimmed.startsWith(QLatin1Char(':')) ? trimmed : dir.absoluteFilePath(trimmed);
    if (path.isEmpty())
        return true;
    // Every place that names an image holds a decoded copy of its own (a
    // pixmap too large for Qt's cache is decoded again), but the file is
    // read once.
    const auto judged = m_judged.constFind(path);
    if (judged != m_judged.cend())
        return add(judged.value(), path, why);

    qint64 bytes = 0;
    bool ok = true;
    if (data) {
        // The payload as rich text takes it from the URL; as a user
        // resource, not an image one, which the document would decode.
        QTextDocument document;
        QByteArray payload = document.resource(QTextDocument::UserResource, QUrl(trimmed)).toByteArray();
        QBuffer buffer(&payload);
        buffer.open(QIODevice::ReadOnly);
        ok = judge(&buffer, trimmed, QByteArray(), &bytes, why);
    } else if (path.startsWith(QLatin1Char(':'))) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            ok = judge(&file, path, QFileInfo(path).suffix().toLower().toLatin1(), &bytes, why);
    } else if (QFileInfo::exists(path)) {
        QByteArray content;
        // The file is read into memory under a size bound, and the reader then works on those
        // bytes, not on the path.
        if (!readRegularFile(path, MaxFileBytes, &content)) {
            *why = tr("the image \"%1\" is no regular file of at most %2 MiB")
                       .arg(path, mebibytes(MaxFileBytes));
            return false;
        }
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        ok = judge(&buffer, path, QFileInfo(path).suffix().toLower().toLatin1(), &bytes, why);
    }
    if (!ok)
        return false;
    // Refused images are not remembered. A resource that does not open or a file that does not
    // exist arrives here with 0 bytes and is stored like that, so it costs nothing when named
    // again.
    m_judged.insert(path, bytes);
    return add(bytes, path, why);
}

bool ImageLimits::Tally::addText(const QString &text, const QDir &dir, QString *why)
{
    const QStringList found = references(text);
    // Stops at the first refusal; what earlier references added stays in the tally.
    for (const QString &reference : found) {
        if (!addReference(reference, dir, why))
            return false;
    }
    return true;
}
