#pragma once
// Hashing, authenticated encryption, password hashing and random bytes on
// libsodium. Every function is static and thread-safe; libsodium is
// initialised once, on first use.
//
// The formats are fixed (see docs/platform-runtime.md): packages, cached forms
// and peers on the network depend on them, and tests pin them.

#include <QByteArray>
#include <QString>
#include <neb/neb_export.h>

class NEB_EXPORT NBCrypt
{
public:
    static constexpr int HashSize = 32;   // hash() output
    static constexpr int KeySize = 32;    // cipher key
    static constexpr int NonceSize = 24;  // random nonce in front of each box
    static constexpr int MacSize = 16;    // Poly1305 tag
    static constexpr int Overhead = NonceSize + MacSize;
    static constexpr int PasswordHashSize = 32;

    // BLAKE2b-256 (crypto_generichash) of the bytes; a text is hashed as UTF-8.
    static QByteArray hash(const QByteArray &data);
    static QByteArray hash(const QString &text);
    static QByteArray hash(const char *text) { return hash(QByteArray(text)); }

    // Authenticated encryption, XSalsa20-Poly1305 (crypto_secretbox): the
    // result is a fresh random 24-byte nonce followed by the 16-byte tag and
    // the ciphertext, i.e. data.size() + Overhead bytes. A key of exactly
    // KeySize bytes is used as it stands; any other key is first hashed to
    // KeySize bytes with hash() (see cipherKey()).
    static QByteArray crypt(const QByteArray &data, const QByteArray &key);
    // Reverses crypt(). A box that is shorter than Overhead, was changed in any
    // byte or was made with another key gives an empty array and *ok false;
    // nothing is logged here, the caller knows what the bytes were.
    static QByteArray decrypt(const QByteArray &data, const QByteArray &key, bool *ok = nullptr);
    // The key crypt()/decrypt() actually use for a given key input.
    static QByteArray cipherKey(const QByteArray &key);

    // Slow, deterministic password hash: Argon2id (crypto_pwhash) with fixed
    // limits (2 passes over 64 MiB) and a 16-byte salt that is the 16-byte
    // BLAKE2b hash of `salt`, so every program computes the same 32 bytes for
    // the same password and salt. Empty on failure (logged), e.g. when the
    // memory cannot be had.
    static QByteArray passwordHash(const QByteArray &password, const QByteArray &salt);
    static QByteArray passwordHash(const QString &password, const QString &salt);

    // Compares two byte arrays in time that depends only on their length, for
    // checking secrets such as password hashes.
    static bool constantTimeEqual(const QByteArray &a, const QByteArray &b);

    // n bytes from the system's secure random source; empty for n <= 0.
    static QByteArray generateRandomBuff(int n);

    // Ed25519 signatures (crypto_sign, detached). A signing key is kept as
    // its 32-byte seed (generateRandomBuff(SignSeedSize)); the public key
    // and the signature follow from it. Each gives an empty array for a
    // seed of another size.
    static constexpr int SignSeedSize = 32;
    static constexpr int SignPublicKeySize = 32;
    static constexpr int SignatureSize = 64;
    static QByteArray signPublicKey(const QByteArray &seed);
    static QByteArray sign(const QByteArray &message, const QByteArray &seed);
    // False for a signature or key of the wrong size and for any change of
    // message, signature or key.
    static bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);

    // X25519 key exchange (crypto_scalarmult): a secret of ExchangeKeySize
    // random bytes, its public key, and the secret both ends share. Empty
    // for keys of another size and for a peer key that gives the all-zero
    // result (a key of small order: the result would be known to anyone).
    static constexpr int ExchangeKeySize = 32;
    static QByteArray exchangePublicKey(const QByteArray &secret);
    static QByteArray exchange(const QByteArray &secret, const QByteArray &peerPublicKey);

    // Overwrites the bytes with zeros where the compiler cannot leave the
    // writing out (secrets that are done with).
    static void wipe(QByteArray &secret);

    // libsodium's version text, e.g. "1.0.18".
    static QString version();
};
