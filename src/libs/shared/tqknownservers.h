#pragma once
// The identities of the servers this user's clients (the panel, the
// project designer, the commissioning tools) have been admitted by: trust
// on first use, per server name and address, so that a secret (a stored
// access key, the administrator password's hash) goes only to the server
// that proved that identity before (TQIdentity).
//
// Kept in the settings "TQL"/"KnownServers" (on Linux the plain text file
// ~/.config/TQL/KnownServers.conf), group "servers", one line per server:
//     <SHA-1 hex of name, line feed, address>=<name>, <address>, <identity key hex>
// An identity key is no secret; the file only has to stay as it is. An
// operator whose server was replaced on purpose (a new machine, a lost
// data folder) removes its line, or runs a client with its forget option,
// and the next admission remembers the new identity.
//
// Threads: one object per thread; the settings file is shared through
// QSettings' own locking.

#include <shared/tql_shared_export.h>

#include <QByteArray>
#include <QSettings>
#include <QString>

class TQL_SHARED_EXPORT TQKnownServers
{
public:
    enum class Verdict {
        Known,     // the identity this client knows for the server
        New,       // proven, and nothing is known for the server yet
        Changed,   // proven, but another identity is known for it
        Unproven,  // the server proved no identity
    };

    TQKnownServers();

    // The identity key known for the server; empty when none.
    QByteArray identity(const QString &name, const QString &address) const;
    // The verdict on a proven identity key (empty: none proven).
    Verdict check(const QString &name, const QString &address, const QByteArray &key) const;
    // Remembers the key as the server's identity (replacing one known).
    void remember(const QString &name, const QString &address, const QByteArray &key);
    // Forgets the identities of every server at the address (any name); the
    // number forgotten.
    int forget(const QString &address);
    QString fileName() const { return m_settings.fileName(); }

    // Whether a secret may go to the server that proved `key` (empty:
    // none, for `problem`): Known or New; else false with the text for the
    // operator in *why. A new identity is remembered only by remember(),
    // once the server admitted the client.
    bool mayTrust(const QString &name, const QString &address, const QByteArray &key, const QString &problem,
                  QString *why) const;

    // The text that tells an operator why nothing secret went to the
    // server; empty for Known and New.
    QString refusal(Verdict verdict, const QString &name, const QString &address, const QByteArray &key,
                    const QString &problem) const;

private:
    static QString index(const QString &name, const QString &address);

    mutable QSettings m_settings;
};
