/*
 * Checks hashing, encryption, password hashes, signatures and key exchange against published or
 * pinned results, and checks that damaged or wrongly sized input is refused. An encrypted box is
 * the nonce, then the tag, then the ciphertext. Tests that expect decrypt to refuse set ok to true
 * first, so that the call has to clear it. main has a second role: started with kPrintArg it
 * computes one hash and exits, which passwordHashAcrossProcesses uses to compare its own result
 * with that of a fresh process.
 */
#include <QtTest>

#include <thread>
#include <vector>

#include <neb/nbcrypt.h>
#include <neb/nbethutilbase.h>

#include <cstdio>
#include <cstring>

// Run as "<binary> --print-password-hash PASSWORD SALT" (both in hex, so no
// locale touches the bytes), the test binary prints the hash in hex and exits:
// the cross-process test starts it that way.
static const char kPrintArg[] = "--print-password-hash";

// The slots run in the order declared, so in a full run preparedKeysWhileAsked is the first to ask
// createCryptKey for a key; createCryptKeyPinned, which asks for the same phrases, has to stay
// behind it for that.
class tst_NBCrypt : public QObject
{
    Q_OBJECT
private slots:
    void hashVectors_data();
    void hashVectors();
    void roundTrip_data();
    void roundTrip();
    void freshNonce();
    void tamperedByteRefused_data();
    void tamperedByteRefused();
    void wrongKeyRefused();
    void shortInputRefused_data();
    void shortInputRefused();
    void keyDerivation();
    void passwordHashPinned();
    void passwordHashAcrossProcesses();
    void preparedKeysWhileAsked();
    void createCryptKeyPinned();
    void constantTimeEqual();
    void randomBuffer();
    void signatureVector();
    void signatureRefused_data();
    void signatureRefused();
    void exchangeVector();
    void exchangeRefused_data();
    void exchangeRefused();
    void version();
};

void tst_NBCrypt::hashVectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    // BLAKE2b-256 reference values.
    QTest::newRow("empty") << QByteArray()
                           << QByteArray::fromHex(
                                  "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    QTest::newRow("abc") << QByteArray(
        "abc") << QByteArray::fromHex("bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
}

void tst_NBCrypt::hashVectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    QCOMPARE(NBCrypt::hash(input), digest);
    QCOMPARE(NBCrypt::hash(QString::fromUtf8(input)), digest);
}

void tst_NBCrypt::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray(1, '\0');
    QTest::newRow("text") << QByteArray("Project package content");
    // The bytes start uninitialized and the loop sets them all. The product is cut to eight bits,
    // so index 37 gives 259 and stores 3; the pattern repeats after 256 bytes.
    QByteArray big(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    QTest::newRow("1 MiB") << big;
}

void tst_NBCrypt::roundTrip()
{
    QFETCH(QByteArray, plain);
    const QByteArray key = NBCrypt::hash("key");
    const QByteArray box = NBCrypt::crypt(plain, key);
    QCOMPARE(box.size(), plain.size() + NBCrypt::Overhead);
    // For the empty row decrypt returns an empty array on success as well as on failure, so only
    // ok tells the two apart.
    bool ok = false;
    QCOMPARE(NBCrypt::decrypt(box, key, &ok), plain);
    QVERIFY(ok);
}

void tst_NBCrypt::freshNonce()
{
    const QByteArray key = NBCrypt::hash("key");
    const QByteArray a = NBCrypt::crypt("same", key);
    const QByteArray b = NBCrypt::crypt("same", key);
    // The nonce leads the box. Were it reused under one key, equal texts would give equal boxes.
    QVERIFY(a.left(NBCrypt::NonceSize) != b.left(NBCrypt::NonceSize));
    QVERIFY(a != b);
}

void tst_NBCrypt::tamperedByteRefused_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("nonce") << 0;
    // The tag follows the nonce, so this is its fourth byte.
    QTest::newRow("tag") << NBCrypt::NonceSize + 3;
    QTest::newRow("ciphertext first") << NBCrypt::Overhead;
    // The message has ten bytes, so offset 9 behind the overhead is the last of them.
    QTest::newRow("ciphertext last") << NBCrypt::Overhead + 9;
}

