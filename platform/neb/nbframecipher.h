#pragma once

#include <neb/neb_export.h>

#include <QByteArray>

#include <cstddef>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// ChaCha20-Poly1305 (IETF: 96-bit nonce, 16-byte tag) of one direction of a
// stream, with its key. Frames of a few hundred bytes and more go through
// libcrypto's implementation, which uses the processor's wide vector units
// and runs two to three times as fast as libsodium's on large frames;
// smaller ones through libsodium's, whose lighter call wins there. Both
// give the same bytes: the cipher and the wire are one.
class NEB_EXPORT NBFrameCipher
{
public:
    static constexpr int KeySize = 32;
    static constexpr int NonceSize = 12;
    static constexpr int TagSize = 16;
    // From this plain size on, libcrypto's implementation.
    static constexpr int WideFrom = 512;

    explicit NBFrameCipher(const QByteArray &key);
    ~NBFrameCipher();
    NBFrameCipher(const NBFrameCipher &) = delete;
    NBFrameCipher &operator=(const NBFrameCipher &) = delete;

    // out: size + TagSize bytes (the cipher text, then the tag).
    bool seal(unsigned char *out, const unsigned char *in, std::size_t size, const unsigned char *ad,
              std::size_t adSize, const unsigned char *nonce);
    // in: size bytes of cipher text followed by the tag; out: size bytes.
    // False (out then holds nothing of use) when the frame does not
    // authenticate.
    bool open(unsigned char *out, const unsigned char *in, std::size_t size, const unsigned char *ad,
              std::size_t adSize, const unsigned char *nonce);

private:
    QByteArray m_key;
    // Made at the first large frame: most connections (a panel's state
    // diffs) never carry one. Null where libcrypto's cipher is missing.
    EVP_CIPHER_CTX *m_seal = nullptr;
    EVP_CIPHER_CTX *m_open = nullptr;
    bool m_sealTried = false;
    bool m_openTried = false;
};
