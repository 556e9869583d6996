#include <common/scratchhome.h>
#include <panor/keystore.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QSettings>
#include <QTest>

class tst_KeyStore : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());
        QCoreApplication::setApplicationName("TQL_Panor");
    }

    void init()
    {
        QSettings s("TQL", "Panor");
        s.clear();
        s.sync();
    }

    void stringHashIsSha1()
    {
        QCOMPARE(KeyStore::stringHash("Office").toHex(),
                 QByteArray("6c3a72eaf6235dfa967f2bba4dfc3e431c3e1180"));
        QCOMPARE(KeyStore::index("Office", "10.0.0.5:13361"), KeyStore::stringHash("Office\n10.0.0.5:13361"));
    }

    void keysSurviveARestartOnlyInProtectedForm()
    {
        {
            KeyStore store;
            store.load();
            QVERIFY(store.key("Office", "10.0.0.5:13361").isEmpty());
            store.setKey("Office", "10.0.0.5:13361", "s3cret-key");
        }
        QSettings s("TQL", "Panor");
        QVERIFY(!s.contains("keys"));
        const QByteArray stored = s.value("keys_protected").toByteArray();
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains("s3cret"));
        QVERIFY(!QByteArray(stored).replace('\0', "").contains("s3cret"));

        KeyStore again;
        again.load();
        QCOMPARE(again.key("Office", "10.0.0.5:13361"), QString("s3cret-key"));
    }

    // Another host announcing the same name is not given the key, and one
    // server reached under two names has two slots.
    void keysAreTiedToNameAndAddress_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("same") << "Office"
                              << "10.0.0.5:13361"
                              << "k1";
        QTest::newRow("other host") << "Office"
                                    << "10.0.0.66:13361"
                                    << "";
        QTest::newRow("other port") << "Office"
                                    << "10.0.0.5:13362"
                                    << "";
        QTest::newRow("other name") << "Hall"
                                    << "10.0.0.5:13361"
                                    << "";
        QTest::newRow("cloud") << "Office"
                               << "relay:13561@abc"
                               << "k2";
    }
    void keysAreTiedToNameAndAddress()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        KeyStore store;
        store.load();
        store.setKey("Office", "10.0.0.5:13361", "k1");
        store.setKey("Office", "relay:13561@abc", "k2");
        QTEST(store.key(name, address), "expected");
    }

    void acceptedKeyReplacesTheOlder()
    {
        KeyStore store;
        store.load();
        store.setKey("Office", "h:1", "old");
        store.setKey("Office", "h:1", "new");
        QCOMPARE(store.entries().size(), 1);
        KeyStore again;
        again.load();
        QCOMPARE(again.key("Office", "h:1"), QString("new"));
    }

    // An earlier client's clear map (indexed by the name only) is read, put
    // into the protected form and removed at once; its entry serves only
    // the address the panel last loaded a form from.
    void legacyPlainKeysAreMigrated()
    {
        KeyStore::Map legacy;
        legacy.insert(KeyStore::stringHash("Office"), "legacy-key");
        {
            QSettings s("TQL", "Panor");
            s.setValue("keys", KeyStore::toBytes(legacy));
            s.setValue("last_address", "10.0.0.5:13361");
            s.sync();
        }
        KeyStore store;
        store.load();
        {
            QSettings s("TQL", "Panor");
            QVERIFY(!s.contains("keys"));
            QVERIFY(s.contains("keys_protected"));
        }
        QCOMPARE(store.key("Office", "10.0.0.5:13361"), QString("legacy-key"));
        QVERIFY(store.key("Office", "10.0.0.66:13361").isEmpty());

        store.setKey("Office", "10.0.0.5:13361", "legacy-key");
        QVERIFY(!store.entries().contains(KeyStore::stringHash("Office")));
        QCOMPARE(store.entries().size(), 1);
    }

    // The clear value of earlier clients, written by hand: a count, then
    // index and key per entry from the highest index to the lowest.
    void legacyMapIsRead()
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(19);
        out << quint32(2) << QByteArray("b") << QString("y") << QByteArray("a") << QString("x");
        const KeyStore::Map map = KeyStore::fromBytes(bytes);
        QCOMPARE(map.size(), 2);
        QCOMPARE(map.value("a"), QString("x"));
        QCOMPARE(map.value("b"), QString("y"));
        QCOMPARE(KeyStore::fromBytes(KeyStore::toBytes(map)), map);
    }

    void damagedValuesStartEmpty_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain 3 bytes") << "keys" << QByteArray("abc");
        QTest::newRow("plain forged count") << "keys" << QByteArray("\x7f\xff\xff\xff\x00\x00", 6);
        QTest::newRow("protected garbage") << "keys_protected" << QByteArray(80, 'x');
    }
    void damagedValuesStartEmpty()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, value);
        {
            QSettings s("TQL", "Panor");
            s.setValue(setting, value);
            s.sync();
        }
        KeyStore store;
        store.load();
        QVERIFY(store.entries().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_KeyStore)
#include "tst_keystore.moc"