void tst_NBCrypt::tamperedByteRefused()
{
    QFETCH(int, offset);
    const QByteArray key = NBCrypt::hash("key");
    QByteArray box = NBCrypt::crypt("0123456789", key);
    // Flipping one bit changes the byte whatever its value, while writing a fixed value might by
    // chance leave it as it was.
    box[offset] = char(box[offset] ^ 0x01);
    bool ok = true;
    QVERIFY(NBCrypt::decrypt(box, key, &ok).isEmpty());
    QVERIFY(!ok);
}

void tst_NBCrypt::wrongKeyRefused()
{
    const QByteArray box = NBCrypt::crypt("secret", "GUL_zvy");
    bool ok = true;
    QVERIFY(NBCrypt::decrypt(box, "VOX_brdkq", &ok).isEmpty());
    QVERIFY(!ok);
    // The failed attempt has left the box usable: the right key still opens it and sets ok back to
    // true.
    QCOMPARE(NBCrypt::decrypt(box, "GUL_zvy", &ok), QByteArray("secret"));
    QVERIFY(ok);
}

void tst_NBCrypt::shortInputRefused_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("nonce only") << NBCrypt::NonceSize;
    QTest::newRow("one short of a box") << NBCrypt::Overhead - 1;
}

void tst_NBCrypt::shortInputRefused()
{
    QFETCH(int, size);
    bool ok = true;
    QVERIFY(NBCrypt::decrypt(QByteArray(size, 'x'), "key", &ok).isEmpty());
    QVERIFY(!ok);
    // A box of the minimum size (an empty message) is decrypted, an equally
    // long run of garbage is not.
    QVERIFY(NBCrypt::decrypt(QByteArray(NBCrypt::Overhead, 'x'), "key", &ok).isEmpty());
    QVERIFY(!ok);
}

void tst_NBCrypt::keyDerivation()
{
    // A key that is not 32 bytes long is hashed first; a 32-byte key is used
    // as it stands.
    const QByteArray box = NBCrypt::crypt("data", "short key");
    bool ok = false;
    // Encrypting with the short key and decrypting with its hash works only if crypt turns the
    // short key into that same hash.
    QCOMPARE(NBCrypt::decrypt(box, NBCrypt::hash("short key"), &ok), QByteArray("data"));
    QVERIFY(ok);
    const QByteArray raw(NBCrypt::KeySize, 'k');
    QCOMPARE(NBCrypt::cipherKey(raw), raw);
    QCOMPARE(NBCrypt::cipherKey("short key"), NBCrypt::hash("short key"));
}

void tst_NBCrypt::passwordHashPinned()
{
    // Stored and transmitted hashes depend on these values: they must never
    // change. They agree with the reference argon2 command-line tool given the
    // same 16-byte salt (BLAKE2b-128 of the salt text), -id -t 2 -k 65536 -p 1.
    QCOMPARE(NBCrypt::passwordHash(QByteArray("admin"), QByteArray("vdk_hostpw")).toHex(),
             QByteArray("780d7eb4591987251bf589e8f8ebde39f84e315802f0b728217a0801cd2300d1"));
    QCOMPARE(NBCrypt::passwordHash(QString("admin"), QString("vdk_hostpw")),
             NBCrypt::passwordHash(QByteArray("admin"), QByteArray("vdk_hostpw")));
    QVERIFY(NBCrypt::passwordHash(QByteArray("admin"), QByteArray("other salt"))
            != NBCrypt::passwordHash(QByteArray("admin"), QByteArray("vdk_hostpw")));
}

void tst_NBCrypt::passwordHashAcrossProcesses()
{
    const QByteArray here = NBCrypt::passwordHash(QByteArray("pässword"), QByteArray("vdk_hostpw"));
    QCOMPARE(here.size(), NBCrypt::PasswordHashSize);
    QProcess child;
    // applicationFilePath needs the QCoreApplication that main creates before the tests run. With
    // the program name the child sees four arguments, which is what main looks for.
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kPrintArg), QString::fromLatin1(QByteArray("pässword").toHex()),
                 QString::fromLatin1(QByteArray("vdk_hostpw").toHex())});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), here.toHex());
}

