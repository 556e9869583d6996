// Reverse geocoding against a loopback HTTPS geocoder trusted through a
// test authority: the request, the answers read, failures and abort.
#include <common/httppeer.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/testcertificates.h>
#include <kel_map/mapsettings.h>
#include <kel_map/osmgeocoding.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Drives reverse geocoding against an HTTPS server on the loopback and checks both the request
// sent and what is made of the answer. The certificates are made and trusted once for the process,
// while a fresh peer is started before each test and set as the geocoder base. Most tests prepare
// an answer and go through ask(), which hands back what the ready signal carried. The abort tests
// connect to the result themselves, since they act before or inside that signal. MapSettings is
// shared by the whole process, so a test that reloads it must put back what init() does not set.
class tst_OSMGeocoding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestNamesPointAndLanguage();
    void answers_data();
    void answers();
    void failuresStillEndInReady_data();
    void failuresStillEndInReady();
    void untrustedCertificateFails();
    void abortEmitsOnceDuringTheCall();
    void abortAfterTheAnswerDoesNothing();
    void settingsRefuseWhatIsNoBase_data();
    void settingsRefuseWhatIsNoBase();
    void settingsFileIsRead();

private:
    // Starts a request and waits for its ready; the place name and the
    // coordinate read inside the slot.
    bool ask(const QPointF &at, QString *name, QPointF *coordinate, int *readyCount);

    ScratchHome m_home;
    TestCertificates m_certificates;
    std::unique_ptr<HttpPeer> m_peer;
};

void tst_OSMGeocoding::initTestCase()
{
    QVERIFY(m_home.apply());
    // A skip in initTestCase skips every test of the class, because init() cannot start its peer
    // without the certificates.
    if (!TestCertificates::available())
        QSKIP("the openssl command is not installed");
    QString error;
    QVERIFY2(m_certificates.make(&error), qPrintable(error));
    m_certificates.trustInThisProcess();
    // Set once for all tests; the header check in requestNamesPointAndLanguage expects exactly
    // this text.
    QVERIFY(MapSettings::setUserAgent(QStringLiteral("TQL-tests/1.0 (geocoding)")));
}

// A new peer starts with no requests counted and no answers queued, which the checks on
// requestCount() and request(0) rely on.
void tst_OSMGeocoding::init()
{
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->listen(m_certificates));
    QVERIFY(MapSettings::setGeocoderBase(m_peer->baseUrl()));
}

void tst_OSMGeocoding::cleanup()
{
    m_peer.reset();
    // Reset here and not in the test that changes it, since a failing check returns from the test
    // at once.
    QLocale::setDefault(QLocale::c());
}

// Gives true only if ready came within 15 seconds and had come exactly once when the result was
// deleted, at most 5 seconds later. The name and coordinate are written only inside the slot, so
// values the caller put in beforehand survive when ready never comes.
bool tst_OSMGeocoding::ask(const QPointF &at, QString *name, QPointF *coordinate, int *readyCount)
{
    OSMGeocodingResult *result = OSMGeocoding::queue(at);
    if (!result)
        return false;
    *readyCount = 0;
    bool done = false;
    // Whatever comes after this call reaches nothing of it.
    QObject context;
    // The slot holds references to done and to the caller's variables. The destruction of context
    // at the return cuts the connection, so a ready after a timeout cannot write through them.
    connect(result, &OSMGeocodingResult::ready, &context, [&](OSMGeocodingResult *r) {
        ++*readyCount;
        *name = r->displayName();
        *coordinate = r->resultCoordinate();
        done = true;
    });
    // Turns null when the result is deleted, which a plain pointer could not show.
    QPointer<OSMGeocodingResult> guard(result);
    if (!QTest::qWaitFor([&] { return done; }, 15000))
        return false;
    // Deleted at the return to the event loop, after one ready.
    return QTest::qWaitFor([&] { return guard.isNull(); }, 5000) && *readyCount == 1;
}

