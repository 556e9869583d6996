#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <panor/formcache.h>
#include <panor/localsecret.h>

#include <neb/nbcrypt.h>

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

class tst_FormCache : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;

    static int mode(const QString &path)
    {
        struct stat st
        {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());
        QCoreApplication::setApplicationName("TQL_Panor");
    }

    void init()
    {
        QFile::remove(FormCache::filePath(FormCache::sTypeUI));
        QFile::remove(FormCache::filePath(FormCache::sTypeRCC));
    }

    void secretIsOwnerOnlyAndStable()
    {
        const QByteArray secret = LocalSecret::secret();
        QCOMPARE(secret.size(), LocalSecret::Size);
        QCOMPARE(mode(LocalSecret::filePath()), 0600);
        QCOMPARE(LocalSecret::loadOrCreate(LocalSecret::filePath()), secret);
        QVERIFY(LocalSecret::derive("a") != LocalSecret::derive("b"));
    }

    void damagedSecretIsReplaced()
    {
        const QString path = env.path() + "/other.secret";
        QVERIFY(TestFiles::writeFile(path, "short"));
        const QByteArray made = LocalSecret::loadOrCreate(path);
        QCOMPARE(made.size(), LocalSecret::Size);
        QCOMPARE(TestFiles::readFile(path), made);
        QCOMPARE(mode(path), 0600);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("form") << FormCache::sTypeUI << QByteArray("<ui version=\"4.0\"><widget/></ui>");
        QTest::newRow("resources") << FormCache::sTypeRCC << QByteArray(100000, '\x5a');
        QTest::newRow("empty") << FormCache::sTypeUI << QByteArray();
    }
    void roundTrip()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, data);
        QVERIFY(FormCache::cacheData(data, type));
        const QString path = FormCache::filePath(type);
        QVERIFY(path.endsWith("/form_" + type));
        QCOMPARE(mode(path), 0600);
        const QByteArray stored = TestFiles::readFile(path);
        QCOMPARE(stored.size(), data.size() + NBCrypt::Overhead);
        if (!data.isEmpty())
            QVERIFY(!stored.contains(data.left(16)));
        QCOMPARE(FormCache::restoreData(type), data);
    }

    // A damaged or foreign file is no cache: the client then sends hash 0
    // and gets fresh data, instead of loading whatever the bytes decode to.
    void undecryptableFileIsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("not a cache at all, just some bytes of text");
        QTest::newRow("short") << QByteArray("abc");
        QTest::newRow("other key") << NBCrypt::crypt("<ui/>", NBCrypt::hash("some other key"));
    }
    void undecryptableFileIsEmpty()
    {
        QFETCH(QByteArray, content);
        QVERIFY(TestFiles::writeFile(FormCache::filePath(FormCache::sTypeUI), content));
        QVERIFY(FormCache::restoreData(FormCache::sTypeUI).isEmpty());
    }

    void flippedByteIsEmpty()
    {
        QVERIFY(FormCache::cacheData("<ui>form</ui>", FormCache::sTypeUI));
        const QString path = FormCache::filePath(FormCache::sTypeUI);
        QByteArray bytes = TestFiles::readFile(path);
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
        QVERIFY(TestFiles::writeFile(path, bytes));
        QVERIFY(FormCache::restoreData(FormCache::sTypeUI).isEmpty());
    }

    void missingFileIsEmpty() { QVERIFY(FormCache::restoreData(FormCache::sTypeRCC).isEmpty()); }

    // Earlier clients encrypted under the shared pass phrase; such a cache is
    // read once and rewritten under this installation's key.
    void legacyCacheIsMigrated()
    {
        const QByteArray form = "<ui>old client</ui>";
        const QString path = FormCache::filePath(FormCache::sTypeUI);
        QVERIFY(TestFiles::writeFile(path, NBCrypt::crypt(form, NBCrypt::hash(QString("JOX_tibbu")))));
        QCOMPARE(FormCache::restoreData(FormCache::sTypeUI), form);
        bool ok = false;
        QCOMPARE(NBCrypt::decrypt(TestFiles::readFile(path), FormCache::key(), &ok), form);
        QVERIFY(ok);
        NBCrypt::decrypt(TestFiles::readFile(path), FormCache::legacyKey(), &ok);
        QVERIFY(!ok);
    }
};

QTEST_GUILESS_MAIN(tst_FormCache)
#include "tst_formcache.moc"
