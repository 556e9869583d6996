/*
 * Implements an ordered property list on a plain vector, with its merge, its line parser and its
 * data stream form. Lookups by name go through indexOf, a linear search that returns the first
 * match, and the edits by name build on it, so they agree on which of two equal names they mean.
 * In the stream each property is a byte array of its own holding numbered chunks, and a storage is
 * a count followed by such records.
 */
#include "propertystorage.h"

#include "chunkstream.h"
#include "keltypes.h"

#include <QDebug>
#include <QStringList>

PropertyStorage::PropertyStorage(const QList<Property> &properties)
    : m_properties(properties.toVector())
{}

PropertyStorage::PropertyStorage(const QVariantMap &values)
{
    // Appends without a lookup: the map's keys already keep the names apart.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_properties.append(Property(it.key(), it.value()));
}

void PropertyStorage::addProperty(const Property &property)
{
    const int i = indexOf(property.name);
    if (i >= 0)
        m_properties[i] = property;
    else
        m_properties.append(property);
}

void PropertyStorage::addProperty(const QString &name, const QVariant &value, const QString &comment,
                                  int flags)
{
    addProperty(Property(name, value, comment, flags));
}

int PropertyStorage::indexOf(const QString &name) const
{
    for (int i = 0; i < m_properties.size(); ++i)
        if (m_properties.at(i).name == name)
            return i;
    return -1;
}

PropertyStorage::Property PropertyStorage::propertyByName(const QString &name) const
{
    const int i = indexOf(name);
    return i >= 0 ? m_properties.at(i) : Property();
}

QVariant PropertyStorage::propertyValueByName(const QString &name) const
{
    const int i = indexOf(name);
    return i >= 0 ? m_properties.at(i).value : QVariant();
}

bool PropertyStorage::setPropertyValue(const QString &name, const QVariant &value)
{
    const int i = indexOf(name);
    if (i < 0)
        return false;
    m_properties[i].value = value;
    return true;
}

bool PropertyStorage::removeProperty(const QString &name)
{
    const int i = indexOf(name);
    if (i < 0)
        return false;
    m_properties.remove(i);
    return true;
}

void PropertyStorage::removePropertiesByFlag(int flags)
{
    // Runs from the end, so that a removal shifts only entries already looked at. One shared bit
    // is enough: flags 9 (8 + 1) also removes a property whose flags are just 1.
    for (int i = m_properties.size() - 1; i >= 0; --i)
        if (m_properties.at(i).flags & flags)
            m_properties.remove(i);
}

void PropertyStorage::updateProperties(const PropertyStorage &source, int mode)
{
    // Built beside the current list, because the old values are looked up until the last step.
    // Example: own a = 5, b = "x" merged with source b = 0, a = 1 gives b = 0, a = 5: a keeps its
    // value, while b changed its type and takes the source's.
    QVector<Property> result;
    result.reserve(source.size() + (mode == KeepExtra ? size() : 0));
    for (const Property &fresh : source) {
        Property p = fresh;
        const int i = indexOf(fresh.name);
        if (i >= 0) {
            const QVariant &old = m_properties.at(i).value;
            if (old.userType() == fresh.value.userType()) {
                if (old.userType() == qMetaTypeId<KEL::Enum>()) {
                    // An enum value carries its list of entries too, so copying the old value
                    // whole would bring back the old entries; only the selection is taken over.
                    KEL::Enum e = fresh.value.value<KEL::Enum>();
                    e.selectName(old.value<KEL::Enum>().selectedName());
                    p.value = QVariant::fromValue(e);
                } else {
                    p.value = old;
                }
            }
        }
        result.append(p);
    }
    if (mode == KeepExtra) {
        // Compared by name alone: an own property whose type differs from the source's one of that
        // name is not an extra and is dropped.
        for (const Property &own : qAsConst(m_properties))
            if (!source.isPropertyExists(own.name))
                result.append(own);
    }
    m_properties = result;
}

QVariantMap PropertyStorage::toVariantMap() const
{
    QVariantMap map;
    // QVariantMap::insert overwrites, so without this check the last of two equal names would win
    // instead of the first.
    for (const Property &p : m_properties)
        if (!map.contains(p.name))
            map.insert(p.name, p.value);
    return map;
}

