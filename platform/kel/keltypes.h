#pragma once
// Property value types of the toolkit: an enumeration with a selected entry,
// a file reference and a directory reference. They are Qt meta-types with
// stream operators (registered when the library loads), so they travel inside
// QVariant through every Qt data stream, and QVariant compares them by value.

#include <QDataStream>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <kel/kel_export.h>

namespace KEL {

// Entries appended by name take the values 0, 1, 2 ... in the order added;
// at most one is selected (selected value -1 when none is). Converted to
// text, an enumeration gives its selected name.
class KEL_EXPORT Enum
{
public:
    Enum() = default;
    explicit Enum(const QStringList &names, int selected = -1);

    // Appends an entry and returns its value.
    int append(const QString &name);
    const QStringList &names() const { return m_names; }
    int count() const { return m_names.size(); }
    QString name(int value) const;
    int value(const QString &name) const;  // -1 when absent

    // Both return false and leave the selection alone when the entry is absent.
    bool selectName(const QString &name);
    bool selectValue(int value);
    void clearSelection() { m_selected = -1; }
    int selectedValue() const { return m_selected; }
    QString selectedName() const { return name(m_selected); }

    bool operator==(const Enum &other) const
    {
        return m_selected == other.m_selected && m_names == other.m_names;
    }
    bool operator!=(const Enum &other) const { return !(*this == other); }

private:
    QStringList m_names;
    int m_selected = -1;
};

// A file chosen by the user: path first, the dialog's filter, whether the
// path is kept relative, and whether the dialog is a save dialog (else open).
struct KEL_EXPORT File
{
    File() = default;
    explicit File(const QString &path, const QString &filter = QString(), bool relative = false,
                  bool save = false)
        : path(path)
        , filter(filter)
        , relative(relative)
        , save(save)
    {}
    QString path;
    QString filter;
    bool relative = false;
    bool save = false;

    bool operator==(const File &o) const
    {
        return path == o.path && filter == o.filter && relative == o.relative && save == o.save;
    }
    bool operator!=(const File &o) const { return !(*this == o); }
};

struct KEL_EXPORT Dir
{
    Dir() = default;
    explicit Dir(const QString &path, bool relative = false)
        : path(path)
        , relative(relative)
    {}
    QString path;
    bool relative = false;

    bool operator==(const Dir &o) const { return path == o.path && relative == o.relative; }
    bool operator!=(const Dir &o) const { return !(*this == o); }
};

// Registers the three types, their stream operators, comparators and the
// Enum to text conversion. Runs when the library loads; safe to call again.
KEL_EXPORT void registerTypes();

}  // namespace KEL

Q_DECLARE_METATYPE(KEL::Enum)
Q_DECLARE_METATYPE(KEL::File)
Q_DECLARE_METATYPE(KEL::Dir)

// Stream forms: Enum = names (QStringList), selected value (qint32);
// File = path, filter, relative (bool), save (bool); Dir = path, relative.
QDataStream &operator<<(QDataStream &out, const KEL::Enum &value);
KEL_EXPORT QDataStream &operator>>(QDataStream &in, KEL::Enum &value);
KEL_EXPORT QDataStream &operator<<(QDataStream &out, const KEL::File &value);
KEL_EXPORT QDataStream &operator>>(QDataStream &in, KEL::File &value);
KEL_EXPORT QDataStream &operator<<(QDataStream &out, const KEL::Dir &value);
KEL_EXPORT QDataStream &operator>>(QDataStream &in, KEL::Dir &value);