void tst_OSMGeocoding::requestNamesPointAndLanguage()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    HttpPeer::Answer a;
    a.body = R"({"display_name":"Null Insel","lat":"0.0","lon":"-0.5"})";
    m_peer->queue(a);
    QString name;
    QPointF at;
    int readies = 0;
    QVERIFY(ask(QPointF(0, -0.5), &name, &at, &readies));
    QCOMPARE(m_peer->requestCount(), 1);
    const HttpPeer::Request r = m_peer->request(0);
    QCOMPARE(r.method, QByteArray("GET"));
    // The point carries latitude in x and longitude in y, so (0, -0.5) becomes lat=0.00000000 and
    // lon=-0.50000000, with eight decimals each.
    QCOMPARE(r.target, QByteArray("/reverse?lat=0.00000000&lon=-0.50000000&format=json"));
    QCOMPARE(r.headers.value("accept-language"), QByteArray("de_DE,de-DE"));
    QCOMPARE(r.headers.value("user-agent"), QByteArray("TQL-tests/1.0 (geocoding)"));
    QCOMPARE(name, QStringLiteral("Null Insel"));
    QCOMPARE(at, QPointF(0, -0.5));
    // The address builder is also checked without a request: 37.6173 is padded with four zeros to
    // 37.61730000.
    QCOMPARE(OSMGeocoding::requestUrl(QStringLiteral("https://g"), QPointF(55.75583, 37.6173)),
             QStringLiteral("https://g/reverse?lat=55.75583000&lon=37.61730000&format=json"));
}

void tst_OSMGeocoding::answers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPointF>("coordinate");
    QTest::newRow("place") << QByteArray(
        R"({"display_name":"Red Square, Moscow","lat":"55.7558300","lon":"37.6173"})")
                           << "Red Square, Moscow" << QPointF(55.75583, 37.6173);
    // A missing name does not spoil the coordinate, which is still read.
    QTest::newRow("no name") << QByteArray(R"({"lat":"1.5","lon":"2.5"})") << QString() << QPointF(1.5, 2.5);
    // Only JSON strings count: the number 7 gives no name, and the numbers 1.5 and 2.5 give no
    // coordinate.
    QTest::newRow("numbers, not strings")
        << QByteArray(R"({"display_name":7,"lat":1.5,"lon":2.5})") << QString() << QPointF(0, 0);
    // The reverse case of a missing name: "x" is kept, while "north" is no number and 1e999 is
    // beyond a double, so the coordinate is (0, 0).
    QTest::newRow("no number") << QByteArray(R"({"display_name":"x","lat":"north","lon":"1e999"})") << "x"
                               << QPointF(0, 0);
    QTest::newRow("markup kept as text") << QByteArray(R"({"display_name":"<img src='file:///etc/x'>"})")
                                         << "<img src='file:///etc/x'>" << QPointF(0, 0);
    QTest::newRow("service error") << QByteArray(R"({"error":"Unable to geocode"})") << QString()
                                   << QPointF(0, 0);
    QTest::newRow("array") << QByteArray(R"([{"display_name":"x"}])") << QString() << QPointF(0, 0);
    QTest::newRow("not json") << QByteArray("<html>busy</html>") << QString() << QPointF(0, 0);
    // Found by the fuzz harness: Qt 5.15 loses memory on an answer that
    // repeats a key, so such an answer is refused before Qt reads it.
    QTest::newRow("a key given twice") << QByteArray::fromHex(
        "7b2261646472657373223a7b2263697479223a224d6f227d2c22626f756e64696e67223a5b2235342e372f222c2235352e37"
        "36222c223337225d2c226373223a7b2263697479223a224d6f227d2c22626f756e64696e67223a5b2235342e372f222c2235"
        "352e3736222c223337225d2c226365656964223a313233347d")
                                       << QString() << QPointF(0, 0);
    // The repeated key costs the whole answer, not just the name: lat 1 and lon 2 are dropped too.
    QTest::newRow("a name given twice")
        << QByteArray(R"({"display_name":"x","lat":"1","lon":"2","display_name":"y"})") << QString()
        << QPointF(0, 0);
    QTest::newRow("empty") << QByteArray() << QString() << QPointF(0, 0);
    // The letters alone fill the bound, and the 19 bytes of JSON around them take the body past
    // it.
    const QByteArray big = R"({"display_name":")" + QByteArray(OSMGeocoding::MaxAnswerBytes, 'a') + R"("})";
    QTest::newRow("over the bound") << big << QString() << QPointF(0, 0);
}

