// The server's identity file: made at the first start, private to its
// owner, the same key at every later start; a damaged file is kept as it
// is and gives no identity; one that others may read is made private.

#include <server/server_identity.h>

#include <common/testfiles.h>
#include <neb/nbcrypt.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_ServerIdentity : public QObject
{
    Q_OBJECT

private slots:
    void firstStartMakesIt();
    void readBack_data();
    void readBack();
};

void tst_ServerIdentity::firstStartMakesIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data/identity"));
    ServerIdentity first;
    QString problem;
    QVERIFY2(first.load(path, &problem), qPrintable(problem));
    QVERIFY(first.isValid());
    QCOMPARE(first.publicKey(), NBCrypt::signPublicKey(first.seed()));
    QCOMPARE(QFile(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(!QFile::exists(path + QStringLiteral(".new")));
    ServerIdentity again;
    QVERIFY(again.load(path, &problem));
    QCOMPARE(again.publicKey(), first.publicKey());
}

void tst_ServerIdentity::readBack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("othersMayRead");
    QTest::addColumn<bool>("valid");
    const QByteArray seed(32, '\x5c');
    const QByteArray good = "tql_server identity 1\n" + seed.toHex() + '\n';
    QTest::newRow("as written") << good << false << true;
    QTest::newRow("readable by others") << good << true << true;
    QTest::newRow("no line end") << good.trimmed() << false << true;
    QTest::newRow("cut short") << good.left(40) << false << false;
    QTest::newRow("another header") << "tql_server identity 2\n" + seed.toHex() + '\n' << false << false;
    QTest::newRow("not hexadecimal") << "tql_server identity 1\n" + QByteArray(64, 'z') + '\n'
                                     << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
}

void tst_ServerIdentity::readBack()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, othersMayRead);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("identity"));
    QVERIFY(TestFiles::writeFile(path, text));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | (othersMayRead ? QFileDevice::ReadOther | QFileDevice::ReadGroup
                                                     : QFileDevice::Permissions()));
    ServerIdentity identity;
    QString problem;
    QCOMPARE(identity.load(path, &problem), valid);
    QCOMPARE(identity.isValid(), valid);
    if (valid) {
        QCOMPARE(identity.seed(), QByteArray(32, '\x5c'));
        QVERIFY(!(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
        return;
    }
    // Kept for the operator, and said.
    QVERIFY2(problem.contains(QStringLiteral("holds no identity")), qPrintable(problem));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
}

QTEST_GUILESS_MAIN(tst_ServerIdentity)
#include "tst_serveridentity.moc"
