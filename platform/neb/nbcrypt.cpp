/*
 * Wraps libsodium for QByteArray callers: hashing, encryption with a shared key, password hashing,
 * signatures and key exchange. Operations that need the library running first ask sodiumReady(),
 * and a failure comes back as an empty array or false. Encryption writes nonce, tag and ciphertext
 * into one block, which decryption takes apart again under the same key rule. Apart from the
 * outcome of the library start nothing is kept between calls, and secret keys expanded from a seed
 * are wiped before returning.
 */
#include "nbcrypt.h"

#include <QDebug>

#include <limits>

#include <sodium.h>

namespace {

// sodium_init is itself safe to call from several threads; the static makes
// sure it runs once and every caller sees its outcome.
bool sodiumReady()
{
    static const bool ready = [] {
        if (sodium_init() < 0) {
            qCritical("[NBCrypt] libsodium failed to initialise; crypto calls will fail");
            return false;
        }
        return true;
    }();
    return ready;
}

// Unkeyed BLAKE2b. The digest length enters the computation, so a 16-byte hash is not the start of
// the 32-byte hash of the same data.
QByteArray genericHash(const QByteArray &data, int outSize)
{
    QByteArray out(outSize, Qt::Uninitialized);
    if (!sodiumReady())
        return QByteArray();
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), size_t(outSize),
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
                       nullptr, 0);
    return out;
}

// Argon2id limits: fixed numbers rather than libsodium's named presets, so a
// library update can never change the hashes.
constexpr unsigned long long kPwOpsLimit = 2;
// 64 MiB, or 67,108,864 bytes, for each call. Changing this or the operation limit makes hashes
// stored earlier stop matching.
constexpr size_t kPwMemLimit = 64u * 1024u * 1024u;

// The buffers below are sized with the NBCrypt constants, but libsodium reads and writes by its
// own; a mismatch must stop the build rather than run past a buffer.
static_assert(crypto_secretbox_KEYBYTES == NBCrypt::KeySize, "key size");
static_assert(crypto_secretbox_NONCEBYTES == NBCrypt::NonceSize, "nonce size");
static_assert(crypto_secretbox_MACBYTES == NBCrypt::MacSize, "tag size");
static_assert(crypto_pwhash_SALTBYTES == 16, "salt size");

}  // namespace

QByteArray NBCrypt::hash(const QByteArray &data)
{
    return genericHash(data, HashSize);
}

QByteArray NBCrypt::hash(const QString &text)
{
    return hash(text.toUtf8());
}

// A key of exactly KeySize bytes is used as it is and one of another length is hashed, so
// hash("abc") as the key opens what was encrypted with "abc". HashSize has to match KeySize,
// because libsodium reads that many bytes.
QByteArray NBCrypt::cipherKey(const QByteArray &key)
{
    return key.size() == KeySize ? key : hash(key);
}

QByteArray NBCrypt::crypt(const QByteArray &data, const QByteArray &key)
{
    if (!sodiumReady())
        return QByteArray();
    // Subtracts from the limit because data.size() + Overhead could itself overflow int.
    if (data.size() > std::numeric_limits<int>::max() - Overhead) {
        qWarning("[NBCrypt::crypt] %d bytes are too many to encrypt", data.size());
        return QByteArray();
    }
    const QByteArray k = cipherKey(key);
    // Layout: nonce, then tag, then ciphertext. With libsodium's 24-byte nonce and 16-byte tag,
    // 100 bytes of data give 140.
    QByteArray out(data.size() + Overhead, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A fresh nonce per call: repeating one under the same key would break the encryption. It is
    // not secret and travels in front.
    randombytes_buf(nonce, NonceSize);
    crypto_secretbox_easy(nonce + NonceSize, reinterpret_cast<const unsigned char *>(data.constData()),
                          size_t(data.size()), nonce, reinterpret_cast<const unsigned char *>(k.constData()));
    return out;
}

QByteArray NBCrypt::decrypt(const QByteArray &data, const QByteArray &key, bool *ok)
{
    // Set first so that each early return reports failure. An encrypted empty text also decrypts
    // to an empty array; only ok tells the two apart.
    if (ok)
        *ok = false;
    if (data.size() < Overhead || !sodiumReady())
        return QByteArray();
    const QByteArray k = cipherKey(key);
    const auto *nonce = reinterpret_cast<const unsigned char *>(data.constData());
    QByteArray out(data.size() - Overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(out.data()), nonce + NonceSize,
                                   size_t(data.size() - NonceSize), nonce,
                                   reinterpret_cast<const unsigned char *>(k.constData()))
        != 0)
        return QByteArray();
    if (ok)
        *ok = true;
    return out;
}