void tst_OSMGeocoding::answers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, name);
    QFETCH(QPointF, coordinate);
    HttpPeer::Answer a;
    a.body = body;
    m_peer->queue(a);
    QString got;
    // Starts away from (0, 0), so that a row expecting (0, 0) passes only if the slot wrote it.
    QPointF at(9, 9);
    int readies = 0;
    QVERIFY(ask(QPointF(1, 2), &got, &at, &readies));
    QCOMPARE(got, name);
    QCOMPARE(at, coordinate);
    // The reader on its own agrees.
    const QJsonDocument answer = OSMGeocodingResult::readAnswer(body);
    QCOMPARE(OSMGeocodingResult::displayNameOf(answer), name);
}

// The status 0 in the last two rows is never sent: one drops the connection first, the other has
// no server left.
void tst_OSMGeocoding::failuresStillEndInReady_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<bool>("noServer");
    QTest::newRow("500") << 500 << false << false;
    QTest::newRow("404 with a name") << 404 << false << false;
    QTest::newRow("connection dropped") << 0 << true << false;
    QTest::newRow("nobody listening") << 0 << false << true;
}

void tst_OSMGeocoding::failuresStillEndInReady()
{
    QFETCH(int, status);
    QFETCH(bool, drop);
    QFETCH(bool, noServer);
    // Every request alike: the network layer sends a request again once when
    // its connection drops.
    m_peer->setHandler([=](const HttpPeer::Request &) {
        if (drop)
            return HttpPeer::Answer::dropped();
        HttpPeer::Answer a;
        a.status = status;
        // A readable name in the body of a 500 or 404 would show up if the body were used despite
        // the status.
        a.body = R"({"display_name":"should not show"})";
        return a;
    });
    if (noServer) {
        // The address has to be read before the peer goes; its port then has no listener.
        const QString base = m_peer->baseUrl();
        m_peer.reset();
        QVERIFY(MapSettings::setGeocoderBase(base));
    }
    QString name = QStringLiteral("unset");
    QPointF at(9, 9);
    int readies = 0;
    QVERIFY(ask(QPointF(3, 4), &name, &at, &readies));
    QCOMPARE(name, QString());
    QCOMPARE(at, QPointF(0, 0));
}

void tst_OSMGeocoding::untrustedCertificateFails()
{
    // Only m_certificates was trusted in initTestCase, so the authority of this second set is
    // unknown to the process.
    TestCertificates stranger;
    QString error;
    QVERIFY2(stranger.make(&error), qPrintable(error));
    HttpPeer peer;
    QVERIFY(peer.listen(stranger));
    HttpPeer::Answer a;
    a.body = R"({"display_name":"forged"})";
    peer.queue(a);
    QVERIFY(MapSettings::setGeocoderBase(peer.baseUrl()));
    QString name;
    QPointF at;
    int readies = 0;
    QVERIFY(ask(QPointF(3, 4), &name, &at, &readies));
    QCOMPARE(name, QString());
    // The connection fails in the TLS handshake, before any HTTP request is sent, yet ask() above
    // still got its one ready.
    QCOMPARE(peer.requestCount(), 0);
}

void tst_OSMGeocoding::abortEmitsOnceDuringTheCall()
{
    // A held answer keeps the request open, so that abort() meets it while it is running.
    m_peer->queue(HttpPeer::Answer::held());
    OSMGeocodingResult *result = OSMGeocoding::queue(QPointF(5, 6));
    QVERIFY(result);
    QVERIFY(m_peer->waitForRequests(1));
    int readies = 0;
    QString name = QStringLiteral("unset");
    connect(result, &OSMGeocodingResult::ready, this, [&](OSMGeocodingResult *r) {
        ++readies;
        name = r->displayName();
    });
    QPointer<OSMGeocodingResult> guard(result);
    result->abort();
    // No event loop runs between abort() and this check, so ready must have been emitted inside
    // the call itself.
    QCOMPARE(readies, 1);
    QCOMPARE(name, QString());
    // An answer coming in now reaches nobody.
    HttpPeer::Answer late;
    late.body = R"({"display_name":"late"})";
    m_peer->respond(0, late);
    // The wait turns the event loop, which carries out the deletion. The slot refers to local
    // variables, so the result should be gone before the test returns.
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(readies, 1);
}