void tst_NBCrypt::preparedKeysWhileAsked()
{
    // Derivations started ahead and threads asking at the same moment all
    // get the one key of each phrase (the pinned value below), whichever
    // of them derives it.
    NBEthUtilBase::prepareCryptKeys({QStringLiteral("GUL_zvy"), QStringLiteral("VOX_brdkq")});
    // Sized before the threads start: they write to separate elements and nothing resizes the
    // vector under them.
    QVector<QByteArray> keys(8);
    std::vector<std::thread> askers;
    // The index is captured by value because the loop changes it while the threads run. Even
    // indexes ask for the first phrase and odd ones for the second, four threads for each.
    for (int i = 0; i < keys.size(); ++i)
        askers.emplace_back([&keys, i] {
            keys[i] = NBEthUtilBase::createCryptKey(i % 2 ? QStringLiteral("VOX_brdkq")
                                                          : QStringLiteral("GUL_zvy"));
        });
    // The threads write into keys through a reference, so all must have ended before it is read;
    // destroying a std::thread that was not joined would end the process.
    for (std::thread &t : askers)
        t.join();
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(keys.at(i), keys.at(i % 2));
    QCOMPARE(keys.at(0).toHex(),
             QByteArray("f746aacf2c84c3c0aa23102fc978b746aec5b239fb4a315ebd9c3efb96bdd3a9"));
    QVERIFY(keys.at(1) != keys.at(0));
    QCOMPARE(keys.at(1).size(), NBCrypt::KeySize);
}

void tst_NBCrypt::createCryptKeyPinned()
{
    const QByteArray key = NBEthUtilBase::createCryptKey(QStringLiteral("GUL_zvy"));
    QCOMPARE(key.size(), NBCrypt::KeySize);
    QCOMPARE(key.toHex(), QByteArray("f746aacf2c84c3c0aa23102fc978b746aec5b239fb4a315ebd9c3efb96bdd3a9"));
    QCOMPARE(NBEthUtilBase::createCryptKey(QByteArray("GUL_zvy")), key);
    QVERIFY(NBEthUtilBase::createCryptKey(QStringLiteral("VOX_brdkq")) != key);
    // The derived key differs from the plain hash that cipherKey makes of a short key. A phrase
    // passed straight to crypt therefore gives a box that the key from createCryptKey does not
    // open.
    QVERIFY(NBCrypt::hash("GUL_zvy") != key);
}

void tst_NBCrypt::constantTimeEqual()
{
    QVERIFY(NBCrypt::constantTimeEqual("abc", "abc"));
    QVERIFY(!NBCrypt::constantTimeEqual("abc", "abd"));
    QVERIFY(!NBCrypt::constantTimeEqual("abc", "ab"));
    QVERIFY(NBCrypt::constantTimeEqual(QByteArray(), QByteArray()));
}

void tst_NBCrypt::randomBuffer()
{
    QVERIFY(NBCrypt::generateRandomBuff(0).isEmpty());
    QVERIFY(NBCrypt::generateRandomBuff(-3).isEmpty());
    const QByteArray a = NBCrypt::generateRandomBuff(16);
    const QByteArray b = NBCrypt::generateRandomBuff(16);
    QCOMPARE(a.size(), 16);
    // Two draws of 16 bytes agree by chance once in 2 to the power of 128.
    QVERIFY(a != b);
}

