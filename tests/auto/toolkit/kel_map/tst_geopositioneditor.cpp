// The geo-position editor: its text form, the variant conversions and the
// editor registration made when the library loads, the read-only
// attribute, and the select-on-map dialog against a loopback HTTPS
// geocoder and tile server.
#include <common/httppeer.h>
#include <common/maptiles.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/testcertificates.h>
#include <kel/nbvaluetree_edit.h>
#include <kel/nbvariant_edit.h>
#include <kel_map/geopositioneditor.h>
#include <kel_map/geopositiontext.h>
#include <kel_map/mapitems.h>
#include <kel_map/mapsettings.h>
#include <kel_map/mapview.h>
#include <kel_map/nbqtgeo.h>
#include <kel_map/osmtilecache.h>
#include <neb/nbvaluetree.h>

#include <QDialog>
#include <QGeoCoordinate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <memory>

// Checks the geo-position editor from three sides: the conversion between text and position, its
// use through variants and the value editors, and the modal map dialog. For every test, init()
// starts a new loopback peer and points the geocoder and tile settings at it; the certificates
// come from initTestCase(), which therefore has to succeed first. Tests steer the geocoder's
// answers through m_names and m_holdGeocoder, which the peer's handler reads as each request
// arrives, so both are set before the dialog opens. runDialog() then acts on the open dialog from
// inside its event loop and reports whether it was accepted.
class tst_GeoPositionEditor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once before all tests, and init() and cleanup() around each
    // test and each data row.
    void initTestCase();
    void init();
    void cleanup();

    void showsTheTextForm_data();
    void showsTheTextForm();
    void readsTypedText_data();
    void readsTypedText();
    void writtenTextReadsBack_data();
    void writtenTextReadsBack();
    void variantConversionsAndRegistration();
    void earthCentredPositionsConvert();
    void readOnlyAttribute();
    void chosenByTheValueEditors();
    void okTakesThePickedPointAndKeepsHeight();
    void cancelKeepsTheLine();
    void placeNameIsPlainText();
    void onlyTheLastOfQuickClicksNamesThePlace();

private:
    // Runs the editor's map dialog with during() acting on it.
    bool runDialog(NBVariantEditors::GeoPosition &editor, const std::function<void(QDialog *)> &during);
    // The editor takes an NBVariant, so the position is wrapped in a QVariant first. Latitude
    // comes before longitude, here and in every QPointF passed to the map.
    void setPosition(NBVariantEditors::GeoPosition &editor, double lat, double lon, double h)
    {
        editor.setValue(NBVariant(QVariant::fromValue(NBGeoPosition(lat, lon, h))));
    }
    // The search goes through all descendants, so this also finds the line when the editor sits
    // inside an NBVariantEdit.
    QLineEdit *line(QWidget &editor) { return editor.findChild<QLineEdit *>(QStringLiteral("line")); }

    ScratchHome m_home;
    TestCertificates m_certificates;
    // Exists only between init() and cleanup().
    std::unique_ptr<HttpPeer> m_peer;
    QMap<QByteArray, QByteArray> m_names;  // query "lat=..&lon=.." to display name
    // While set, place name requests stay open until a test answers them with respond(). Tiles are
    // still served.
    bool m_holdGeocoder = false;
};

void tst_GeoPositionEditor::initTestCase()
{
    QVERIFY(m_home.apply());
    // A skip in initTestCase() skips every test of the class, including those that need no server.
    if (!TestCertificates::available())
        QSKIP("the openssl command is not installed");
    QString error;
    QVERIFY2(m_certificates.make(&error), qPrintable(error));
    // The map code talks HTTPS to the loopback peer, whose certificate was made just now and is
    // otherwise unknown to this process.
    m_certificates.trustInThisProcess();
}

void tst_GeoPositionEditor::init()
{
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->listen(m_certificates));
    m_holdGeocoder = false;
    m_names.clear();
    // One peer plays both servers: "/reverse" is the geocoder, and any other path goes to the tile
    // handler.
    m_peer->setHandler([this](const HttpPeer::Request &r) {
        if (r.path() != "/reverse")
            return MapTiles::handler()(r);
        if (m_holdGeocoder)
            return HttpPeer::Answer::held();
        HttpPeer::Answer a;
        // The key is rebuilt from the two parameters, so further parameters or another order in
        // the request do not matter. The numbers are compared as text: keys in m_names need the
        // eight decimals the editor sends.
        const QUrlQuery q(QString::fromLatin1(r.query()));
        const QByteArray key =
            "lat=" + q.queryItemValue("lat").toLatin1() + "&lon=" + q.queryItemValue("lon").toLatin1();
        // A point without an entry is called "somewhere", which lets a test tell the starting
        // point from a picked one.
        a.body =
            QJsonDocument(QJsonObject{{"display_name", QString::fromUtf8(m_names.value(key, "somewhere"))}})
                .toJson();
        return a;
    });
    // The peer is new for each test, so both addresses have to be set again, and only after
    // listen() has succeeded.
    QVERIFY(MapSettings::setGeocoderBase(m_peer->baseUrl()));
    QVERIFY(MapSettings::setTileBase(m_peer->baseUrl()));
}

