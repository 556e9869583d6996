/*
 * Carries a QVariant through the platform's binary stream and back. The writer saves the value
 * into a byte block of its own first, so a failed save can be discarded before the stream sees it.
 * The reader takes every field off the stream before judging any, so a value it has to drop still
 * leaves the stream at the next item.
 */
#include "nbvariant.h"

#include "nbdatastreamcheck.h"

#include <QDataStream>
#include <QDebug>

#include <new>

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QVariant &v)
{
    QByteArray content;
    quint32 type = 0;
    if (v.isValid()) {
        QDataStream ds(&content, QIODevice::WriteOnly);
        ds.setVersion(NBVariant::ContentStreamVersion);
        if (QMetaType::save(ds, v.userType(), v.constData())) {
            // Ids from QMetaType::User up are handed out at registration and can differ between
            // programs, so such a type travels by name.
            type = v.userType() >= QMetaType::User ? NBVariant::CustomType : quint32(v.userType());
        } else {
            qWarning() << "[NBVariant::write] Error: no stream form for type" << v.typeName()
                       << "- written as an invalid value";
            // Drops whatever save() put out before it failed; type is still 0, so the record reads
            // back as invalid.
            content.clear();
        }
    }
    s << content << type;
    if (type == NBVariant::CustomType)
        s << QString::fromLatin1(v.typeName());
    return s;
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QVariant &v)
{
    // Cleared first, so each early return leaves an invalid variant instead of the caller's old
    // value.
    v = QVariant();
    QByteArray content;
    quint32 type = 0;
    QString name;
    s >> content >> type;
    if (type == NBVariant::CustomType)
        s >> name;
    if (s.hasError() || type == 0)
        return s;
    int id = 0;
    if (type == NBVariant::CustomType) {
        id = QMetaType::type(name.toLatin1());
        if (id == QMetaType::UnknownType) {
            qWarning() << "[NBVariant::read] Warning: unknown type" << name;
            return s;
        }
    } else {
        id = int(type);
        if (!QMetaType::isRegistered(id)) {
            qWarning() << "[NBVariant::read] Warning: unknown type id" << type;
            return s;
        }
    }
    // Walked first: Qt's readers trust the counts and nesting they read,
    // and some types cannot even be made outside a GUI program.
    QDataStream probe(content);
    probe.setVersion(NBVariant::ContentStreamVersion);
    bool loaded = NBDataStreamCheck::checkValue(probe, id);
    QVariant read;
    if (loaded) {
        read = QVariant(id, nullptr);
        // Starts again at the first byte, as probe was used for the walk.
        QDataStream ds(content);
        ds.setVersion(NBVariant::ContentStreamVersion);
        try {
            loaded = read.isValid() && QMetaType::load(ds, id, read.data()) && ds.status() == QDataStream::Ok;
        } catch (const std::bad_alloc &) {
            loaded = false;  // a container of a type the walk does not know
        }
    }
    if (!loaded) {
        qWarning() << "[NBVariant::read] Warning: value of type" << QMetaType::typeName(id)
                   << "cannot be read";
        return s;
    }
    v = read;
    return s;
}
