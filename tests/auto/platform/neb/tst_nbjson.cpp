// The JSON reader of files, peers and services: a text whose object repeats
// a key is refused before Qt's parser sees it (Qt 5.15 loses the memory of
// the value a repeated key replaces; found by the fuzz harnesses of the
// geocoding and weather answers), and everything else reads as Qt reads it.
#include <neb/nbjson.h>

#include <QJsonObject>
#include <QtTest>

class TestNBJson : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("repeats");
        QTest::addColumn<bool>("read");
        QTest::newRow("plain object") << QByteArray(R"({"a":1,"b":[1,2],"c":{"a":2}})") << false << true;
        QTest::newRow("array of objects with the same keys")
            << QByteArray(R"([{"a":1,"b":2},{"a":3,"b":4}])") << false << true;
        QTest::newRow("a value that names a key") << QByteArray(R"({"a":"a","b":"a"})") << false << true;
        QTest::newRow("a key given twice")
            << QByteArray(R"({"a":{"x":[1,2]},"a":{"y":"z"}})") << true << false;
        QTest::newRow("a key given twice in a nested object")
            << QByteArray(R"({"list":[{"id":1,"id":2}]})") << true << false;
        QTest::newRow("a key given twice, once escaped")
            << QByteArray(R"({"path":1,"p\u0061th":2})") << true << false;
        QTest::newRow("empty keys") << QByteArray::fromHex("7b22223a5b315d2c22223a317d") << true << false;
        QTest::newRow("a quote escaped in a key")
            << QByteArray("{\"a\\\"b\":1,\"a\":2,\"b\":3}") << false << true;
        QTest::newRow("damaged text") << QByteArray(R"({"a":1,)") << false << false;
        QTest::newRow("escape cut by the end of the text") << QByteArray("{\"a\\u00") << false << false;
        QTest::newRow("empty text") << QByteArray() << false << false;
    }

    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, repeats);
        QFETCH(bool, read);
        QCOMPARE(NBJson::repeatsKey(text), repeats);
        QString error;
        const QJsonDocument document = NBJson::parse(text, &error);
        QCOMPARE(!document.isNull(), read);
        QCOMPARE(error.isEmpty(), read);
        if (read)
            QCOMPARE(document, QJsonDocument::fromJson(text));
        if (repeats)
            QCOMPARE(error, QStringLiteral("a key is given twice in one object"));
    }
};

QTEST_GUILESS_MAIN(TestNBJson)
#include "tst_nbjson.moc"