// The record of requests goes with the peer, so a test that searches requests() sees only its own.
void tst_GeoPositionEditor::cleanup()
{
    m_peer.reset();
}

void tst_GeoPositionEditor::showsTheTextForm_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("text");
    QTest::newRow("Moscow") << 55.75583 << 37.6173 << 120.0 << "55.75583000, 37.61730000, 120.00";
    QTest::newRow("origin") << 0.0 << 0.0 << 0.0 << "0.00000000, 0.00000000, 0.00";
    // Degrees have eight decimals, the height two. -3.125 is exact in binary and so a true tie; it
    // is expected to round away from zero, to -3.13.
    QTest::newRow("south west") << -33.5 << -70.25 << -3.125 << "-33.50000000, -70.25000000, -3.13";
}

void tst_GeoPositionEditor::showsTheTextForm()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, height);
    QFETCH(QString, text);
    NBVariantEditors::GeoPosition editor;
    setPosition(editor, lat, lon, height);
    QCOMPARE(line(editor)->text(), text);
    // The editor's line and the plain conversion must agree, since the same text is also used for
    // variants.
    QCOMPARE(QString(GeoPositionText::toText(NBGeoPosition(lat, lon, height))), text);
}

// Covers the reading rules: semicolons or commas separate the parts, spaces around them are
// ignored, a missing height is 0 and a fourth part is dropped.
void tst_GeoPositionEditor::readsTypedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("height");
    QTest::newRow("semicolons, two parts") << "10;20" << 10.0 << 20.0 << 0.0;
    QTest::newRow("commas, three parts") << "10,20,30" << 10.0 << 20.0 << 30.0;
    QTest::newRow("commas, two parts") << " 1.5 , -2.25 " << 1.5 << -2.25 << 0.0;
    // A latitude alone is no position: the 10 is discarded and everything is 0.
    QTest::newRow("one part") << "10" << 0.0 << 0.0 << 0.0;
    QTest::newRow("empty") << "" << 0.0 << 0.0 << 0.0;
    QTest::newRow("four parts") << "1,2,3,4" << 1.0 << 2.0 << 3.0;
    QTest::newRow("semicolons, three parts") << "1;2;3" << 1.0 << 2.0 << 3.0;
    QTest::newRow("no numbers") << "north,east" << 0.0 << 0.0 << 0.0;
    // "nan" and "inf" can parse as numbers, yet they must not get into a position. Each part is
    // judged by itself, so the height 7 survives.
    QTest::newRow("not finite") << "nan,inf,7" << 0.0 << 0.0 << 7.0;
    QTest::newRow("own writing") << "55.75583000, 37.61730000, 120.00" << 55.75583 << 37.6173 << 120.0;
}

void tst_GeoPositionEditor::readsTypedText()
{
    QFETCH(QString, text);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, height);
    NBVariantEditors::GeoPosition editor;
    // Starts away from zero, so that an expected 0 can only come from reading the text and not
    // from an untouched default.
    setPosition(editor, 1, 1, 1);
    line(editor)->setText(text);
    const NBVariant v = editor.value();
    QCOMPARE(v.userType(), qMetaTypeId<NBGeoPosition>());
    const NBGeoPosition p = v.value<NBGeoPosition>();
    // Whatever was typed, the result is geodetic: latitude, longitude, height.
    QCOMPARE(p.coordinateSystem(), NBGeoPosition::Geodetic);
    QCOMPARE(p.latitude(), lat);
    QCOMPARE(p.longitude(), lon);
    QCOMPARE(p.height(), height);
}

