#pragma once
// Checks a value in Qt's data stream form before Qt's own reader sees it.
//
// Qt's readers trust the bytes: a list reader reserves room for the count it
// reads before it reads any element (a forged count asks for gigabytes), a
// variant may hold a variant list that holds a variant list ... until the
// stack runs out, and some types take whole sub-formats with counts of
// their own (icons, brushes, key sequences, text formats). Variants come
// from files and peers (property storages, object records, platform
// variants), so everything that reads one from outside walks it here first:
// the walk reads the value the way Qt's reader does, but reads each list
// element by element instead of reserving, so it ends at the data's end;
// nested variants may go MaxDepth levels deep; a text or byte array must
// fit in the data before Qt allocates for it. Once the walk succeeded,
// every count in the bytes is backed by data and Qt's reader is safe.
//
// Refused (the value reads as damaged):
// - type ids that no registered type has: Qt makes a variant of any id and
//   then looks the id up in its table of types without a bound;
// - types whose readers reserve from counts of their own or take complex
//   sub-formats, and that no record of this suite carries: QEasingCurve,
//   QBrush, QPalette, QIcon, QPolygon, QPolygonF, QRegion, QCursor,
//   QKeySequence, QPen, QTextFormat, QColorSpace;
// - QFont, QPixmap and QBitmap outside the thread of a QGuiApplication: Qt
//   aborts the program or reaches for a platform it does not have;
// - images (QImage, QPixmap, QBitmap) whose PNG header states more than
//   MaxImagePixels pixels, which Qt would allocate before decoding;
// - date-times in a time zone that the system does not list (Qt opens the
//   zone file of whatever id it reads, and crashes writing a date-time in
//   a zone it could not make);
// - colours of a kind (spec) that Qt does not know: Qt stores whatever it
//   reads, and a colour of no kind is undefined behaviour wherever it is
//   used.
//
// Stream versions: Qt 4.0 and later (the suite writes 12 and 19); the type
// ids of streams before Qt 5.0 are mapped as QVariant does.

#include <QByteArray>
#include <QByteArrayList>
#include <QDataStream>
#include <QStringList>
#include <QVariant>
#include <neb/neb_export.h>

#include <type_traits>

class QColor;

namespace NBDataStreamCheck {

constexpr int MaxDepth = 64;
constexpr qint64 MaxImagePixels = 8192 * 8192;

// Walks one QVariant (type id, null flag, value) from the stream's position
// and leaves the stream after it. False for damaged or refused data.
NEB_EXPORT bool checkVariant(QDataStream &stream);
// Walks one value of the given Qt meta-type (a type id as QMetaType gives it).
NEB_EXPORT bool checkValue(QDataStream &stream, int type);

// True when bytes hold a T that Qt's reader may read at that stream
// version. Only the types that can carry variants, lists or lengths, and
// colours, are walked; every other T passes.
template <class T>
bool fits(const QByteArray &bytes, int version)
{
    if constexpr (std::is_same_v<T, QColor>) {
        QDataStream stream(bytes);
        stream.setVersion(version);
        return checkValue(stream, QMetaType::QColor);
    } else if constexpr (
        std::is_same_v<
            T,
            QVariant> || std::is_same_v<T, QVariantList> || std::is_same_v<T, QVariantMap> || std::is_same_v<T, QVariantHash> || std::is_same_v<T, QStringList> || std::is_same_v<T, QByteArrayList> || std::is_same_v<T, QString> || std::is_same_v<T, QByteArray>) {
        QDataStream stream(bytes);
        stream.setVersion(version);
        return checkValue(stream, qMetaTypeId<T>());
    } else {
        Q_UNUSED(bytes);
        Q_UNUSED(version);
        return true;
    }
}

// Reads a QStringList in Qt's form (count, then the texts) without
// reserving room from the count; the list is empty when the stream fails.
NEB_EXPORT bool readStringList(QDataStream &stream, QStringList &list);

}  // namespace NBDataStreamCheck