// RFC 8032, test 1: the empty message.
void tst_NBCrypt::signatureVector()
{
    const QByteArray seed =
        QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const QByteArray publicKey = NBCrypt::signPublicKey(seed);
    QCOMPARE(publicKey.toHex(),
             QByteArray("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    // Ed25519 signatures take no fresh randomness, so the same seed and message give the same 64
    // bytes and the result can be pinned.
    const QByteArray signature = NBCrypt::sign(QByteArray(), seed);
    QCOMPARE(signature.toHex(),
             QByteArray("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                        "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));
    QVERIFY(NBCrypt::verify(QByteArray(), signature, publicKey));
}

void tst_NBCrypt::signatureRefused_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("publicKey");
    // The rows start from one valid set of message, signature and key and change a single part, so
    // a refusal comes from that part. The seed is new in each run.
    const QByteArray seed = NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize);
    const QByteArray publicKey = NBCrypt::signPublicKey(seed);
    const QByteArray message("the server of this project");
    const QByteArray signature = NBCrypt::sign(message, seed);
    QByteArray flipped = signature;
    flipped[10] = char(flipped.at(10) ^ 0x01);
    QTest::newRow("another message") << QByteArray("the server of another project") << signature << publicKey;
    QTest::newRow("one bit of the signature") << message << flipped << publicKey;
    QTest::newRow("another key") << message << signature
                                 << NBCrypt::signPublicKey(
                                        NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize));
    // One byte less than the 64 of a signature; the key in the next row lacks one of its 32.
    QTest::newRow("short signature") << message << signature.left(63) << publicKey;
    QTest::newRow("short key") << message << signature << publicKey.left(31);
    QTest::newRow("no signature") << message << QByteArray() << publicKey;
}

void tst_NBCrypt::signatureRefused()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, publicKey);
    QVERIFY(!NBCrypt::verify(message, signature, publicKey));
}

// RFC 7748, 6.1.
void tst_NBCrypt::exchangeVector()
{
    const QByteArray alice =
        QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const QByteArray bob =
        QByteArray::fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    QCOMPARE(NBCrypt::exchangePublicKey(alice).toHex(),
             QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    QCOMPARE(NBCrypt::exchangePublicKey(bob).toHex(),
             QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    const QByteArray shared = NBCrypt::exchange(alice, NBCrypt::exchangePublicKey(bob));
    QCOMPARE(shared.toHex(), QByteArray("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"));
    QCOMPARE(NBCrypt::exchange(bob, NBCrypt::exchangePublicKey(alice)), shared);
}

void tst_NBCrypt::exchangeRefused_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("peer");
    const QByteArray secret = NBCrypt::generateRandomBuff(NBCrypt::ExchangeKeySize);
    // Points of small order give everyone the same result.
    QTest::newRow("all zeros") << secret << QByteArray(32, '\0');
    // The numbers are little-endian: the byte 01 and 31 zero bytes make the 32 bytes of the value
    // 1.
    QTest::newRow("the point 1") << secret << QByteArray::fromHex("01" + QByteArray(62, '0'));
    QTest::newRow("short peer key") << secret << QByteArray(31, '\x09');
    // Half a secret with a valid peer key, so here it is the secret whose length is refused.
    QTest::newRow("short secret") << secret.left(16) << NBCrypt::exchangePublicKey(secret);
}

void tst_NBCrypt::exchangeRefused()
{
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, peer);
    QVERIFY(NBCrypt::exchange(secret, peer).isEmpty());
}

void tst_NBCrypt::version()
{
    const QString v = NBCrypt::version();
    QVERIFY(!v.isEmpty());
    QVERIFY(v.at(0).isDigit());
}

int main(int argc, char **argv)
{
    // argc is tested first, so argv[1] to argv[3] are read only when they exist. This branch runs
    // before any test code and prints nothing but the hash, since the parent compares the whole
    // output.
    if (argc == 4 && std::strcmp(argv[1], kPrintArg) == 0) {
        const QByteArray hash =
            NBCrypt::passwordHash(QByteArray::fromHex(argv[2]), QByteArray::fromHex(argv[3]));
        std::printf("%s\n", hash.toHex().constData());
        // An empty hash counts as failure, and the parent requires exit code 0.
        return hash.isEmpty() ? 1 : 0;
    }
    QCoreApplication app(argc, argv);
    tst_NBCrypt test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nbcrypt.moc"