// Small negative numbers are the hard case: -0.004 at two decimals would print as "-0.00", and the
// text must drop that sign. The last row also shows that a latitude far beyond 90 is written as it
// is, without clamping.
void tst_GeoPositionEditor::writtenTextReadsBack_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("rounds to zero below")
        << QByteArray("-0.000000001, -0.0000000049, -0.004") << "0.00000000, 0.00000000, 0.00";
    QTest::newRow("negative zero") << QByteArray("-0;-0") << "0.00000000, 0.00000000, 0.00";
    // The counterpart just past the rounding limit: -0.000000006 becomes -0.00000001 and keeps its
    // sign. The double nearest to 0.005 is slightly above it, so the height becomes -0.01.
    QTest::newRow("just not zero") << QByteArray("-0.000000006, 1, -0.005")
                                   << "-0.00000001, 1.00000000, -0.01";
    // A height that rounds to zero from below, as a fuzz run found it.
    QTest::newRow("found by fuzzing") << QByteArray::fromHex(
        "30393939393930302c203137392e39393939393939392c202d2e3030303230303031302ce92100000061"
        "000020302e30ffff5f60000c4b44")
                                      << "9999900.00000000, 179.99999999, 0.00";
}

void tst_GeoPositionEditor::writtenTextReadsBack()
{
    QFETCH(QByteArray, typed);
    QFETCH(QString, written);
    // Text to position to text gives the normal form. Repeating the trip on that form must change
    // nothing, or a value would drift each time it is shown and read back.
    const NBString text = GeoPositionText::toText(GeoPositionText::fromText(QString::fromUtf8(typed)));
    QCOMPARE(QString(text), written);
    QCOMPARE(GeoPositionText::toText(GeoPositionText::fromText(text)), text);
}

void tst_GeoPositionEditor::variantConversionsAndRegistration()
{
    // Nothing is registered in this test: the conversions to and from text and the editor must
    // already be there once the library is loaded.
    const NBVariant v(QVariant::fromValue(NBGeoPosition(10, 20, 30)));
    QCOMPARE(v.toString(), QStringLiteral("10.00000000, 20.00000000, 30.00"));
    QCOMPARE(v.value<NBString>(), NBString(QStringLiteral("10.00000000, 20.00000000, 30.00")));
    const QVariant text(QStringLiteral("1;2"));
    QVERIFY(text.canConvert<NBGeoPosition>());
    QCOMPARE(text.value<NBGeoPosition>(), NBGeoPosition(1, 2, 0));

    QVERIFY(NBVariantEditorBase::hasEditor(qMetaTypeId<NBGeoPosition>()));
    QWidget parent;
    // The editor is a child of the local widget, which deletes it at the end of the test.
    NBVariantEditorBase *editor = NBVariantEditorBase::createEditor(qMetaTypeId<NBGeoPosition>(), &parent);
    QVERIFY(qobject_cast<NBVariantEditors::GeoPosition *>(editor));
    QCOMPARE(editor->parent(), &parent);
    // A type without a registered editor gives null, so callers have to check the result.
    QCOMPARE(NBVariantEditorBase::createEditor(QMetaType::QBitArray), nullptr);
}

void tst_GeoPositionEditor::earthCentredPositionsConvert()
{
    // A point on the equator at the prime meridian, 100 m up.
    const NBGeoPosition ecef(NBVector<double>{6378137.0 + 100.0, 0.0, 0.0}, NBGeoPosition::EarthCentered);
    // The point lies 6378237 m out on the x axis, and the equatorial radius of 6378137 m leaves a
    // height of 100. toText() has to convert to geodetic itself, as it is handed earth-centred
    // coordinates.
    QCOMPARE(QString(GeoPositionText::toText(ecef)), QStringLiteral("0.00000000, 0.00000000, 100.00"));
    const NBGeoPosition there(48.1372, 11.5756, 519.0);
    const NBGeoPosition back =
        there.transformed(NBGeoPosition::EarthCentered).transformed(NBGeoPosition::Geodetic);
    // The round trip is not exact in floating point. 1e-9 degrees is about 0.1 mm on the ground,
    // the same as the tolerance for the height.
    QVERIFY(qAbs(back.latitude() - 48.1372) < 1e-9);
    QVERIFY(qAbs(back.longitude() - 11.5756) < 1e-9);
    QVERIFY(qAbs(back.height() - 519.0) < 1e-4);
    // The conversion to Qt's type is given the earth-centred position too and must not take x, y,
    // z for latitude, longitude and altitude.
    const QGeoCoordinate q = NB2QGeoPosition(ecef);
    QVERIFY(qAbs(q.latitude()) < 1e-9);
    QVERIFY(qAbs(q.altitude() - 100.0) < 1e-4);
}

