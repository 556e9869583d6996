#pragma once
// The access keys this panel was admitted with, one per server, kept in the
// client's settings (organisation "TQL", application "Panor").
//
// Index: the SHA-1 digest of the server's name (the project name it
// announces), a line feed and the address the operator chose ("host:port",
// with "@cloud name" behind a relay). Tying the key to the address means
// another host that announces the same name is not handed the key.
//
// At rest the map (Qt data stream, version 19: count, then index and key per
// entry) is encrypted with a key derived from the installation's secret and
// stored as "keys_protected". Earlier clients kept the same map in clear
// under "keys", indexed by the name alone; such a value is read once,
// rewritten in the protected form and removed. A name-only entry is still
// used, but only for the address the panel last loaded a form from
// ("last_address"), and is replaced by an indexed entry once that server
// accepts it.

#include <QByteArray>
#include <QMap>
#include <QSettings>
#include <QString>

class KeyStore
{
public:
    using Map = QMap<QByteArray, QString>;

    static constexpr int StreamVersion = 19;

    KeyStore();

    // The SHA-1 digest (20 bytes) of the text's UTF-8 encoding.
    static QByteArray stringHash(const QString &text);
    static QByteArray index(const QString &serverName, const QString &address);

    // Reads the stored map (migrating a plain "keys" value at once).
    void load();
    // The key to present to the server of that name at that address; empty
    // when none is stored.
    QString key(const QString &serverName, const QString &address) const;
    // Stores the key a server accepted and writes the whole map.
    void setKey(const QString &serverName, const QString &address, const QString &key);

    const Map &entries() const { return m_keys; }

    static QByteArray toBytes(const Map &map);
    // The map in the bytes; empty for 3 bytes or fewer or damaged data.
    static Map fromBytes(const QByteArray &bytes);

private:
    bool save();

    QSettings m_settings;
    Map m_keys;
};
