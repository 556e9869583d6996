/*
 * Compares NBFrameCipher with libsodium over a table of text and associated-data sizes. Each row
 * draws a random key, nonce, text and associated data, lets libsodium seal them into a reference
 * frame, and expects the cipher to produce the same bytes twice and to open that reference. One
 * flipped bit in the tag, the text or the associated data must then make opening fail. One cipher
 * object serves the whole row, so state left behind by a seal or a failed open would spoil a later
 * step.
 */
#include <QtTest>

#include <neb/nbframecipher.h>

#include <sodium.h>

// The stream's frames must stay libsodium's ChaCha20-Poly1305 (IETF) byte
// for byte on both sides of the size where the implementation changes:
// peers of other builds read them with libsodium.
class tst_NBFrameCipher : public QObject
{
    Q_OBJECT

private slots:
    // sodium_init() returns 1 when the library is already initialised and -1 on failure, so only a
    // negative result is an error.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }
    void sameBytesAsLibsodium_data();
    void sameBytesAsLibsodium();
};

void tst_NBFrameCipher::sameBytesAsLibsodium_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("adSize");
    QTest::newRow("empty") << 0 << 12;
    QTest::newRow("16 B") << 16 << 12;
    // Minus binds tighter than <<, so the row gets WideFrom - 1 as its size and 12 as its adSize.
    QTest::newRow("one below the wide size") << NBFrameCipher::WideFrom - 1 << 12;
    QTest::newRow("the wide size") << NBFrameCipher::WideFrom << 12;
    QTest::newRow("4 KiB and a frame header") << 4096 + 10 << 12;
    QTest::newRow("64 KiB and a frame header, odd") << 65536 + 11 << 12;
    // The shift needs its parentheses: without them 1, 20 and 0 would be streamed as three values
    // into two columns.
    QTest::newRow("1 MiB, no associated data") << (1 << 20) << 0;
}

void tst_NBFrameCipher::sameBytesAsLibsodium()
{
    QFETCH(int, size);
    QFETCH(int, adSize);
    QByteArray key(NBFrameCipher::KeySize, Qt::Uninitialized);
    QByteArray plain(size, Qt::Uninitialized);
    QByteArray ad(adSize, Qt::Uninitialized);
    unsigned char nonce[NBFrameCipher::NonceSize];
    randombytes_buf(key.data(), size_t(key.size()));
    randombytes_buf(plain.data(), size_t(plain.size()));
    randombytes_buf(ad.data(), size_t(ad.size()));
    randombytes_buf(nonce, sizeof nonce);
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *m = reinterpret_cast<const unsigned char *>(plain.constData());
    const auto *a = reinterpret_cast<const unsigned char *>(ad.constData());

    // The tag follows the text in one buffer, so a 16-byte text takes 16 + TagSize bytes.
    QByteArray reference(size + NBFrameCipher::TagSize, Qt::Uninitialized);
    unsigned long long written = 0;
    QCOMPARE(crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(reference.data()),
                                                       &written, m, size_t(size), a, size_t(adSize), nullptr,
                                                       nonce, k),
             0);

    NBFrameCipher cipher(key);
    QByteArray sealed(size + NBFrameCipher::TagSize, Qt::Uninitialized);
    QVERIFY(cipher.seal(reinterpret_cast<unsigned char *>(sealed.data()), m, size_t(size), a, size_t(adSize),
                        nonce));
    // Compares the first 100 bytes as 200 hex digits, so that a mismatch prints readable bytes;
    // the full comparison follows.
    QCOMPARE(sealed.toHex().left(200), reference.toHex().left(200));
    QVERIFY(sealed == reference);

    // Sealed twice with the same context: nothing of the last frame stays.
    QVERIFY(cipher.seal(reinterpret_cast<unsigned char *>(sealed.data()), m, size_t(size), a, size_t(adSize),
                        nonce));
    QVERIFY(sealed == reference);

    QByteArray opened(size, Qt::Uninitialized);
    const auto *c = reinterpret_cast<const unsigned char *>(reference.constData());
    // Opens libsodium's frame, not the cipher's own. The length passed is that of the text,
    // without the tag behind it.
    QVERIFY(cipher.open(reinterpret_cast<unsigned char *>(opened.data()), c, size_t(size), a, size_t(adSize),
                        nonce));
    QVERIFY(opened == plain);

    // A flipped bit anywhere (text, tag, associated data) fails the frame,
    // and the next good frame still opens.
    QByteArray forged = reference;
    // The last byte belongs to the tag, so this case works for the empty text too.
    forged[forged.size() - 1] = char(forged.at(forged.size() - 1) ^ 1);
    QVERIFY(!cipher.open(reinterpret_cast<unsigned char *>(opened.data()),
                         reinterpret_cast<const unsigned char *>(forged.constData()), size_t(size), a,
                         size_t(adSize), nonce));
    // An empty text has no byte to flip. Otherwise the middle one is hit, byte 8 of 16.
    if (size > 0) {
        forged = reference;
        forged[size / 2] = char(forged.at(size / 2) ^ 0x40);
        QVERIFY(!cipher.open(reinterpret_cast<unsigned char *>(opened.data()),
                             reinterpret_cast<const unsigned char *>(forged.constData()), size_t(size), a,
                             size_t(adSize), nonce));
    }
    if (adSize > 0) {
        QByteArray otherAd = ad;
        otherAd[0] = char(otherAd.at(0) ^ 1);
        QVERIFY(!cipher.open(reinterpret_cast<unsigned char *>(opened.data()), c, size_t(size),
                             reinterpret_cast<const unsigned char *>(otherAd.constData()), size_t(adSize),
                             nonce));
    }
    QVERIFY(cipher.open(reinterpret_cast<unsigned char *>(opened.data()), c, size_t(size), a, size_t(adSize),
                        nonce));
    QVERIFY(opened == plain);
}

QTEST_GUILESS_MAIN(tst_NBFrameCipher)
#include "tst_nbframecipher.moc"
