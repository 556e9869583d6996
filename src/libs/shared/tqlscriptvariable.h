#pragma once
// A project variable with the time its history is kept, and the variables
// file (".var") that lists a project's variables.
//
// File form: a signed 32-bit version word (1), a 32-bit count, then one
// QByteArray per variable holding a ChunkStream of version 2: chunk 1 name,
// 2 storeText, 3 description, 4 storeMs (64-bit), 5 displayName. All numbers
// big-endian, as Qt data streams write them.

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QPair>
#include <QString>
#include <shared/tql_shared_export.h>

namespace TQL {

class TQL_SHARED_EXPORT ScriptVariable
{
public:
    qint32 id = -1;  // given by the variables database; not stored in the file
    QString name;
    QString storeText;  // "inf", or a count and a unit letter: "2 d", "6 M"
    QString description;
    QString displayName;
    quint64 storeMs = 0;  // keep time in ms from storeText; 0 keeps for ever

    // Recomputes storeMs from storeText. Units: s, m, h, d, M (30 days),
    // y (360 days); any other letter counts milliseconds. Text that is not
    // "inf" and not exactly a count and a unit gives 1 ms.
    void parseStore();

    bool operator==(const ScriptVariable &o) const;
    bool operator!=(const ScriptVariable &o) const { return !(*this == o); }

    // The variables of a file whose version word equals version; an empty
    // list when the file cannot be read, has another version or is damaged.
    // storeMs is recomputed from storeText, the stored number is not trusted.
    static QList<ScriptVariable> loadFromFile(const QString &path, qint32 version = 1);
    // Writes the file atomically; false (and the old file kept) on failure.
    static bool saveToFile(const QString &path, const QList<ScriptVariable> &variables, qint32 version = 1);

    // The older text form, read by the project designer only (never
    // written): configuration text whose first byte is a line break; every
    // leaf entry is a variable named by its key, its value the description
    // followed by the keep text in braces ("Boiler{2 d}"). Variables in text
    // order, display names empty; an empty list for text of the other form.
    static bool isTextForm(const QByteArray &bytes);
    static QList<ScriptVariable> loadFromText(const QByteArray &bytes);
    // Splits a value of the text form into description and keep text: the
    // text after the first "{" up to the last "}" behind it ("inf" when
    // there are no braces or nothing between them).
    static QPair<QString, QString> splitVar(const QString &value);
};

}  // namespace TQL

// One variable record inside an enclosing stream (one QByteArray). Reading
// starts from a default variable (id -1) and does not recompute storeMs.
TQL_SHARED_EXPORT QDataStream &operator<<(QDataStream &out, const TQL::ScriptVariable &v);
TQL_SHARED_EXPORT QDataStream &operator>>(QDataStream &in, TQL::ScriptVariable &v);
