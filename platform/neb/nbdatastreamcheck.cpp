#include "nbdatastreamcheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QIODevice>
#include <QThread>
#include <QTimeZone>
#include <QtEndian>

namespace NBDataStreamCheck {

namespace {

bool ok(const QDataStream &s)
{
    return s.status() == QDataStream::Ok;
}

// The type id a stream of an older version wrote, as QVariant::load maps it.
quint32 currentTypeId(quint32 id, int version)
{
    if (version >= QDataStream::Qt_5_0)
        return id;
    if (id == 127)
        return QMetaType::User;
    if (id >= 128 && id != quint32(QMetaType::User))
        return id - 97;  // Qt 4's extended core types moved down
    if (id == 75)
        return QMetaType::QSizePolicy;
    if (id > 75 && id <= 86)
        return id - 1;
    return id;
}

bool isRefused(int type)
{
    switch (type) {
    case QMetaType::QEasingCurve:
    case QMetaType::QBrush:
    case QMetaType::QPalette:
    case QMetaType::QIcon:
    case QMetaType::QPolygon:
    case QMetaType::QPolygonF:
    case QMetaType::QRegion:
    case QMetaType::QCursor:
    case QMetaType::QKeySequence:
    case QMetaType::QPen:
    case QMetaType::QTextFormat:
    case QMetaType::QColorSpace:
        return true;
    default:
        return false;
    }
}

// Qt's readers of these types need a GUI application on its own thread.
bool needsGuiThread(int type)
{
    return type == QMetaType::QFont || type == QMetaType::QPixmap || type == QMetaType::QBitmap;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread();
}

bool isImage(int type)
{
    return type == QMetaType::QImage || type == QMetaType::QPixmap || type == QMetaType::QBitmap;
}

// An image on a Qt data stream: from version 5 on a non-zero int32 marks a
// non-null image, then the image as PNG. The size in the PNG header is what
// Qt's reader allocates before it decodes a single row.
bool imageSizeAllowed(QDataStream &s)
{
    QIODevice *device = s.device();
    if (!device)
        return false;
    const int markerSize = s.version() >= 5 ? 4 : 0;
    const QByteArray head = device->peek(markerSize + 24);
    if (markerSize && (head.size() < 4 || qFromBigEndian<qint32>(head.constData()) == 0))
        return true;  // a null image (or too short: the reader fails on it)
    const QByteArray png = head.mid(markerSize);
    static const QByteArray signature = QByteArray::fromHex("89504e470d0a1a0a");
    if (png.size() < 24 || !png.startsWith(signature))
        return true;  // not a PNG: Qt's reader refuses it without allocating
    const quint32 width = qFromBigEndian<quint32>(png.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(png.constData() + 20);
    return quint64(width) * quint64(height) <= quint64(MaxImagePixels);
}

// A date-time in a zone, from Qt 5.2 streams on: date (8 bytes), time (4),
// spec (1; 3 = a time zone), then the zone's id as a Qt string. Qt opens
// the file of whatever id it reads below its zone folder ("../" included;
// a FIFO there blocks the reader), so only ids that the system lists, or
// Qt's own "OffsetFromUtc" form, are let through.
bool zoneAllowed(QDataStream &s)
{
    if (s.version() < QDataStream::Qt_5_2 || !s.device())
        return true;
    constexpr int MaxIdUnits = 128;
    const QByteArray head = s.device()->peek(13 + 4 + 2 * MaxIdUnits);
    if (head.size() < 13 + 4 || head.at(12) != char(Qt::TimeZone))
        return true;  // another spec, or too short: the reader fails on it
    const quint32 bytes = qFromBigEndian<quint32>(head.constData() + 13);
    if (bytes == 0xffffffffu || bytes == 0)
        return true;  // no id: the system's own zone
    if (bytes % 2 || bytes > quint32(2 * MaxIdUnits) || head.size() < 17 + int(bytes))
        return false;
    QString id(int(bytes / 2), Qt::Uninitialized);
    for (int i = 0; i < id.size(); ++i)
        id[i] = QChar(qFromBigEndian<quint16>(head.constData() + 17 + 2 * i));
    return id == QLatin1String("OffsetFromUtc") || QTimeZone::isTimeZoneIdAvailable(id.toUtf8());
}

// A colour, from Qt 4.6 streams on: its spec (qint8), then alpha, the
// three components and a pad (quint16 each). Qt keeps any spec it reads;
// Qt 5.15 knows Invalid 0 to ExtendedRgb 5.
bool colorSpecAllowed(QDataStream &s)
{
    if (s.version() < QDataStream::Qt_4_6 || !s.device())
        return true;
    const QByteArray head = s.device()->peek(1);
    if (head.isEmpty())
        return true;  // the reader fails on it
    const qint8 spec = qint8(head.at(0));
    return spec >= 0 && spec <= 5;
}

bool checkVariantAt(QDataStream &s, int depth);

// A text or byte array states its length in bytes (0xffffffff: null). Qt
// allocates up to a megabyte or two before it finds the data shorter; a
// length the data cannot hold fails here instead.
bool lengthFits(QDataStream &s)
{
    QIODevice *device = s.device();
    if (!device)
        return false;
    const QByteArray head = device->peek(4);
    if (head.size() < 4)
        return true;  // the reader fails on it
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    return length == 0xffffffffu || quint64(length) + 4 <= quint64(device->bytesAvailable());
}

template <class T>
bool readSized(QDataStream &s, T &value)
{
    if (!lengthFits(s))
        return false;
    s >> value;
    return ok(s);
}

// A count of elements that follow; each element takes at least minSize
// bytes, so a count the remaining bytes cannot hold fails at once (the walk
// below would fail at the end of the data as well, only later).
bool readCount(QDataStream &s, quint32 &count, int minSize)
{
    s >> count;
    if (!ok(s))
        return false;
    QIODevice *device = s.device();
    return device && quint64(count) * quint64(minSize) <= quint64(device->bytesAvailable());
}

// From stream version 19 (Qt 5.13) a font ends in its list of families,
// whose reader reserves room for the count it reads. The fields before it
// are two texts and 31 bytes of numbers and flags. The walk needs to come
// back to the font's start, so a device that cannot seek refuses such fonts.
bool fontFamiliesAllowed(QDataStream &s)
{
    if (s.version() < QDataStream::Qt_5_13)
        return true;
    QIODevice *device = s.device();
    if (!device || device->isSequential())
        return false;
    const qint64 start = device->pos();
    QString family;
    QString style;
    QStringList families;
    const bool fits = readSized(s, family) && readSized(s, style) && s.skipRawData(31) == 31
                      && readStringList(s, families);
    device->seek(start);
    s.resetStatus();
    return fits;
}

bool checkValueAt(QDataStream &s, int type, int depth)
{
    if (depth > MaxDepth)
        return false;
    switch (type) {
    case QMetaType::QVariant:
        return checkVariantAt(s, depth + 1);
    case QMetaType::QVariantList: {
        quint32 count = 0;
        if (!readCount(s, count, 4))
            return false;
        for (quint32 i = 0; i < count; ++i)
            if (!checkVariantAt(s, depth + 1))
                return false;
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        quint32 count = 0;
        if (!readCount(s, count, 8))
            return false;
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            if (!readSized(s, key) || !checkVariantAt(s, depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::QStringList: {
        QStringList list;
        return readStringList(s, list);
    }
    case QMetaType::QByteArrayList: {
        quint32 count = 0;
        if (!readCount(s, count, 4))
            return false;
        for (quint32 i = 0; i < count; ++i) {
            QByteArray element;
            if (!readSized(s, element))
                return false;
        }
        return true;
    }
    case QMetaType::QString: {
        QString text;
        return readSized(s, text);
    }
    case QMetaType::QByteArray: {
        QByteArray bytes;
        return readSized(s, bytes);
    }
    default:
        break;
    }
    if (isRefused(type) || (needsGuiThread(type) && !onGuiThread()))
        return false;
    if (isImage(type) && !imageSizeAllowed(s))
        return false;
    if (type == QMetaType::QDateTime && !zoneAllowed(s))
        return false;
    if (type == QMetaType::QColor && !colorSpecAllowed(s))
        return false;
    if (type == QMetaType::QFont && !fontFamiliesAllowed(s))
        return false;
    // A type without inner counts: Qt's own reader, into a throw-away value.
    if (!QMetaType::isRegistered(type))
        return false;
    QVariant value(type, nullptr);
    if (!value.isValid() || !QMetaType::load(s, type, value.data()) || !ok(s))
        return false;
    // Qt reads a zone it cannot make as an invalid one, and crashes when it
    // writes that date-time again.
    if (type == QMetaType::QDateTime) {
        const QDateTime time = value.toDateTime();
        if (time.timeSpec() == Qt::TimeZone && !time.timeZone().isValid())
            return false;
    }
    return true;
}

bool checkVariantAt(QDataStream &s, int depth)
{
    if (depth > MaxDepth || s.version() < QDataStream::Qt_4_0)
        return false;
    quint32 id = 0;
    s >> id;
    if (!ok(s))
        return false;
    int type = int(currentTypeId(id, s.version()));
    if (s.version() >= QDataStream::Qt_4_2) {
        qint8 isNull = 0;
        s >> isNull;
    }
    if (type == QMetaType::User) {
        QByteArray name;
        if (!readSized(s, name))
            return false;
        type = QMetaType::type(name.constData());
        if (type == QMetaType::UnknownType)
            return false;  // Qt marks the stream damaged
    }
    if (!ok(s))
        return false;
    if (type == QMetaType::UnknownType) {
        // An invalid variant, followed by an empty text in streams before
        // Qt 5.
        if (s.version() < QDataStream::Qt_5_0) {
            QString unused;
            s >> unused;
        }
        return ok(s);
    }
    // Qt makes a variant of any id and then reads it through the table of
    // registered types without a bound: an unknown id crashes the reader.
    if (!QMetaType::isRegistered(type))
        return false;
    return checkValueAt(s, type, depth);
}

}  // namespace

bool checkVariant(QDataStream &stream)
{
    return checkVariantAt(stream, 0);
}

bool checkValue(QDataStream &stream, int type)
{
    return checkValueAt(stream, type, 0);
}

bool readStringList(QDataStream &stream, QStringList &list)
{
    list.clear();
    quint32 count = 0;
    if (!readCount(stream, count, 4)) {
        if (ok(stream))
            stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        QString text;
        if (!lengthFits(stream) && ok(stream))
            stream.setStatus(QDataStream::ReadCorruptData);
        if (ok(stream))
            stream >> text;
        if (!ok(stream)) {
            list.clear();
            return false;
        }
        list.append(text);
    }
    return true;
}

}  // namespace NBDataStreamCheck