QByteArray NBCrypt::passwordHash(const QByteArray &password, const QByteArray &salt)
{
    if (!sodiumReady())
        return QByteArray();
    // Argon2id takes exactly 16 salt bytes here; hashing lets callers pass a salt of another
    // length.
    const QByteArray salt16 = genericHash(salt, crypto_pwhash_SALTBYTES);
    QByteArray out(PasswordHashSize, Qt::Uninitialized);
    if (crypto_pwhash(reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()), password.constData(),
                      size_t(password.size()), reinterpret_cast<const unsigned char *>(salt16.constData()),
                      kPwOpsLimit, kPwMemLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        qWarning("[NBCrypt::passwordHash] Argon2id failed (out of memory?)");
        return QByteArray();
    }
    return out;
}

QByteArray NBCrypt::passwordHash(const QString &password, const QString &salt)
{
    return passwordHash(password.toUtf8(), salt.toUtf8());
}

// The time taken does not depend on where the contents differ, but unequal lengths return at once.
// Two empty arrays are equal.
bool NBCrypt::constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || !sodiumReady())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray NBCrypt::generateRandomBuff(int n)
{
    if (n <= 0 || !sodiumReady())
        return QByteArray();
    QByteArray out(n, Qt::Uninitialized);
    randombytes_buf(out.data(), size_t(n));
    return out;
}

// ---- Signatures and key exchange ----------------------------------------------

static_assert(crypto_sign_SEEDBYTES == NBCrypt::SignSeedSize, "seed size");
static_assert(crypto_sign_PUBLICKEYBYTES == NBCrypt::SignPublicKeySize, "public key size");
static_assert(crypto_sign_BYTES == NBCrypt::SignatureSize, "signature size");
static_assert(crypto_scalarmult_BYTES == NBCrypt::ExchangeKeySize, "exchange key size");
static_assert(crypto_scalarmult_SCALARBYTES == NBCrypt::ExchangeKeySize, "exchange secret size");

namespace {

const unsigned char *bytesOf(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// libsodium's 64-byte secret key (seed and public key) of a seed; wiped by
// the caller.
bool signKeyPair(const QByteArray &seed, unsigned char *publicKey, unsigned char *secretKey)
{
    if (seed.size() != NBCrypt::SignSeedSize || !sodiumReady())
        return false;
    return crypto_sign_seed_keypair(publicKey, secretKey, bytesOf(seed)) == 0;
}

}  // namespace

QByteArray NBCrypt::signPublicKey(const QByteArray &seed)
{
    QByteArray publicKey(SignPublicKeySize, Qt::Uninitialized);
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    const bool ok = signKeyPair(seed, reinterpret_cast<unsigned char *>(publicKey.data()), secretKey);
    // sodium_memzero() because the compiler may drop a plain memset of a buffer that is not read
    // again.
    sodium_memzero(secretKey, sizeof secretKey);
    return ok ? publicKey : QByteArray();
}

QByteArray NBCrypt::sign(const QByteArray &message, const QByteArray &seed)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    QByteArray signature(SignatureSize, Qt::Uninitialized);
    bool ok = signKeyPair(seed, publicKey, secretKey);
    // Signs only if the key pair was made, and in both cases goes on to the wipe below.
    ok = ok
         && crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                                 bytesOf(message), size_t(message.size()), secretKey)
                == 0;
    sodium_memzero(secretKey, sizeof secretKey);
    return ok ? signature : QByteArray();
}

bool NBCrypt::verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    // libsodium gets bare pointers and reads fixed lengths, so the sizes must be checked here.
    if (signature.size() != SignatureSize || publicKey.size() != SignPublicKeySize || !sodiumReady())
        return false;
    return crypto_sign_verify_detached(bytesOf(signature), bytesOf(message), size_t(message.size()),
                                       bytesOf(publicKey))
           == 0;
}

QByteArray NBCrypt::exchangePublicKey(const QByteArray &secret)
{
    if (secret.size() != ExchangeKeySize || !sodiumReady())
        return QByteArray();
    QByteArray publicKey(ExchangeKeySize, Qt::Uninitialized);
    if (crypto_scalarmult_base(reinterpret_cast<unsigned char *>(publicKey.data()), bytesOf(secret)) != 0)
        return QByteArray();
    return publicKey;
}

// Both sides reach the same bytes: exchange(a, exchangePublicKey(b)) equals exchange(b,
// exchangePublicKey(a)).
QByteArray NBCrypt::exchange(const QByteArray &secret, const QByteArray &peerPublicKey)
{
    if (secret.size() != ExchangeKeySize || peerPublicKey.size() != ExchangeKeySize || !sodiumReady())
        return QByteArray();
    QByteArray shared(ExchangeKeySize, Qt::Uninitialized);
    // libsodium refuses a result of all zeros itself (-1).
    if (crypto_scalarmult(reinterpret_cast<unsigned char *>(shared.data()), bytesOf(secret),
                          bytesOf(peerPublicKey))
        != 0)
        return QByteArray();
    return shared;
}

void NBCrypt::wipe(QByteArray &secret)
{
    // data() on a shared array would detach it and wipe only the fresh copy, so shared bytes are
    // left alone and just this reference is dropped.
    if (!secret.isEmpty() && secret.isDetached())
        sodium_memzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

QString NBCrypt::version()
{
    return QString::fromLatin1(sodium_version_string());
}
