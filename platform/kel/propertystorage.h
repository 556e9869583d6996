#pragma once
// Ordered list of named, typed properties with a comment and flag bits, as
// carried by blocks, pins, buses, device types, projects and plug-ins.
// Implicitly shared: copies are cheap until one of them changes.
//
// Names are mostly unique: addProperty replaces the property of the name.
// A list may still hold two of one name side by side (a merge keeps a
// user's retyped or internal property beside the provider's one); the
// list constructor, appendProperty and the data stream keep both, and the
// lookups, setPropertyValue and removeProperty act on the first.
//
// Flag bits the toolkit itself knows nothing about; callers use Fixed 1,
// Hidden 2, Internal 4, Label 9, InstallFileWatcher 16 and the merge mark
// 0x1000.

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>
#include <kel/kel_export.h>

class KEL_EXPORT PropertyStorage
{
public:
    struct Property
    {
        Property() = default;
        Property(const QString &name, const QVariant &value, const QString &comment = QString(),
                 int flags = 0)
            : name(name)
            , comment(comment)
            , value(value)
            , flags(flags)
        {}
        QString name;
        QString comment;
        QVariant value;
        int flags = 0;

        bool isValid() const { return !name.isEmpty(); }
        bool operator==(const Property &o) const
        {
            return name == o.name && comment == o.comment && value == o.value && flags == o.flags;
        }
        bool operator!=(const Property &o) const { return !(*this == o); }
    };

    using iterator = QVector<Property>::iterator;
    using const_iterator = QVector<Property>::const_iterator;

    PropertyStorage() = default;
    // The properties as given, in order, two of one name included.
    PropertyStorage(const QList<Property> &properties);
    // One property per entry, in the map's key order, empty comment, flags 0.
    explicit PropertyStorage(const QVariantMap &values);

    int count() const { return m_properties.size(); }
    int size() const { return m_properties.size(); }
    bool isEmpty() const { return m_properties.isEmpty(); }
    void clear() { m_properties.clear(); }
    const Property &at(int i) const { return m_properties.at(i); }
    Property &operator[](int i) { return m_properties[i]; }
    const Property &operator[](int i) const { return m_properties.at(i); }
    iterator begin() { return m_properties.begin(); }
    iterator end() { return m_properties.end(); }
    const_iterator begin() const { return m_properties.begin(); }
    const_iterator end() const { return m_properties.end(); }
    const_iterator cbegin() const { return m_properties.cbegin(); }
    const_iterator cend() const { return m_properties.cend(); }

    // Appends the property, or replaces the one of the same name in place.
    void addProperty(const Property &property);
    void addProperty(const QString &name, const QVariant &value, const QString &comment = QString(),
                     int flags = 0);
    // Appends the property, also when one of the name is there already.
    void appendProperty(const Property &property) { m_properties.append(property); }
    bool isPropertyExists(const QString &name) const { return indexOf(name) >= 0; }
    int indexOf(const QString &name) const;
    // An empty (invalid) property when absent.
    Property propertyByName(const QString &name) const;
    // An invalid QVariant when absent.
    QVariant propertyValueByName(const QString &name) const;
    // Sets the value of an existing property; false (nothing added) when absent.
    bool setPropertyValue(const QString &name, const QVariant &value);
    bool removeProperty(const QString &name);
    // Removes every property that has any of the given flag bits.
    void removePropertiesByFlag(int flags);

    enum UpdateMode {
        KeepExtra = 0,  // properties that source lacks stay, after source's
        DropExtra = 1,  // the result holds exactly source's properties
    };
    // Gives this storage the shape of source: source's properties in source's
    // order with source's comments and flags; where this storage holds a
    // property of the same name and the same value type, its value is kept
    // (for KEL::Enum: source's entries with the kept selected name). See
    // UpdateMode for the properties that source does not hold.
    void updateProperties(const PropertyStorage &source, int mode = KeepExtra);

    // Name to value; of two properties of one name, the first (as for the
    // lookups).
    QVariantMap toVariantMap() const;
    QList<Property> toList() const { return m_properties.toList(); }
    operator QList<Property>() const { return toList(); }

    // Parses "name(t)", t one type letter: s text, n/i integer, f/d real,
    // b boolean, l string list; "name" alone is a text property. Value is
    // the type's empty value, comment empty, flags 0. Returns an invalid
    // property (empty name) for a blank line.
    static Property parsePropertyLine(const QString &line);

    // True when both storages share one list (no copy taken since).
    bool isSharedWith(const PropertyStorage &other) const
    {
        return m_properties.isSharedWith(other.m_properties);
    }

    bool operator==(const PropertyStorage &o) const { return m_properties == o.m_properties; }
    bool operator!=(const PropertyStorage &o) const { return !(*this == o); }

private:
    QVector<Property> m_properties;
};

Q_DECLARE_TYPEINFO(PropertyStorage::Property, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(PropertyStorage::Property)
Q_DECLARE_METATYPE(PropertyStorage)

// Qt data stream form (object-model files use stream version 12):
// a property is one QByteArray holding a version-2 ChunkStream with the
// chunks 1 name, 2 comment, 3 value (QVariant), 4 flags (qint32); a storage
// is a 32-bit count followed by its properties in order, which is also the
// form of QList<Property>.
// Reading: unknown chunk ids are skipped, a repeated id's last value counts,
// a value that cannot be decoded (an unregistered user type) leaves that
// property's value invalid; a damaged record sets ReadCorruptData and the
// storage read so far is dropped.
KEL_EXPORT QDataStream &operator<<(QDataStream &out, const PropertyStorage::Property &property);
KEL_EXPORT QDataStream &operator>>(QDataStream &in, PropertyStorage::Property &property);
KEL_EXPORT QDataStream &operator<<(QDataStream &out, const PropertyStorage &storage);
KEL_EXPORT QDataStream &operator>>(QDataStream &in, PropertyStorage &storage);
// Preferred over Qt's container template, which reserves room for the count
// it reads before reading any element.
KEL_EXPORT QDataStream &operator>>(QDataStream &in, QList<PropertyStorage::Property> &list);
