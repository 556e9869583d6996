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
constexpr size_t kPwMemLimit = 64u * 1024u * 1024u;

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

QByteArray NBCrypt::cipherKey(const QByteArray &key)
{
    return key.size() == KeySize ? key : hash(key);
}

QByteArray NBCrypt::crypt(const QByteArray &data, const QByteArray &key)
{
    if (!sodiumReady())
        return QByteArray();
    if (data.size() > std::numeric_limits<int>::max() - Overhead) {
        qWarning("[NBCrypt::crypt] %d bytes are too many to encrypt", data.size());
        return QByteArray();
    }
    const QByteArray k = cipherKey(key);
    QByteArray out(data.size() + Overhead, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    randombytes_buf(nonce, NonceSize);
    crypto_secretbox_easy(nonce + NonceSize, reinterpret_cast<const unsigned char *>(data.constData()),
                          size_t(data.size()), nonce, reinterpret_cast<const unsigned char *>(k.constData()));
    return out;
}

QByteArray NBCrypt::decrypt(const QByteArray &data, const QByteArray &key, bool *ok)
{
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

QString NBCrypt::version()
{
    return QString::fromLatin1(sodium_version_string());
}
