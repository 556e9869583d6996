/*
 * Holds the access keys in a map in memory and saves it as one encrypted value in the client
 * settings. load() must run before key() can find stored entries; setKey() changes the map and
 * saves it at once. Entries are filed under a hash of server name and address, while older ones
 * may be filed under the name alone, and key() and setKey() treat those as belonging to the last
 * used address.
 */
#include "keystore.h"

#include "localsecret.h"

#include <neb/nbcrypt.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>

namespace {

const QString kPlain = QStringLiteral("keys");
const QString kProtected = QStringLiteral("keys_protected");
const QString kLastAddress = QStringLiteral("last_address");

QByteArray storeKey()
{
    return LocalSecret::derive(QByteArrayLiteral("TQL_Panor access keys"));
}

}  // namespace

KeyStore::KeyStore()
    : m_settings(QStringLiteral("TQL"), QStringLiteral("Panor"))
{}

QByteArray KeyStore::stringHash(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
}

QByteArray KeyStore::index(const QString &serverName, const QString &address)
{
    // The line break keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
    // give the same index.
    return stringHash(serverName + QLatin1Char('\n') + address);
}

QByteArray KeyStore::toBytes(const Map &map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Writing and reading must use the same stream version, or stored maps may no longer be
    // readable.
    out.setVersion(StreamVersion);
    out << map;
    return bytes;
}

KeyStore::Map KeyStore::fromBytes(const QByteArray &bytes)
{
    Map map;
    // Even an empty map is written with a four-byte count, so anything shorter holds no map.
    if (bytes.size() <= 3)
        return map;
    QDataStream in(bytes);
    in.setVersion(StreamVersion);
    in >> map;
    if (in.status() != QDataStream::Ok) {
        qWarning("[KeyStore::fromBytes] Warning: damaged key store; starting empty");
        map.clear();
    }
    return map;
}

void KeyStore::load()
{
    m_keys.clear();
    const QByteArray box = m_settings.value(kProtected).toByteArray();
    if (!box.isEmpty()) {
        bool ok = false;
        const QByteArray k = storeKey();
        const QByteArray bytes = k.isEmpty() ? QByteArray() : NBCrypt::decrypt(box, k, &ok);
        if (ok)
            m_keys = fromBytes(bytes);
        else
            qWarning("[KeyStore::load] Warning: the stored keys do not decrypt; starting empty");
    }
    if (!m_settings.contains(kPlain))
        return;
    // An earlier client's clear map: take its entries and never leave it on disk.
    const Map plain = fromBytes(m_settings.value(kPlain).toByteArray());
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
        // An entry from the protected store wins over a clear one with the same index.
        if (!m_keys.contains(it.key()))
            m_keys.insert(it.key(), it.value());
    }
    if (save())
        qDebug("[KeyStore::load] moved the stored keys to the protected form");
}

QString KeyStore::key(const QString &serverName, const QString &address) const
{
    const auto found = m_keys.constFind(index(serverName, address));
    if (found != m_keys.cend())
        return found.value();
    const QString last = m_settings.value(kLastAddress).toString();
    // A name-only entry does not say which address it was for, so it is offered for the last
    // address alone; elsewhere the caller gets an empty string.
    if (!last.isEmpty() && last == address)
        return m_keys.value(stringHash(serverName));
    return QString();
}

void KeyStore::setKey(const QString &serverName, const QString &address, const QString &key)
{
    m_keys.insert(index(serverName, address), key);
    // A name-only entry that is still in use belongs to this address only.
    if (m_settings.value(kLastAddress).toString() == address)
        m_keys.remove(stringHash(serverName));
    save();
}

bool KeyStore::save()
{
    const QByteArray k = storeKey();
    if (k.isEmpty()) {
        qWarning("[KeyStore::save] Error: no key for the key store; keys are kept for this run only");
        // Returns before touching the settings, so both stored values stay as they were.
        return false;
    }
    m_settings.setValue(kProtected, NBCrypt::crypt(toBytes(m_keys), k));
    m_settings.remove(kPlain);
    // Writes the changes out now, so that status() reports on this save.
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError) {
        qWarning("[KeyStore::save] Error: can`t write the client settings");
        return false;
    }
    return true;
}
