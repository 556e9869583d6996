#pragma once
// Platform string, characters and string lists: Qt types behind the platform
// names, plus the few operations the platform adds.

#include <QChar>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <neb/neb_export.h>

using NBChar = QChar;
using NBStringList = QStringList;

class NEB_EXPORT NBString : public QString
{
public:
    using QString::QString;
    NBString() = default;
    NBString(const QString &other)
        : QString(other)
    {}

    // The platform string is built from NUL-terminated UTF-8 when size is -1:
    // the text ends at the first NUL byte.
    static NBString fromUTF8(const char *utf8, int size = -1);
    static NBString fromUTF8(const QByteArray &utf8) { return fromUTF8(utf8.constData(), -1); }
    static NBString fromAscii(const char *ascii, int size = -1);
    QByteArray dataUTF8() const { return toUtf8(); }

    // The platform's 32-bit string hash: FNV-1a over the UTF-8 bytes. Plug-in
    // ids, stored plug-in properties, server list keys and the widget,
    // property and signal hashes of the form mirror (saved widget state
    // included) depend on these exact values, so it never changes.
    quint32 hash() const { return hash(*this); }
    static quint32 hash(const QString &text);

    // Fixed notation with that many decimals ("55.75583000").
    static NBString dtos(double value, int decimals = 6)
    {
        return NBString(QString::number(value, 'f', decimals));
    }

    // Human-readable byte count: "512 B", "1.5 KB", "3.25 MB", ... (1024 steps).
    static NBString readableSize(quint64 bytes);
};

Q_DECLARE_METATYPE(NBString)
