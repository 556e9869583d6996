#pragma once
// What the server keeps of the administrator password: a verifier of the
// hash that administrator tools send (passwordHash() of the pass phrase,
// the same bytes in every program), never that hash itself. Whoever reads
// the configuration file therefore cannot log in with what it holds.
//
// Stored form in the "admin_passwd" entry:
//     v1$<salt: 32 hex digits>$<verifier: 64 hex digits>
// with verifier = BLAKE2b-256 of a context text, the salt and the received
// hash. The salt is random per installation. The received hash is already a
// slow Argon2id hash, so a fast function here costs a guesser nothing less.
//
// The old form, the received hash itself as hexadecimal text, is still
// read (isLegacy()) so the server can replace it with a verifier.
//
// An administrator password that is absent, unreadable or the hash of the
// empty text is not set: nobody is admitted as administrator then.

#include <neb/nbbytearray.h>

#include <QString>

class AdminPassword
{
public:
    // Not set.
    AdminPassword() = default;
    // A verifier of the given hash with a fresh random salt.
    static AdminPassword fromHash(const NBByteArray &hash);
    // Reads either stored form; an empty or unreadable text gives a password
    // that is not set (unreadable text is logged, never its value).
    static AdminPassword fromConfigText(const QString &text);

    // The stored form; empty when not set.
    QString toConfigText() const;
    // Read from the old plain hexadecimal form; the caller stores
    // upgraded() in its place.
    bool isLegacy() const { return m_legacy; }
    // The same password as a verifier with a fresh salt.
    AdminPassword upgraded() const;

    // False when absent, unreadable or the hash of the empty text.
    bool isSet() const;
    // Whether a received hash is the password; compared in constant time.
    // Always false while the password is not set.
    bool matches(const NBByteArray &hash) const;

private:
    static QByteArray verifier(const QByteArray &salt, const QByteArray &hash);

    QByteArray m_salt;
    QByteArray m_verifier;
    QByteArray m_legacyHash;  // only while read from the old form
    bool m_legacy = false;
};
