/*
 * Implements the name-indexed enumeration and lets it and the two path types pass through QVariant
 * and QDataStream. registerTypes() makes the types known to Qt's meta-type system, and the stream
 * operators define the stored layout. The readers fill local values first and assign their target
 * once, with a default value if the stream reports an error, so a caller does not see a half-read
 * result.
 */
#include "keltypes.h"

#include <neb/nbdatastreamcheck.h>

namespace KEL {

Enum::Enum(const QStringList &names, int selected)
    : m_names(names)
{
    // An out-of-range selected is refused by selectValue(), which leaves m_selected at -1.
    selectValue(selected);
}

int Enum::append(const QString &name)
{
    m_names.append(name);
    return m_names.size() - 1;
}

QString Enum::name(int value) const
{
    return (value >= 0 && value < m_names.size()) ? m_names.at(value) : QString();
}

int Enum::value(const QString &name) const
{
    // Gives the first match, so the later entries of a repeated name can be reached by value only.
    return m_names.indexOf(name);
}

bool Enum::selectName(const QString &name)
{
    const int v = value(name);
    if (v < 0)
        return false;
    m_selected = v;
    return true;
}

bool Enum::selectValue(int value)
{
    if (value < 0 || value >= m_names.size())
        return false;
    m_selected = value;
    return true;
}

void registerTypes()
{
    // The static's initializer runs once, and later calls skip it. QVariant writes the names given
    // here into its streams, so changing one makes values stored under it unreadable.
    static const bool done = [] {
        qRegisterMetaType<Enum>("KEL::Enum");
        qRegisterMetaType<File>("KEL::File");
        qRegisterMetaType<Dir>("KEL::Dir");
        qRegisterMetaTypeStreamOperators<Enum>("KEL::Enum");
        qRegisterMetaTypeStreamOperators<File>("KEL::File");
        qRegisterMetaTypeStreamOperators<Dir>("KEL::Dir");
        QMetaType::registerEqualsComparator<Enum>();
        QMetaType::registerEqualsComparator<File>();
        QMetaType::registerEqualsComparator<Dir>();
        QMetaType::registerConverter<Enum, QString>(&Enum::selectedName);
        return true;
    }();
    Q_UNUSED(done)
}

namespace {
// Registered when the library loads, so stored values already read back
// before any program code has run.
const bool typesRegistered = (registerTypes(), true);
}  // namespace

}  // namespace KEL

QDataStream &operator<<(QDataStream &out, const KEL::Enum &value)
{
    return out << value.names() << qint32(value.selectedValue());
}

QDataStream &operator>>(QDataStream &in, KEL::Enum &value)
{
    QStringList names;
    qint32 selected = -1;
    // Not Qt's list reader: it reserves room for a count read from the data.
    NBDataStreamCheck::readStringList(in, names);
    in >> selected;
    // The constructor checks the index as well: a 7 read with three names gives those names and no
    // selection.
    value = in.status() == QDataStream::Ok ? KEL::Enum(names, selected) : KEL::Enum();
    return in;
}

QDataStream &operator<<(QDataStream &out, const KEL::File &value)
{
    // Order and types must match the reader below, since the stream carries no field names.
    return out << value.path << value.filter << value.relative << value.save;
}

QDataStream &operator>>(QDataStream &in, KEL::File &value)
{
    KEL::File read;
    in >> read.path >> read.filter >> read.relative >> read.save;
    value = in.status() == QDataStream::Ok ? read : KEL::File();
    return in;
}

QDataStream &operator<<(QDataStream &out, const KEL::Dir &value)
{
    return out << value.path << value.relative;
}

QDataStream &operator>>(QDataStream &in, KEL::Dir &value)
{
    KEL::Dir read;
    in >> read.path >> read.relative;
    value = in.status() == QDataStream::Ok ? read : KEL::Dir();
    return in;
}