PropertyStorage::Property PropertyStorage::parsePropertyLine(const QString &line)
{
    const QString text = line.trimmed();
    if (text.isEmpty())
        return Property();
    // The last bracket counts, so a name may contain brackets itself: "Speed (max)(n)" gives the
    // name "Speed (max)" and the integer 0. A line that starts with its only bracket, such as
    // "(n)", has no name before it and becomes a text property called "(n)".
    const int open = text.lastIndexOf(QLatin1Char('('));
    if (open <= 0 || !text.endsWith(QLatin1Char(')')))
        return Property(text, QString());
    const QString name = text.left(open).trimmed();
    // For "gain(f)" open is 4 and the size 7, so one character from position 5 is taken: "f". Case
    // does not matter, and an unknown or empty type falls through to text.
    const QString type = text.mid(open + 1, text.size() - open - 2).trimmed().toLower();
    QVariant value;
    if (type == QLatin1String("n") || type == QLatin1String("i"))
        value = 0;
    else if (type == QLatin1String("f") || type == QLatin1String("d"))
        value = 0.0;
    else if (type == QLatin1String("b"))
        value = false;
    else if (type == QLatin1String("l"))
        value = QStringList();
    else
        value = QString();
    return Property(name, value);
}

namespace {
// These numbers are stored in the stream: a new field needs a new number, and changing an existing
// one makes stored data unreadable.
enum PropertyChunk : quint32 { ChunkName = 1, ChunkComment = 2, ChunkValue = 3, ChunkFlags = 4 };
}

QDataStream &operator<<(QDataStream &out, const PropertyStorage::Property &property)
{
    ChunkStream cs;
    cs.add(ChunkName, property.name)
        .add(ChunkComment, property.comment)
        .add(ChunkValue, property.value)
        .add(ChunkFlags, qint32(property.flags));
    return out << cs.data();
}

QDataStream &operator>>(QDataStream &in, PropertyStorage::Property &property)
{
    // Reset first, so a field whose chunk is absent from the record has its default and not what
    // the caller's object held before.
    property = PropertyStorage::Property();
    QByteArray bytes;
    in >> bytes;
    if (in.status() != QDataStream::Ok)
        return in;
    ChunkStream cs;
    if (!cs.setSource(bytes)) {
        qWarning() << "[PropertyStorage::operator>>] Error: damaged property record";
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    while (cs.read()) {
        switch (cs.id()) {
        case ChunkName:
            cs.get(property.name);
            break;
        case ChunkComment:
            cs.get(property.comment);
            break;
        case ChunkValue:
            // Not an error of the stream: the whole record has already been taken from it, so the
            // next property can still be read.
            if (!cs.get(property.value)) {
                qWarning() << "[PropertyStorage::operator>>] Warning: value of" << property.name
                           << "cannot be read";
                property.value = QVariant();
            }
            break;
        case ChunkFlags: {
            qint32 flags = 0;
            if (cs.get(flags))
                property.flags = flags;
            break;
        }
        default:
            break;  // written by a newer program
        }
    }
    return in;
}

namespace {
// No reservation from the count: a forged count simply ends at the data's end.
bool readProperties(QDataStream &in, quint32 count, QList<PropertyStorage::Property> &list)
{
    for (quint32 i = 0; i < count; ++i) {
        PropertyStorage::Property p;
        in >> p;
        // Checked after each property, which is what ends the loop early when the count promises
        // more than the data holds; the partial list is discarded.
        if (in.status() != QDataStream::Ok) {
            list.clear();
            return false;
        }
        list.append(p);
    }
    return true;
}
}  // namespace

QDataStream &operator<<(QDataStream &out, const PropertyStorage &storage)
{
    out << qint32(storage.count());
    for (const PropertyStorage::Property &p : storage)
        out << p;
    return out;
}

QDataStream &operator>>(QDataStream &in, PropertyStorage &storage)
{
    storage.clear();
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return in;
    if (count < 0) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    // Read into a list of its own and taken over only when complete, so after a failure the
    // storage is empty, never half filled.
    QList<PropertyStorage::Property> read;
    if (readProperties(in, quint32(count), read))
        storage = PropertyStorage(read);
    return in;
}

QDataStream &operator>>(QDataStream &in, QList<PropertyStorage::Property> &list)
{
    list.clear();
    quint32 count = 0;
    in >> count;
    if (in.status() == QDataStream::Ok)
        readProperties(in, count, list);
    return in;
}
