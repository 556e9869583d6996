/*
 * Encrypts and authenticates frames with one key, choosing the library by plain size: libcrypto
 * from WideFrom bytes on, libsodium below that or when there is no libcrypto context. seal() and
 * open() each make their own keyed context at the first large frame and reuse it, setting only a
 * new nonce per frame. That state has no lock, so two threads must not seal, or open, on one
 * object at once. The caller supplies the nonce and must not repeat one under the same key when
 * sealing.
 */
#include "nbframecipher.h"

#include <QDebug>

#include <openssl/evp.h>
#include <sodium.h>

#include <climits>

// The header spells these sizes out without including sodium.h; a mismatch must stop the build,
// since buffers are sized by them.
static_assert(NBFrameCipher::KeySize == crypto_aead_chacha20poly1305_ietf_KEYBYTES, "key size");
static_assert(NBFrameCipher::NonceSize == crypto_aead_chacha20poly1305_ietf_NPUBBYTES, "nonce size");
static_assert(NBFrameCipher::TagSize == crypto_aead_chacha20poly1305_ietf_ABYTES, "tag size");

namespace {

// Fetched once: an implicit fetch per frame would cost more than a small
// frame's whole encryption.
const EVP_CIPHER *wideCipher()
{
    // Initialised once, thread-safely; a null result is kept as well, so neither the fetch nor the
    // warning is repeated.
    static const EVP_CIPHER *cipher = [] {
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
        if (!c)
            qWarning("[NBFrameCipher] Warning: libcrypto has no ChaCha20-Poly1305; libsodium's is used for "
                     "all frames");
        return c;
    }();
    return cipher;
}

// Returns a context holding cipher and key but no nonce, or null on a missing cipher, a wrong key
// length or a failed init. The caller frees it.
EVP_CIPHER_CTX *keyedContext(const QByteArray &key, bool seal)
{
    const EVP_CIPHER *cipher = wideCipher();
    if (!cipher || key.size() != NBFrameCipher::KeySize)
        return nullptr;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const int ok = ctx
                   && (seal ? EVP_EncryptInit_ex2(ctx, cipher, k, nullptr, nullptr)
                            : EVP_DecryptInit_ex2(ctx, cipher, k, nullptr, nullptr));
    if (!ok) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

NBFrameCipher::NBFrameCipher(const QByteArray &key)
    : m_key(key)
{
    if (sodium_init() < 0)
        qWarning("[NBFrameCipher::NBFrameCipher] Error: libsodium does not start");
}

NBFrameCipher::~NBFrameCipher()
{
    EVP_CIPHER_CTX_free(m_seal);
    EVP_CIPHER_CTX_free(m_open);
    sodium_memzero(m_key.data(), size_t(m_key.size()));
}

bool NBFrameCipher::seal(unsigned char *out, const unsigned char *in, std::size_t size,
                         const unsigned char *ad, std::size_t adSize, const unsigned char *nonce)
{
    if (m_key.size() != KeySize)
        return false;
    // Marked as tried before the attempt, so a failure is not repeated for each large frame;
    // m_seal then stays null and libsodium serves them.
    if (size >= std::size_t(WideFrom) && !m_sealTried) {
        m_sealTried = true;
        m_seal = keyedContext(m_key, true);
    }
    // EVP lengths are int, so larger inputs go to libsodium.
    if (m_seal && size >= std::size_t(WideFrom) && size <= std::size_t(INT_MAX)
        && adSize <= std::size_t(INT_MAX)) {
        int n = 0;
        int tail = 0;
        // Null cipher and key keep those already set. The associated data must go in before the
        // plain text, and the tag exists only after the final step. For 600 bytes the cipher text
        // fills out[0..599] and the tag out[600..615].
        if (EVP_EncryptInit_ex2(m_seal, nullptr, nullptr, nonce, nullptr)
            && EVP_EncryptUpdate(m_seal, nullptr, &n, ad, int(adSize))
            && EVP_EncryptUpdate(m_seal, out, &n, in, int(size))
            && EVP_EncryptFinal_ex(m_seal, out + n, &tail)
            && EVP_CIPHER_CTX_ctrl(m_seal, EVP_CTRL_AEAD_GET_TAG, TagSize, out + size))
            return true;
        qWarning("[NBFrameCipher::seal] Warning: libcrypto failed; libsodium seals the frame");
    }
    unsigned long long written = 0;
    return crypto_aead_chacha20poly1305_ietf_encrypt(
               out, &written, in, size, ad, adSize, nullptr, nonce,
               reinterpret_cast<const unsigned char *>(m_key.constData()))
           == 0;
}

bool NBFrameCipher::open(unsigned char *out, const unsigned char *in, std::size_t size,
                         const unsigned char *ad, std::size_t adSize, const unsigned char *nonce)
{
    if (m_key.size() != KeySize)
        return false;
    if (size >= std::size_t(WideFrom) && !m_openTried) {
        m_openTried = true;
        m_open = keyedContext(m_key, false);
    }
    if (m_open && size >= std::size_t(WideFrom) && size <= std::size_t(INT_MAX)
        && adSize <= std::size_t(INT_MAX)) {
        // Unlike in seal(), a libcrypto failure here is final: there is no second attempt with
        // libsodium.
        int n = 0;
        int tail = 0;
        // The tag is checked by the final step; what the update wrote is
        // the caller's to drop when it fails.
        return EVP_DecryptInit_ex2(m_open, nullptr, nullptr, nonce, nullptr)
               && EVP_DecryptUpdate(m_open, nullptr, &n, ad, int(adSize))
               && EVP_DecryptUpdate(m_open, out, &n, in, int(size))
               && EVP_CIPHER_CTX_ctrl(m_open, EVP_CTRL_AEAD_SET_TAG, TagSize,
                                      const_cast<unsigned char *>(in + size))
               && EVP_DecryptFinal_ex(m_open, out + n, &tail) > 0;
    }
    unsigned long long plain = 0;
    // libsodium counts the tag in the input length: 100 bytes of cipher text are passed as 116.
    return crypto_aead_chacha20poly1305_ietf_decrypt(
               out, &plain, nullptr, in, size + TagSize, ad, adSize, nonce,
               reinterpret_cast<const unsigned char *>(m_key.constData()))
           == 0;
}