void tst_GeoPositionEditor::readOnlyAttribute()
{
    NBVariantEditors::GeoPosition editor;
    // isVisible() is false for any child of a hidden window, so the button checks below need the
    // editor on screen.
    editor.show();
    auto *button = editor.findChild<QToolButton *>(QStringLiteral("buttonMap"));
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("Select on map ..."));
    QVERIFY(button->isVisible());
    editor.applyAttributes({{NBValueTree::Attribute::readOnly, NBVariant(true)}});
    QVERIFY(line(editor)->isReadOnly());
    QVERIFY(!button->isVisible());
    // Attributes without a readOnly entry leave the state as it was; only an explicit false makes
    // the editor writable again.
    editor.applyAttributes({});
    QVERIFY(line(editor)->isReadOnly());
    QVERIFY(!button->isVisible());
    editor.applyAttributes({{NBValueTree::Attribute::readOnly, NBVariant(false)}});
    QVERIFY(!line(editor)->isReadOnly());
    QVERIFY(button->isVisible());
}

// The toolkit's variant and value tree editors take this editor for geo
// positions, pass it their attributes and read the typed text back.
void tst_GeoPositionEditor::chosenByTheValueEditors()
{
    NBVariantEdit edit;
    edit.setValue(NBVariant(QVariant::fromValue(NBGeoPosition(10, 20, 30))));
    auto *typed = qobject_cast<NBVariantEditors::GeoPosition *>(edit.typedEditor());
    QVERIFY(typed);
    // Typed and generic editor exclude each other: one is null while the other is in use, and the
    // value's type decides which.
    QVERIFY(!edit.genericEditor());
    line(edit)->setText(QStringLiteral("1;2"));
    const NBGeoPosition read = edit.value().value<NBGeoPosition>();
    QCOMPARE(GeoPositionText::toText(read), NBString(QStringLiteral("1.00000000, 2.00000000, 0.00")));
    edit.applyAttributes({{NBValueTree::Attribute::readOnly, NBVariant(true)}});
    QVERIFY(line(edit)->isReadOnly());
    // Another type gives the generic editor back.
    edit.setValue(NBVariant(QStringLiteral("x")));
    QVERIFY(!edit.typedEditor());
    QVERIFY(edit.genericEditor());

    NBValueTreeEdit tree;
    tree.setTree(
        {{"site", QVariantMap{{"position", QVariant::fromValue(NBGeoPosition(55.75583, 37.6173, 120))}}}});
    // The leaf is addressed by its path of keys. The position sits one level down, so the tree
    // must pass the type on through the nested map.
    NBVariantEdit *leaf = tree.editor({"site", "position"});
    QVERIFY(leaf && qobject_cast<NBVariantEditors::GeoPosition *>(leaf->typedEditor()));
    QCOMPARE(line(*leaf)->text(), QStringLiteral("55.75583000, 37.61730000, 120.00"));
}

// selectOnMap() blocks until the dialog closes, so the work is queued first and runs inside its
// event loop. An unexpected modal dialog is rejected so that the test cannot hang, and during() is
// then not called.
bool tst_GeoPositionEditor::runDialog(NBVariantEditors::GeoPosition &editor,
                                      const std::function<void(QDialog *)> &during)
{
    bool ran = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("GeoPositionMap")) {
            if (dialog)
                dialog->reject();
            return;
        }
        ran = true;
        during(dialog);
        // A check that failed inside leaves the dialog open.
        if (dialog->isVisible())
            dialog->reject();
    });
    const bool accepted = editor.selectOnMap();
    // False as well when the expected dialog never showed, so a caller that requires acceptance
    // fails.
    return ran ? accepted : false;
}

void tst_GeoPositionEditor::okTakesThePickedPointAndKeepsHeight()
{
    NBVariantEditors::GeoPosition editor;
    setPosition(editor, 55.75583, 37.6173, 120);
    m_names.insert("lat=10.00000000&lon=20.00000000", "Picked place");
    // A failed check inside the lambda only leaves the lambda. The flag, tested after the dialog
    // has closed, shows that the first checks were passed.
    bool sawStart = false;
    const bool accepted = runDialog(editor, [&](QDialog *dialog) {
        auto *map = dialog->findChild<MapView *>(QStringLiteral("map"));
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("label"));
        QVERIFY(map && label);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Select on map"));
        QCOMPARE(map->zoomPower(), 15.0);
        // The map keeps latitude in x and longitude in y.
        QVERIFY(qAbs(map->center().x() - 55.75583) < 1e-9);
        // The marker starts on the value with its place name.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("somewhere"), 15000);
        sawStart = true;
        // Optional: with the variable set, a picture of the dialog is saved to the path it names,
        // once the tile under the marker has arrived.
        if (!qEnvironmentVariableIsEmpty("TQL_MAP_SHOT")) {
            // The tile under the marker (the background is redrawn as it
            // comes).
            QTRY_VERIFY(map->tileCache()->hasTile(OSM::TileIndex(15, 19808, 10243)));
            dialog->grab().save(qEnvironmentVariable("TQL_MAP_SHOT"));
        }
        QCOMPARE(map->items().size(), 1);
        // Emits the map's signal directly instead of sending mouse events, so the point is exact.
        // The one existing marker moves there; no second one is added.
        emit map->mapClicked(QPointF(10, 20));
        QCOMPARE(map->items().first()->position(), QPointF(10, 20));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Picked place"), 15000);
        dialog->accept();
    });
    QVERIFY(sawStart);
    QVERIFY(accepted);
    // A click carries no height, so the 120 has to come from the value the editor held before.
    QCOMPARE(line(editor)->text(), QStringLiteral("10.00000000, 20.00000000, 120.00"));
}

