// What the server keeps of the administrator password.

#include <common/messagecapture.h>
#include <server/admin_password.h>
#include <shared/tqbase.h>

#include <QtTest>

// Checks the text form in which the administrator password is stored, by passing hashes and config
// texts through AdminPassword and back. The two hashes made in initTestCase, which Qt Test runs
// first, serve the later cases as the right and the wrong credential. One case covers the salted
// verifier, one the plain hex hash and its upgrade, and a table of texts covers what must count as
// no password at all.
class tst_AdminPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verifierForm();
    void oldForm();
    void notSet_data();
    void notSet();

private:
    NBByteArray m_hash;
    NBByteArray m_other;
};

void tst_AdminPassword::initTestCase()
{
    m_hash = passwordHash(NBString(QStringLiteral("correct horse")));
    // Only the trailing space differs, so a hash that trimmed its input would fail the mismatch
    // checks below.
    m_other = passwordHash(NBString(QStringLiteral("correct horse ")));
    QVERIFY(!m_hash.isEmpty());
}

void tst_AdminPassword::verifierForm()
{
    const AdminPassword password = AdminPassword::fromHash(m_hash);
    QVERIFY(password.isSet());
    QVERIFY(!password.isLegacy());
    const QString text = password.toConfigText();
    // With the prefix, 3 + 32 + 1 + 64 makes 100 characters; the hex digits must be lower case.
    QVERIFY(QRegularExpression(QStringLiteral("^v1\\$[0-9a-f]{32}\\$[0-9a-f]{64}$")).match(text).hasMatch());
    // Whoever reads the file does not learn the credential itself.
    QVERIFY(!text.contains(QString::fromLatin1(m_hash.toHex()), Qt::CaseInsensitive));

    // Blanks around the stored text must not matter, and the comparison with text below shows that
    // reading keeps the salt.
    const AdminPassword read =
        AdminPassword::fromConfigText(QStringLiteral("  ") + text + QStringLiteral("\t"));
    QVERIFY(read.isSet());
    QVERIFY(read.matches(m_hash));
    QVERIFY(!read.matches(m_other));
    QVERIFY(!read.matches(NBByteArray()));
    QVERIFY(!read.matches(m_hash.left(16)));
    QCOMPARE(read.toConfigText(), text);
    // A fresh salt per verifier: the same password is stored differently.
    QVERIFY(AdminPassword::fromHash(m_hash).toConfigText() != text);
}

void tst_AdminPassword::oldForm()
{
    for (const QByteArray &hex : {m_hash.toHex(), m_hash.toHex().toUpper()}) {
        const AdminPassword old = AdminPassword::fromConfigText(QString::fromLatin1(hex));
        QVERIFY(old.isLegacy());
        QVERIFY(old.isSet());
        QVERIFY(old.matches(m_hash));
        QVERIFY(!old.matches(m_other));
        // The upgrade needs no password typed in: the old form holds the hash itself.
        const AdminPassword upgraded = old.upgraded();
        QVERIFY(!upgraded.isLegacy());
        QVERIFY(upgraded.toConfigText().startsWith(QLatin1String("v1$")));
        QVERIFY(upgraded.matches(m_hash));
        QVERIFY(!upgraded.matches(m_other));
    }
}

void tst_AdminPassword::notSet_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("warned");
    const NBByteArray empty = passwordHash(NBString());
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("blank") << QString("   ") << false;
    // Well-formed, so no warning, yet an empty password must count as none.
    QTest::newRow("old form of the empty text") << QString::fromLatin1(empty.toHex()) << false;
    QTest::newRow("verifier of the empty text") << AdminPassword::fromHash(empty).toConfigText() << false;
    QTest::newRow("not hex") << QString("zz11") << true;
    QTest::newRow("odd hex") << QString("abc") << true;
    QTest::newRow("short verifier") << QString("v1$00$11") << true;
    // Both fields have the right length, leaving the version as the only reason to refuse.
    QTest::newRow("other version") << QString("v2$") + QString(32, '0') + "$" + QString(64, '0') << true;
}

void tst_AdminPassword::notSet()
{
    QFETCH(QString, text);
    QFETCH(bool, warned);
    MessageCapture log;
    log.clear();
    const AdminPassword password = AdminPassword::fromConfigText(text);
    QVERIFY(!password.isSet());
    // Two rows store exactly this hash; an unset password must still match nothing.
    QVERIFY(!password.matches(passwordHash(NBString())));
    QVERIFY(!password.matches(m_hash));
    QCOMPARE(log.matching(QStringLiteral("admin_passwd is not readable")).size(), warned ? 1 : 0);
    // The unreadable value itself is not logged.
    if (warned)
        QVERIFY(!log.lines().join(QString()).contains(text));
}

QTEST_MAIN(tst_AdminPassword)
#include "tst_adminpassword.moc"
