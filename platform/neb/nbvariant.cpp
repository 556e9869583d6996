#include "nbvariant.h"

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
            type = v.userType() >= QMetaType::User ? NBVariant::CustomType : quint32(v.userType());
        } else {
            qWarning() << "[NBVariant::write] Error: no stream form for type" << v.typeName()
                       << "- written as an invalid value";
            content.clear();
        }
    }
    s << content << type;
    if (type == NBVariant::CustomType)
        s << QString::fromLatin1(v.typeName());
    return s;
}

namespace {
// Qt's container readers reserve room for the count they read before
// reading any element; refuse a top-level count the content cannot hold.
bool plausibleContent(int type, const QByteArray &content)
{
    switch (type) {
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
    case QMetaType::QByteArrayList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        if (content.size() < 4)
            return false;
        const uchar *p = reinterpret_cast<const uchar *>(content.constData());
        const quint64 count = (quint64(p[0]) << 24) | (quint64(p[1]) << 16) | (p[2] << 8) | p[3];
        return count * 4 <= quint64(content.size() - 4);
    }
    default:
        return true;
    }
}
}  // namespace

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QVariant &v)
{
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
    QVariant read(id, nullptr);
    QDataStream ds(content);
    ds.setVersion(NBVariant::ContentStreamVersion);
    bool loaded = false;
    try {
        loaded = read.isValid() && plausibleContent(id, content) && QMetaType::load(ds, id, read.data())
                 && ds.status() == QDataStream::Ok;
    } catch (const std::bad_alloc &) {
        loaded = false;  // a forged count deeper inside, see plausibleContent
    }
    if (!loaded) {
        qWarning() << "[NBVariant::read] Warning: value of type" << QMetaType::typeName(id)
                   << "cannot be read";
        return s;
    }
    v = read;
    return s;
}