void tst_GeoPositionEditor::cancelKeepsTheLine()
{
    NBVariantEditors::GeoPosition editor;
    setPosition(editor, 1, 2, 3);
    const bool accepted = runDialog(editor, [&](QDialog *dialog) {
        // The click moves the choice inside the dialog, but rejecting must leave the editor's line
        // untouched, height included.
        emit dialog->findChild<MapView *>()->mapClicked(QPointF(10, 20));
        dialog->reject();
    });
    QVERIFY(!accepted);
    QCOMPARE(line(editor)->text(), QStringLiteral("1.00000000, 2.00000000, 3.00"));
}

void tst_GeoPositionEditor::placeNameIsPlainText()
{
    NBVariantEditors::GeoPosition editor;
    setPosition(editor, 0, 0, 0);
    // The name comes from a server and may contain markup, which must appear literally and not be
    // rendered or load the image.
    m_names.insert("lat=0.00000000&lon=0.00000000", "<b>bold</b><img src='file:///etc/hostname'>");
    runDialog(editor, [&](QDialog *dialog) {
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("label"));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(),
                                  QStringLiteral("<b>bold</b><img src='file:///etc/hostname'>"), 15000);
        // text() returns the same string in every format, so the comparison above would pass for
        // rich text as well; only the format tells them apart.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        dialog->reject();
    });
}

void tst_GeoPositionEditor::onlyTheLastOfQuickClicksNamesThePlace()
{
    NBVariantEditors::GeoPosition editor;
    setPosition(editor, 0, 0, 0);
    // Without this the peer would answer at once, and the order of the answers could not be
    // chosen.
    m_holdGeocoder = true;
    bool checked = false;
    runDialog(editor, [&](QDialog *dialog) {
        auto *map = dialog->findChild<MapView *>();
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("label"));
        for (int i = 1; i <= 3; ++i)
            emit map->mapClicked(QPointF(i, i));
        // Each click cancels the one before; the server may never see the
        // cancelled ones. The last one is held until answered here.
        const auto idOf = [&](const QByteArray &lat) {
            // Finds the first place name request whose query starts with this latitude, or -1 if
            // none has arrived. The full eight decimals keep one click from matching another.
            for (const HttpPeer::Request &r : m_peer->requests())
                if (r.path() == "/reverse" && r.query().startsWith("lat=" + lat))
                    return r.id;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(idOf("3.00000000") >= 0, 15000);
        // No name has been received yet, so the label shows its placeholder.
        QCOMPARE(label->text(), QStringLiteral("-"));
        HttpPeer::Answer early;
        early.body = R"({"display_name":"earlier"})";
        HttpPeer::Answer last;
        last.body = R"({"display_name":"third"})";
        QVERIFY(m_peer->respond(idOf("3.00000000"), last));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("third"), 15000);
        // The newest request is answered first and all those still held afterwards, the reverse of
        // the click order. An answer to an older click must not replace "third".
        for (int id : m_peer->held())
            m_peer->respond(id, early);
        // Lets pending events be handled before the label is read again.
        QTest::qWait(0);
        QCOMPARE(label->text(), QStringLiteral("third"));
        checked = true;
    });
    // Fails if a check inside the dialog stopped early or the dialog never opened; runDialog()
    // returns false here in any case, as the dialog is rejected.
    QVERIFY(checked);
}

// The class is declared in this .cpp, so its moc output is included below.
TQL_NETNS_TEST_MAIN(tst_GeoPositionEditor)
#include "tst_geopositioneditor.moc"