void tst_OSMGeocoding::abortAfterTheAnswerDoesNothing()
{
    HttpPeer::Answer a;
    a.body = R"({"display_name":"done"})";
    m_peer->queue(a);
    OSMGeocodingResult *result = OSMGeocoding::queue(QPointF(5, 6));
    QVERIFY(result);
    int readies = 0;
    QString name;
    connect(result, &OSMGeocodingResult::ready, this, [&](OSMGeocodingResult *r) {
        ++readies;
        // Called from inside the slot: a second ready from here would raise the count above 1, and
        // the name read afterwards shows that the answer is not cleared.
        r->abort();
        name = r->displayName();
    });
    QTRY_COMPARE_WITH_TIMEOUT(readies, 1, 15000);
    QCOMPARE(name, QStringLiteral("done"));
}

// An empty second column means that the base is refused.
void tst_OSMGeocoding::settingsRefuseWhatIsNoBase_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("https") << "https://geo.example"
                           << "https://geo.example";
    // The closing slash is taken off because requestUrl() appends "/reverse" to the base directly.
    QTest::newRow("http with port and slash") << "http://127.0.0.1:8080/"
                                              << "http://127.0.0.1:8080";
    QTest::newRow("ftp") << "ftp://geo.example" << QString();
    QTest::newRow("file") << "file:///etc" << QString();
    QTest::newRow("no host") << "https://" << QString();
    QTest::newRow("with a path") << "https://geo.example/reverse" << QString();
    QTest::newRow("with a query") << "https://geo.example?x=1" << QString();
    QTest::newRow("with a login") << "https://me:pw@geo.example" << QString();
    QTest::newRow("text") << "not an address" << QString();
}

void tst_OSMGeocoding::settingsRefuseWhatIsNoBase()
{
    QFETCH(QString, base);
    QFETCH(QString, normalised);
    QCOMPARE(MapSettings::normalisedBase(base), normalised);
    // This is the peer's address from init(), which a refused base must leave in place.
    const QString before = MapSettings::geocoderBase();
    QCOMPARE(MapSettings::setGeocoderBase(base), !normalised.isEmpty());
    QCOMPARE(MapSettings::geocoderBase(), normalised.isEmpty() ? before : normalised);
}

void tst_OSMGeocoding::settingsFileIsRead()
{
    QFile file(MapSettings::fileName());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Good and bad values are mixed, so that one refused line is seen not to stop the lines after
    // it from being read.
    file.write("tiles.base = http://tiles.example:8080\n"
               "geocoder.base = ftp://nope\n"
               "userAgent = Hall-Panel/2.0 (ops@example.org)\n"
               "cache.diskBytes = 10485760\n"
               "bulk.maxTiles = -4\n");
    // Closing writes out the buffered text, which reload() could otherwise miss.
    file.close();
    MapSettings::reload();
    QCOMPARE(MapSettings::tileBase(), QStringLiteral("http://tiles.example:8080"));
    QVERIFY(MapSettings::geocoderBase().startsWith(QStringLiteral("https://")));
    QCOMPARE(MapSettings::userAgent(), QStringLiteral("Hall-Panel/2.0 (ops@example.org)"));
    QCOMPARE(MapSettings::diskCacheBytes(), qint64(10485760));
    // The -4 from the file must not become the limit.
    QVERIFY(MapSettings::bulkTileLimit() > 0);
    // With the file gone, the second reload() falls back to the built-in values, and no later
    // reload finds these lines.
    QVERIFY(QFile::remove(MapSettings::fileName()));
    MapSettings::reload();
    QVERIFY(MapSettings::tileBase().startsWith(QStringLiteral("https://")));
    QVERIFY(MapSettings::userAgent().startsWith(QStringLiteral("TQL-Map/")));
    // The reload dropped the test's user agent, and init() does not set it again.
    QVERIFY(MapSettings::setUserAgent(QStringLiteral("TQL-tests/1.0 (geocoding)")));
}

TQL_NETNS_TEST_MAIN(tst_OSMGeocoding)
#include "tst_osmgeocoding.moc"
