// Writes the seed corpora of the fuzz harnesses with the project's own
// writers, so that no binary sample needs to be kept in the source tree and
// the seeds follow every change of a format:
//
//     tql_fuzz_seeds <folder>      one sub-folder per harness, one file per seed
//
// Each harness starts from valid input of its parser and mutates from there.

#include "fuzzidentity.h"
#include "fuzzserver.h"
#include <Dali/ballast_collection.h>
#include <Dali/dalidesigner.h>
#include <Dali/dalipluginpacket.h>
#include <Dali/dalirs485driver.h>
#include <Energomera/energomeraanswer.h>
#include <Modbus/modbuspluginpacket.h>
#include <Relays/relaysdesigner.h>
#include <Relays/relayspluginpacket.h>
#include <Tavik/tavikdesigner.h>
#include <Tavik/tavikpluginpacket.h>
#include <Telegram/tqlbot.h>
#include <Vemla/vemladesigner.h>
#include <Vemla/vemlapluginpacket.h>
#include <common/arduinoidetree.h>
#include <common/blockfixture.h>
#include <common/dalidocument.h>
#include <common/devicedbfixture.h>
#include <common/ethernetviews.h>
#include <common/glscene.h>
#include <common/markdowncases.h>
#include <common/metersimulator.h>
#include <common/modbusslave.h>
#include <common/modelfixtures.h>
#include <common/moduledocuments.h>
#include <common/modulesimulator.h>
#include <common/projectfixture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <device_widget/devicewidget.h>
#include <glstage/glprimitives.h>
#include <glstage/glstage.h>
#include <glstage/stgfile.h>
#include <hexlang/hexlang.h>
#include <kel/blockview.h>
#include <kel/chunkstream.h>
#include <kel/decorstream.h>
#include <kel/evalspinbox.h>
#include <kel/keltypes.h>
#include <kel/nbqt.h>
#include <kel/propertystorage.h>
#include <kel/qnbconfig.h>
#include <kel/qsingleapplication.h>
#include <kel/sessionmanager.h>
#include <kel_map/geopositiontext.h>
#include <kel_map/osmgeocoding.h>
#include <neb/nbbinarystream.h>
#include <neb/nbchunkstream.h>
#include <neb/nbconnection.h>
#include <neb/nbcrypt.h>
#include <neb/nbethernet.h>
#include <neb/nbfile.h>
#include <neb/nbserial.h>
#include <neb/nbvariant.h>
#include <neb/nbvarint.h>
#include <neb/nbvozuz.h>
#include <server/server_election.h>
#include <shared/tqassembly.h>
#include <shared/tqbase.h>
#include <shared/tqfreshness.h>
#include <shared/tqlobject.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqlserverdata.h>
#include <shared/tqlserverproject.h>
#include <shared/tqmulticast.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqserver.h>
#include <shared/tqstreamtcp.h>
#include <tql_architect/core.h>
#include <tql_architect/database_buses.h>
#include <tql_architect/database_devices.h>
#include <tql_architect/designer_view.h>
#include <tql_architect/tql_architect.h>
#include <tql_relay/relay_names.h>
#include <tqlstudio/form_widget.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/tqlwidgets.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <memory>

namespace {

// The output folder, taken from the first argument. main() must set it before it calls a seed
// writer, because seed() builds each path from it; the writers pass just a harness name and a seed
// name.
QString g_root;
// Failed reads, writes, saves and form loads add up here instead of ending the run, so one run
// reports them all. main() turns a non-zero count into exit code 1, which makes an incomplete
// corpus visible to the caller.
int g_failures = 0;

// Harness and name together are the whole identity of a seed, so a name must be unique within its
// harness. The sub-folder is not made here; that is left to writeFile(). A failed write is
// reported and counted and the caller carries on, which is why no caller looks for a result.
void seed(const QString &harness, const QString &name, const QByteArray &bytes)
{
    const QString path = g_root + QLatin1Char('/') + harness + QLatin1Char('/') + name;
    if (!TestFiles::writeFile(path, bytes)) {
        fprintf(stderr, "tql_fuzz_seeds: cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

// A file the seeds are made of (none of them is empty); one that cannot be
// read counts as a failure.
QByteArray readSource(const QString &path)
{
    // An empty result stands for failure here, so a source that really is empty would be counted
    // as one too. The empty array is still returned and callers do go on to write a seed from it;
    // the count in g_failures is what tells such a run from a good one.
    const QByteArray bytes = TestFiles::readFile(path);
    if (bytes.isEmpty()) {
        fprintf(stderr, "tql_fuzz_seeds: cannot read %s\n", qPrintable(path));
        ++g_failures;
    }
    return bytes;
}

// The stream version is not part of the bytes, so the harness has to read with the same number
// that is passed here. It is set before the value is written because it decides how strings,
// variants and colours are laid out. 12 is the layout of Qt 4.6 to 4.8.
template <class T>
QByteArray qtStream(const T &value, int version = 12)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(version);
    s << value;
    return bytes;
}

// The counterpart of qtStream() for the neb stream, which is given no version here. T needs an
// operator<< for NBBinaryStream; lists, maps and single records all go through this one function.
template <class T>
QByteArray nbStream(const T &value)
{
    NBBinaryStream<> s;
    s << value;
    return s.data();
}

// One value of each common variant kind: integer, string, floating point, boolean, string list,
// and a list that holds a map, so that a reader has to recurse. A QVariantMap iterates in key
// order, so the stored order is level, name, nested, on, ratio, rooms, whatever the order of the
// inserts.
QVariantMap sampleMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("level"), 42);
    map.insert(QStringLiteral("name"), QStringLiteral("pump 1"));
    map.insert(QStringLiteral("ratio"), 0.75);
    map.insert(QStringLiteral("on"), true);
    map.insert(QStringLiteral("rooms"), QStringList{"hall", "kitchen"});
    map.insert(QStringLiteral("nested"), QVariantList{1, QStringLiteral("two"), QVariantMap{{"x", 3}}});
    return map;
}

// Shared by the platform, project and device database seeds, so a property added here changes the
// bytes of all of them. It mixes plain values with the toolkit's own variant types (Enum, File,
// Dir) and a colour, and leaves the third and fourth arguments out in some calls, so both set and
// default values are stored.
PropertyStorage sampleStorage()
{
    PropertyStorage storage;
    storage.addProperty(QStringLiteral("name"), QStringLiteral("Boiler room"), QStringLiteral("shown name"));
    storage.addProperty(QStringLiteral("address"), 17, QString(), 1);
    storage.addProperty(QStringLiteral("interval"), 2.5);
    storage.addProperty(QStringLiteral("enabled"), true, QString(), 2);
    storage.addProperty(QStringLiteral("rooms"), QStringList{"a", "b"});
    storage.addProperty(QStringLiteral("mode"), QVariant::fromValue(KEL::Enum({"off", "auto", "manual"}, 1)));
    storage.addProperty(QStringLiteral("script"), QVariant::fromValue(KEL::File("main.js", "*.js", true)));
    storage.addProperty(QStringLiteral("folder"), QVariant::fromValue(KEL::Dir("res", true)));
    storage.addProperty(QStringLiteral("colour"), QColor(10, 20, 30));
    return storage;
}

// ---- Toolkit widgets and application classes -----------------------------------

void toolkitSeeds()
{
    // Numbers the expressions in list order, giving e0 to e4. Beside plain arithmetic they hold a
    // division by zero, a comma between digits, deep parentheses followed by a run of signs, and a
    // lone number.
    int n = 0;
    for (const char *expression : {"2*(3+4)", "1/0", "-(1.5e3 + .5) / 2,5", "((((((((1))))))))*-+-2", "7"})
        seed("evalexpression", QStringLiteral("e%1").arg(n++), QByteArray(expression));

    // Puts the message's length before it as four big-endian bytes: an empty message becomes 00 00
    // 00 00, one of 300 bytes starts with 00 00 01 2c. The length does not count its own four
    // bytes.
    auto frame = [](const QByteArray &message) {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(quint32(message.size()), bytes.data());
        return bytes + message;
    };
    const QByteArray arguments =
        QSingleApplication::encodeArguments({QStringLiteral("/usr/bin/prog"), QStringLiteral("x.abc"),
                                             QStringLiteral("-a"), QStringLiteral("5")});
    seed("singleinstance", "arguments", frame(arguments));
    // Two messages in one input, so that the reader has to find the start of the second from the
    // length of the first. The second is the encoding of an empty argument list.
    seed("singleinstance", "two", frame(arguments) + frame(QSingleApplication::encodeArguments({})));

    // The older session form, as the toolkit and the panel wrote it: one
    // variant map on a Qt data stream of version 12.
    QVariantMap old;
    old.insert(QStringLiteral("window/PanorWindowBase"), QByteArray::fromHex("01d9d0cb00030000"));
    old.insert(QStringLiteral("checked/checkAutoConnectLast"), true);
    old.insert(QStringLiteral("tab/tabs"), 1);
    old.insert(QStringLiteral("Main/state"), QByteArray("state"));
    // The second entry is a null string, not an empty one. A Qt data stream keeps the two apart:
    // null is written as the length ffffffff, empty as the length 0.
    old.insert(QStringLiteral("names"), QStringList{QStringLiteral("a"), QString()});
    old.insert(QStringLiteral("ratio"), 2.5);
    old.insert(QStringLiteral("title"), QStringLiteral("Hall"));
    seed("session", "panel", qtStream(old, 12));
    // An empty map is just its count, four zero bytes, the shortest valid session of this form.
    seed("session", "empty", qtStream(QVariantMap(), 12));
}

// ---- Map library: geocoder answers and geo-position texts -------------------

void mapSeeds()
{
    // Compact output keeps white space out of the seeds, so the fuzzer's changes hit keys and
    // values. The "array" seed below goes round this helper: it has an array at the top level
    // instead of an object, and Qt's default indented layout.
    const auto answer = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    seed("geocoder_answer", "place",
         answer(QJsonObject{{"place_id", 1234},
                            {"lat", "55.7558300"},
                            {"lon", "37.6173000"},
                            {"display_name", "Red Square, Moscow, Russia"},
                            {"address", QJsonObject{{"city", "Moscow"}, {"country_code", "ru"}}},
                            {"boundingbox", QJsonArray{"55.75", "55.76", "37.61", "37.62"}}}));
    // From here on the answers depart from "place" one property at a time: no display name;
    // coordinates and name of other JSON types than strings (a number, a boolean, a number); an
    // error member with no position; and a name that carries HTML with a local file URL.
    seed("geocoder_answer", "noname", answer(QJsonObject{{"lat", "-0.5"}, {"lon", "0"}}));
    seed("geocoder_answer", "numbers", answer(QJsonObject{{"lat", 1.5}, {"lon", true}, {"display_name", 7}}));
    seed("geocoder_answer", "error", answer(QJsonObject{{"error", "Unable to geocode"}}));
    seed("geocoder_answer", "markup", answer(QJsonObject{{"display_name", "<img src=\"file:///etc/x\">"}}));
    seed("geocoder_answer", "array", QJsonDocument(QJsonArray{QJsonObject{{"display_name", "x"}}}).toJson());

    int n = 0;
    // The positions cover a zero latitude, negative values, a point just inside the limits of 90
    // and 180 degrees, and a negative height. They are written by toText(), while the two seeds
    // after the loop are typed by hand: one has a bare semicolon between its numbers, the other is
    // a single number with no separator.
    for (const NBGeoPosition &p : {NBGeoPosition(55.75583, 37.6173, 120), NBGeoPosition(0, -0.5, 0),
                                   NBGeoPosition(-89.999999, 179.99999999, -12.5), NBGeoPosition(10, 20, 30)})
        seed("geoposition_text", QStringLiteral("p%1").arg(n++), GeoPositionText::toText(p).toUtf8());
    seed("geoposition_text", "semicolon", "10;20");
    seed("geoposition_text", "one", "10");
}

// ---- 3D model importers ----------------------------------------------------

void modelSeeds()
{
    using namespace ModelFixtures;
    // In "smoothed", vertex 4 repeats the position of vertex 1, (1, 0, 0). Face (4, 2, 3)
    // therefore meets face (0, 1, 2) at a point with equal coordinates but another index. The last
    // list has one value per face, so it must stay as long as the face list.
    seed("model3ds", "scene", sample3ds());
    seed("model3ds", "smoothed",
         file3ds({mesh3ds("S", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}},
                          {{0, 1, 2}, {4, 2, 3}, {0, 2, 3}}, {1, 1, 3})}));
    seed("modelase", "scene", sampleAse());
    // The light stands before the mesh here, so the importer meets an object without triangles
    // first.
    seed("modelase", "light-first",
         (aseHeader() + aseMaterials(0, 0) + aseLight(QStringLiteral("L"))
          + aseMesh(aseTriangle(QStringLiteral("T"))))
             .toUtf8());
    seed("modeldae", "scene", sampleDae());
    // The texture is reached through a chain of names, each of which must match the next: the
    // diffuse texture names "samp", that sampler's source is "surf", the surface is initialised
    // from "img", and the image with that id holds the file URL. Renaming one link alone would
    // leave the later ones unreachable.
    seed("modeldae", "texture",
         daeDocument(
             QStringLiteral(
                 "<library_images><image id=\"img\"><init_from>file:///tmp/wood.png</init_from></image>"
                 "</library_images><library_effects><effect id=\"fx\"><profile_COMMON>"
                 "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
                 "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
                 "<technique sid=\"common\"><lambert><diffuse><texture texture=\"samp\" texcoord=\"uv\"/>"
                 "</diffuse></lambert></technique></profile_COMMON></effect></library_effects>"),
             QStringLiteral("FBX exporter")));
    // Model and material library travel in one input with a zero byte between them, which works
    // because neither text format uses that byte. "no-library" has no zero byte and names a
    // library that does not come with it.
    seed("modelobj", "scene", sampleObj("model.mtl") + QByteArray(1, '\0') + sampleMtl());
    seed("modelobj", "no-library", sampleObj("missing.mtl"));
}

// ---- 3D scene view -------------------------------------------------------------

void glstageSeeds(const QString &work)
{
    // The scene writers take a path rather than a buffer, so each object goes through the work
    // folder: save under a name given by this helper, then read the bytes back with readSource().
    // The lambda holds work by reference and must not outlive the call.
    auto file = [&work](const QString &name) { return work + QLatin1Char('/') + name; };
    std::unique_ptr<GLObjectBase> scene(GLScene::scene());
    if (!saveToSTGFile(file("scene.stg"), scene.get()))
        ++g_failures;
    seed("stgfile", "scene", readSource(file("scene.stg")));
    // The vertex array is filled by hand with nine floats, three corners of three coordinates, so
    // that this seed holds exactly one triangle beside the cube's own sizes 2, 4 and 6.
    GLPrimitiveCube cube(2, 4, 6);
    cube.vbo.vertices = {-1, -2, -3, 1, -2, -3, 1, -2, 3};
    cube.name = QStringLiteral("cube");
    if (!saveToSTGFile(file("cube.stg"), &cube))
        ++g_failures;
    seed("stgfile", "one", readSource(file("cube.stg")));

    // Borrowed from the scene's tree, so it may be used just as long as scene is alive.
    GLObjectBase *wall = scene->child(0);
    if (!wall->vbo.saveToFile(file("wall.vbo")))
        ++g_failures;
    // Even first byte: the file as written; odd: the block's contents.
    const QByteArray wallFile = readSource(file("wall.vbo"));
    seed("vbofile", "triangle", QByteArray(1, '\0') + wallFile);
    // A VBO file is one qCompress() block, and this seed holds what is inside it. A fuzzer can
    // hardly change compressed data and keep it valid, so the unpacked form lets it reach the
    // parser behind the decompression. Should the block not unpack, qUncompress() returns nothing
    // and the seed shrinks to its first byte.
    seed("vbofile", "triangle-contents", QByteArray(1, '\1') + qUncompress(wallFile));
    // Three floats make a single vertex, which is less than a whole triangle.
    GLVBO points;
    points.vertices = {1, 2, 3};
    if (!points.saveToFile(file("point.vbo")))
        ++g_failures;
    seed("vbofile", "point", QByteArray(1, '\0') + readSource(file("point.vbo")));

    // One view serves all four seeds, so the order counts: each untouched state is saved before
    // the calls that change it. The feature set under the bare number 40 holds a string, where the
    // two named features hold a boolean and a number.
    GLStage view;
    seed("glfeatures", "defaults", view.saveFeatures());
    view.setFeature(GLStage::Shadows, true);
    view.setFeature(GLStage::DOFFocus, 2.5);
    view.setFeature(40, QStringLiteral("custom"));
    seed("glfeatures", "changed", view.saveFeatures());
    seed("glcamera", "fresh", view.saveCamera());
    // The orbit, the move and the field of view all come after the "fresh" camera has been saved;
    // moved above that line they would make both camera seeds alike.
    view.camera()->orbitZ(30.f);
    view.camera()->flyCloser(0.3f);
    view.setFOV(45.f);
    seed("glcamera", "moved", view.saveCamera());
}

// ---- Platform -------------------------------------------------------------------

void platformSeeds()
{
    QByteArray varints;
    // The values sit at edges: 127 is the largest number that fits seven bits and 128 the first
    // that does not, 300 needs nine bits, and the last two are the largest 32-bit and 64-bit
    // numbers. They are appended to one buffer with nothing between them, so a reader has to find
    // each end from the bytes themselves.
    for (quint64 v : {0ull, 1ull, 127ull, 128ull, 300ull, 0xffffffffull, ~0ull})
        NBVarint::append(varints, v);
    seed("varint", "values", varints);

    // Ids as the harness reads them: id % 8 picks the type.
    ChunkStream cs;
    // Together the ids cover all eight remainders: the text under id 8 is type 0, since 8 % 8 = 0,
    // and ids 1 to 7 stand for themselves. A chunk's value must therefore be of the type its id
    // selects, or the harness reads it as something else. The ids are not in rising order.
    cs.add(8, QStringLiteral("text")).add(1, QStringList{"a", "b"}).add(3, qint32(7));
    cs.add(4, QVariant(sampleMap())).add(5, sampleMap()).add(6, QVariantList{1, "x"});
    cs.add(2, QByteArray("bytes")).add(7, QVariantHash{{"k", 2.5}});
    seed("chunkstream", "record", cs.data());
    // Here the record is streamed as a value through operator<<, the way it lies inside another
    // document, while "record" is its bare data.
    seed("chunkstream", "nested", qtStream(cs));

    seed("propertystorage", "storage", qtStream(sampleStorage()));
    // Written with stream version 19, the layout of Qt 5.13, whereas the seed above uses 12. The
    // harness has to read this one with 19.
    seed("propertystorage", "list", qtStream(sampleStorage().toList(), 19));

    // The first byte names the type that follows: 0 a storage, 1 a map of storages, 2 a colour, 3
    // an image. A new kind needs a number of its own here and in the harness.
    seed("propertystorage_nb", "storage", QByteArray(1, 0) + nbStream(sampleStorage()));
    QMap<QString, PropertyStorage> storages;
    storages.insert(QStringLiteral("pump"), sampleStorage());
    // An empty storage after a filled one: the map is in key order, so "pump" comes first and the
    // reader must cope with a record without properties at the end.
    storages.insert(QStringLiteral("valve"), PropertyStorage());
    seed("propertystorage_nb", "map", QByteArray(1, 1) + nbStream(storages));
    seed("propertystorage_nb", "colour", QByteArray(1, 2) + nbStream(QColor(1, 2, 3, 4)));
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    seed("propertystorage_nb", "image", QByteArray(1, 3) + nbStream(image));

    QNBConfig config;
    // This text is not the seed itself. It is parsed, one value is added, and writeAll() then
    // produces the bytes, so the seed has the writer's own layout. The text covers a comment, keys
    // with a type suffix, a section and an empty section line, a list and a value continued on a
    // second line.
    config.parse(QStringLiteral("# the server\nport = 13361\nname:s = Boiler house\n[db]\n"
                                "path = /var/lib/tql\nlist:l = a%|%b\n[]\ntext = first \\\n  second\n"));
    config.setValue(QStringLiteral("cloud.enabled"), QStringLiteral("yes"), QStringLiteral("b"), false);
    seed("qnbconfig", "config", config.writeAll().toUtf8());

    {
        // The order of these sixteen values is fixed by the harness, which knows each by its
        // position from 0 to 15: the boolean is read 0, the plain QString read 7, and the map
        // appended last is read 15. Inserting a value moves all that follow.
        NBBinaryStream<> s;
        s << true << qint8(-2) << quint16(513) << qint32(-7) << quint64(1) << 1.5 << 2.5f
          << QStringLiteral("text") << NBString(QStringLiteral("nb")) << QByteArray("raw")
          << QStringList{"a", "b"} << NBDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)))
          << QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)) << QVector<qint32>{1, 2, 3}
          << QList<QPair<QString, quint8>>{{"k", 1}};
        QMap<QString, QByteArray> map{{"a", "1"}, {"b", "2"}};
        s << map;
        // Sixteen half bytes: the reads 0..15 in order.
        seed("binarystream", "all", QByteArray::fromHex("1032547698badcfe") + s.data());
    }

    {
        NBChunkStream chunks;
        // Each chunk has an id and a value of one type, and again the order of ids is not
        // ascending (6 comes first). The second seed below holds the same bytes wrapped as one
        // byte array value, as a chunk record looks when it is nested in another stream.
        chunks << NBChunkStream::ChunkConst<qint32>(6, 9)
               << NBChunkStream::ChunkConst<NBString>(1, NBString(QStringLiteral("name")))
               << NBChunkStream::ChunkConst<QByteArray>(2, QByteArray("bytes"))
               << NBChunkStream::ChunkConst<QStringList>(3, QStringList{"x", "y"})
               << NBChunkStream::ChunkConst<NBDateTime>(4,
                                                        NBDateTime(QDateTime(QDate(2021, 2, 3), QTime(4, 5))))
               << NBChunkStream::ChunkConst<QVariant>(5, QVariant(sampleMap()));
        seed("nbchunkstream", "record", chunks.data());
        seed("nbchunkstream", "block", nbStream(QByteArray(chunks.data())));
    }

    {
        NBBinaryStream<> s;
        s << QVariant(42) << QVariant(QStringLiteral("text")) << QVariant(sampleMap())
          << QVariant(QStringList{"a"});
        seed("nbvariant", "basic", s.data());
        // These variants hold types beyond Qt's plain ones, so their reader takes another path
        // than for "basic": the toolkit's Enum, a server address filled field by field as a cloud
        // address, a colour and a date.
        NBBinaryStream<> c;
        ServerAddress address;
        address.type = TQNetworkTypes::Cloud;
        address.host = QStringLiteral("relay");
        address.cloudName = QStringLiteral("house");
        address.port = 13561;
        c << QVariant::fromValue(KEL::Enum({"a", "b"}, 0)) << QVariant::fromValue(address)
          << QVariant(QColor(Qt::blue)) << QVariant(QDateTime(QDate(2022, 3, 4), QTime(5, 6)));
        seed("nbvariant", "custom", c.data());
        NBBinaryStream<> l;
        // Lists and hashes inside a list make the variant reader call itself; the byte array,
        // point and rectangle after them show whether it stopped at the right place.
        l << QVariant(QVariantList{QVariantList{1, 2}, QVariantHash{{"k", 1.5}}}) << QVariant(QByteArray("x"))
          << QVariant(QPointF(1, 2)) << QVariant(QRect(1, 2, 3, 4));
        seed("nbvariant", "containers", l.data());
    }

    {
        NBConnectionModel model;
        model.name = QStringLiteral("plant");
        // These devices are made just for their constructFullPath() text; none of them is opened.
        // "bus" and "bus2" take their path from the same serial object, so the model holds two
        // names for one device.
        NBFile file(QStringLiteral("/tmp/tql-fuzz-none"));
        NBSerial serial(QStringLiteral("/dev/ttyS0"));
        NBEthernet tcp;
        model.devices.append({QStringLiteral("log"), file.constructFullPath()});
        model.devices.append({QStringLiteral("bus"), serial.constructFullPath()});
        model.devices.append({QStringLiteral("bus2"), serial.constructFullPath()});
        model.devices.append({QStringLiteral("net"), tcp.constructFullPath()});
        // The filter refers to devices by name, so "bus" and "net" must be names from the list
        // above. Its header is the two bytes d0 c0 and its payload size 7.
        NBConnectionModel::Filter filter;
        filter.name = QStringLiteral("frames");
        filter.devices = QStringList{"bus", "net"};
        filter.header = QByteArray::fromHex("d0c0");
        filter.payloadSize = 7;
        model.filters.append(filter);
        seed("connectionmodel", "model", model.toText());
        seed("connectionmodel", "empty", NBConnectionModel().toText());
    }

    // Filter 1, header d0c0, payload 3, chunks of 5 bytes.
    seed("packetextractor", "frames",
         QByteArray::fromHex("01020b05d0c0") + QByteArray::fromHex("00d0c0010203d0c0040506ffd0"));

    {
        // Operations (see the harness): frames from the peer, then deliveries.
        QByteArray ops = QByteArray("frame-one") + QByteArray(1, 0) + QByteArray("frame-two");
        ops += QByteArray::fromHex("03020301ff0201");
        seed("streampacker", "session", ops);
    }
}

// ---- Block view forms ---------------------------------------------------------------

void blockSeeds()
{
    const QStringList kinds{"text", "simple", "rect", "ellipse", "line", "picture"};
    // Takes the kinds in pairs, so three blocks show all six: text with simple (b0), rect with
    // ellipse (b2), line with picture (b4). The step of 2 also shows in the names state-0, state-2
    // and state-4, and it needs an even number of kinds, since kinds.at(i + 1) is read on each
    // turn.
    for (int i = 0; i < kinds.size(); i += 2) {
        std::unique_ptr<BlockItem> block(
            BlockFixture::block(QStringLiteral("b%1").arg(i), kinds.at(i), kinds.at(i + 1)));
        seed("blockmodel", QStringLiteral("model-%1-%2").arg(kinds.at(i), kinds.at(i + 1)),
             block->saveModel());
        seed("blockstate", QStringLiteral("state-%1").arg(i), block->save());
    }
    {
        // A block without drawing or pins: the least a model and a state can hold.
        BlockItem empty;
        seed("blockmodel", "empty-block", empty.saveModel());
        seed("blockstate", "empty-block", empty.save());
    }
    std::unique_ptr<BlockBusItem> bus(BlockFixture::bus());
    seed("blockstate", "bus", bus->save());
    seed("blockstate", "plain-bus", BlockBusItem().save());

    // The clipboard form of two joined blocks, a bus and a text.
    {
        // The copy runs through the real clipboard of the offscreen application. The steps depend
        // on each other: both blocks are in the view before their pins are joined, and everything
        // is selected before copyToClipboard().
        BlockView view;
        BlockItem *a = BlockFixture::block(QStringLiteral("a"));
        BlockItem *b =
            BlockFixture::block(QStringLiteral("b"), QStringLiteral("line"), QStringLiteral("picture"));
        b->setPos(300, 0);
        a->setData(2000, 5);
        view.addItem(a);
        view.addItem(b);
        view.connectPins(a->pinByText("p2"), b->pinByText("p0"));
        view.addItem(BlockFixture::decoration("text"));
        view.selectAll();
        view.copyToClipboard();
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        // mimeData() may return null when the clipboard holds nothing. In that case an empty seed
        // is written rather than a null pointer followed.
        seed("blockstate", "clipboard", mime ? mime->data(BlockView::mimeType()) : QByteArray());
    }

    // Decoration lists: every kind, and one with a kind of a newer version.
    QList<QGraphicsItem *> all;
    // One decoration per kind, made once and then used twice: all in one list, and each in a list
    // of its own. The single seeds are named by item->type(), so two kinds with the same type
    // number would share one name.
    for (int i = 0; i < kinds.size(); ++i)
        all.append(BlockFixture::decoration(kinds.at(i), i));
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(12);
        DecorStream::writeList(out, all);
        seed("decorations", "all-kinds", bytes);
    }
    for (QGraphicsItem *item : qAsConst(all)) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(12);
        DecorStream::writeList(out, {item});
        seed("decorations", QStringLiteral("kind-%1").arg(item->type()), bytes);
    }
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(12);
        // Written by hand because the writer cannot produce an unknown kind. The count says 2: the
        // first record is a regular one, the second has kind 4242 and a byte array as its body.
        // The array carries its own length, so a reader can step over a body it does not know.
        out << qint32(2);
        DecorStream::write(out, all.first());
        out << qint32(4242) << QByteArray("newer");
        seed("decorations", "newer-kind", bytes);
    }
    // No scene or view was given these items, so they are deleted here, after the last stream that
    // reads them.
    qDeleteAll(all);
}

// ---- Packets and streams ----------------------------------------------------------

PacketIdentification sampleIdentification()
{
    // The 1 and 3 stand where other calls pass the network and the sync version. Both are fixed
    // numbers here, so this record does not follow a change of the protocol's constants. The
    // password hash is 32 equal bytes, which no real phrase is expected to match.
    PacketIdentification id = PacketIdentification::makeLocal(TQServer::RoleDeviceForward, 1, 3);
    id.passwordHash = NBByteArray(QByteArray(32, '\x5a'));
    id.hashes.formHash = 0x11223344;
    id.hashes.resourcesHash = 0x55667788;
    return id;
}

// The address is parsed from the same text that the record carries, so its two forms agree. Change
// addressText before the parse, not after it.
PacketServerInfo sampleServerInfo()
{
    PacketServerInfo info;
    info.identification = sampleIdentification();
    info.addressText = NBString(QStringLiteral("10.0.0.5:2000"));
    info.projectName = NBString(QStringLiteral("Boiler house"));
    info.channelType = TQNetworkTypes::TCP;
    info.address = parseServerAddress(info.addressText);
    return info;
}

// Three shapes per record type: filled, default-constructed, and a list of both. In the list the
// default record follows the filled one, so a reader that takes too many or too few bytes for the
// first goes wrong at the second. T needs a default constructor, copying and an operator<< for the
// neb stream.
template <class T>
void recordSeeds(const QString &harness, const T &sample)
{
    seed(harness, "record", nbStream(sample));
    seed(harness, "default", nbStream(T()));
    seed(harness, "list", nbStream(QList<T>{sample, T()}));
}

// Record types go through recordSeeds(). The address and the server info get an extra "qtstream"
// seed, since they can also be written to a Qt data stream, which lays out the same fields
// differently.
void packetSeeds()
{
    recordSeeds("packet_header", PacketHeader{13});
    PacketHashes hashes;
    hashes.formHash = 1;
    hashes.resourcesHash = 2;
    recordSeeds("packet_hashes", hashes);
    recordSeeds("packet_identification", sampleIdentification());
    ServerAddress address = parseServerAddress(QStringLiteral("relay:13600@house"));
    recordSeeds("packet_serveraddress", address);
    seed("packet_serveraddress", "qtstream", qtStream(address));
    recordSeeds("packet_serverinfo", sampleServerInfo());
    seed("packet_serverinfo", "qtstream", qtStream(sampleServerInfo()));
    recordSeeds("packet_message", PacketMessage(2, NBString(QStringLiteral("door open")),
                                                NBDateTime(QDateTime(QDate(2023, 1, 1), QTime(12, 0)))));
    ServerDevice device;
    device.names = NBStringList(QStringList{"bus", "bus2"});
    device.fullPath = NBString(QStringLiteral("ser:///dev/ttyS0:9600"));
    recordSeeds("packet_serverdevice", device);
    ServerClientInfo client;
    client.id = 7;
    client.channelType = 1;
    client.role = TQServer::RoleMessages;
    client.os = 1;
    client.osVersion = QStringLiteral("Debian 12");
    client.arch = QStringLiteral("x86_64");
    client.hostname = QStringLiteral("panel");
    client.ip = QStringLiteral("10.0.0.9");
    client.connectedTime = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    client.bytesSent = 1000;
    client.bytesReceived = 2000;
    client.sendSpeed = QStringLiteral("1 kB/s");
    client.receiveSpeed = QStringLiteral("2 kB/s");
    recordSeeds("packet_clientinfo", client);
    ServerDeviceInfo deviceInfo;
    deviceInfo.type = QStringLiteral("NBSerial");
    deviceInfo.path = QStringLiteral("/dev/ttyS0");
    deviceInfo.mode = 3;
    deviceInfo.bytesSent = 5;
    deviceInfo.bytesReceived = 6;
    recordSeeds("packet_deviceinfo", deviceInfo);

    // The texts hold slashes and colons, so a hash in hexadecimal serves as the file name. The
    // percent-encoded one decodes to relay:13600@house, the text two places before the end of the
    // first row. The others leave out the port, give one that is no number, or lack a host or an
    // address.
    for (const char *text : {"10.0.0.5", "10.0.0.5:2000", "10.0.0.5:x", "relay:13600@house", "relay@house",
                             "tqlserver://relay%3A13600%40house/", "https://site/path?address=relay@house",
                             "https://site/", "@house"})
        seed("serveraddress", QString::number(qHash(QByteArray(text)), 16), QByteArray(text));

    // TQ stream frames: flags, stream id, last sequence, then frames.
    {
        // The four bytes 44 33 22 11 are the little-endian form of 0x11223344, the same stream id
        // that each frame below carries. The last sequence starts at 0, so frames 1, 2 and 3
        // follow on without a gap.
        QByteArray input = QByteArray::fromHex("01") + QByteArray::fromHex("44332211") + QByteArray(4, 0);
        for (quint32 seq = 1; seq <= 3; ++seq) {
            // The buffer starts uninitialised, and the three writes below fill it: the magic at
            // offset 0, the stream id at 2 and the sequence number at 6. A header field added to
            // the format has to be written here too, or the seed would hold random bytes.
            QByteArray frame(TQStreamTCP::HeaderSize, Qt::Uninitialized);
            auto *p = reinterpret_cast<uchar *>(frame.data());
            qToLittleEndian(TQStreamTCP::Magic, p);
            qToLittleEndian(quint32(0x11223344), p + 2);
            qToLittleEndian(seq, p + 6);
            frame += TQNetworkTypes::makeHeader(int(seq)) + nbStream(sampleIdentification()).left(200);
            // The length before each frame is a single byte, so a frame may not exceed 255 bytes;
            // a longer one would wrap round and the reader would lose its place. Cutting the
            // identification to 200 bytes above leaves room for the headers, and this line
            // enforces the limit whatever their size.
            frame = frame.left(255);
            input += char(frame.size()) + frame;
        }
        seed("streamtcp", "frames", input);
    }

    // Cloud relay messages, a conversation each.
    {
        using namespace DOVozuzProtocol;
        // message() frames one relay message of a type and a body. A conversation is the plain
        // concatenation of both sides' messages, in the order they would pass: register, result,
        // then an incoming client whose body is a ticket of TicketSize bytes followed directly by
        // its address text.
        seed("relay", "server",
             message(Register, "house") + message(Result, QByteArray(1, char(Ok)))
                 + message(Incoming, QByteArray(TicketSize, 't') + "10.0.0.9:40000"));
        seed("relay", "client",
             message(Connect, "house") + message(Result, QByteArray(1, char(UnknownName))));
        seed("relay", "accept",
             message(Accept, QByteArray(TicketSize, 't')) + message(Result, QByteArray(1, 0)));
        // The harness checks proofs against this challenge and name.
        const QByteArray challenge(ChallengeSize, 'c');
        // A fresh key on each run, so the bytes of "claim" and "state-two" differ from run to run.
        // The state file below stores the public half of this same key for "house", which ties the
        // two seeds together.
        const QByteArray key = NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize);
        seed("relay", "claim",
             message(Claim, "house") + message(Challenge, challenge)
                 + message(Proof, makeProof(challenge, "house", key))
                 + message(Result, QByteArray(1, char(Ok))));
        // The same claim with a proof made from another key, answered with NameHeld: the name is
        // taken by somebody else.
        seed("relay", "held",
             message(Claim, "house") + message(Challenge, challenge)
                 + message(Proof, makeProof(challenge, "house", NBCrypt::generateRandomBuff(32)))
                 + message(Result, QByteArray(1, char(NameHeld))));
        // State files of the relay's own writer.
        RelayNames::Map names;
        seed("relay", "state-empty", RelayNames::toText(names));
        names.insert("house", RelayNames::Entry{NBCrypt::signPublicKey(key), 1700000000});
        // A name of three Cyrillic letters in six UTF-8 bytes. Its key is 32 filler bytes and not
        // a real public key.
        names.insert(QByteArray("\xd0\x94\xd0\xbe\xd0\xbc"), RelayNames::Entry{QByteArray(32, 'k'), 1});
        seed("relay", "state-two", RelayNames::toText(names));
        // Names outside ASCII: two-byte UTF-8 sequences, one four-byte sequence, and three bytes
        // (ff fe fd) that cannot occur in UTF-8 at all.
        seed("relay", "names",
             message(Register, "Z\xc3\xbcrich-\xd0\x9e\xd1\x81\xd1\x82")
                 + message(Connect, "\xf0\x9f\x8f\xad") + message(Register, "\xff\xfe\xfd")
                 + message(Result, QByteArray(1, char(BadRequest))));
    }

    // Discovery frames: magic, frame id, payload.
    for (int type :
         {int(TQNetworkTypes::Request), int(TQNetworkTypes::Reply), int(TQNetworkTypes::ServerNew)}) {
        // The same layout as a TCP stream frame up to the id: magic at offset 0, a little-endian
        // 32-bit id at 2, and no sequence number.
        QByteArray frame(TQMulticast::HeaderSize, Qt::Uninitialized);
        auto *p = reinterpret_cast<uchar *>(frame.data());
        qToLittleEndian(TQMulticast::Magic, p);
        qToLittleEndian(quint32(0x0A0B0C0D), p + 2);
        frame += TQNetworkTypes::makeHeader(type);
        // A request ends after its packet header; replies and announcements carry the sender's
        // server record.
        if (type != TQNetworkTypes::Request)
            frame += nbStream(sampleServerInfo());
        seed("discovery", QStringLiteral("type%1").arg(type), frame);
    }
}

// ---- Election and discovery packets ----------------------------------------------

// Frame id (little-endian) and packet, stamped as the servers and clients
// stamp theirs, with the clock the harness runs against.
void electionSeeds()
{
    // A constant rather than the current time, so the stamps do not age between making the seeds
    // and running them. It must equal the harness's clock, or stamped packets would be judged
    // stale.
    constexpr qint64 now = 1700000000000;
    const auto framed = [](uint id, const QByteArray &packet) {
        QByteArray out(4, Qt::Uninitialized);
        qToLittleEndian(quint32(id), out.data());
        return out + packet;
    };
    // The counter is the caller's, and it rises from 1 to 5 over the election packets below. The
    // time is the same for all of them, so just the counter tells their order.
    const auto stamp = [](const NBByteArray &packet, quint64 counter) {
        return QByteArray(ServerElection::stamped(packet, TQFreshStamp{counter, now}));
    };
    NBBinaryStream<> announce;
    announce << quint32(0x30000000) << NBString(QStringLiteral("10.0.0.9"));
    seed("election", "servernew",
         framed(0, stamp(TQNetworkTypes::makeHeader(TQNetworkTypes::ServerNew) + announce.data(), 1)));
    // Two pings that differ in the number and the flag: 0x30000000 with true, and 0x60000000 with
    // false. The seed "unstamped" below repeats the first without its stamp, so the pair shows the
    // stamp check alone.
    seed("election", "ping-main", framed(0, stamp(ServerElection::pingPacket(0x30000000, true), 2)));
    seed("election", "ping-reserve", framed(0, stamp(ServerElection::pingPacket(0x60000000, false), 3)));
    seed("election", "alreadymain",
         framed(0, stamp(ServerElection::seedPacket(TQNetworkTypes::ServerAlreadyMain, 0x30000000), 4)));
    seed("election", "remove",
         framed(0, stamp(ServerElection::seedPacket(TQNetworkTypes::ServerRemove, 0x30000000), 5)));
    seed("election", "unstamped", framed(0, ServerElection::pingPacket(0x30000000, true)));
    NBBinaryStream<> request;
    // Built field by field: the packet id, a count of 2, then two address texts. The count has to
    // match the number of texts, because the reader finds the stamp directly behind them. This
    // frame has a non-zero id, 0x5eed, unlike the server packets above.
    request << qint32(TQNetworkTypes::Request) << qint32(2) << NBString(QStringLiteral("10.0.0.0"))
            << NBString(QStringLiteral("192.168.1.0"));
    TQFreshStamp{1, now}.write(request);
    seed("election", "request", framed(0x5eed, request.data()));
}

// ---- Project files ----------------------------------------------------------------

TQL::Object sampleObject()
{
    // A small tree: root holds "pump" and "valve", and "valve" holds "sensor", so readers recurse
    // two levels. The name "speed" appears as pump's property, as the argument of its command
    // "start" and as that command's bound property. The single command matters to projectSeeds(),
    // which cuts it out of the saved bytes.
    TQL::Object root;
    root.comment = QStringLiteral("plant");
    root.text = QStringLiteral("Boiler house");
    root.pluginId = 0x1234;
    root.addProperty(QStringLiteral("address"), 5)
        .addProperty(QStringLiteral("label"), QStringLiteral("pump"));
    TQL::Object pump;
    pump.addProperty(QStringLiteral("speed"), 0.5);
    TQL::Command start;
    start.comment = QStringLiteral("starts the pump");
    start.devicePaths = NBStringList(QStringList{"ser:///dev/ttyS0"});
    start.argumentValues.insert(QStringLiteral("speed"), 3);
    TQL::PluginCommand pc;
    pc.pluginId = 77;
    pc.values.insert(QStringLiteral("template"), QStringLiteral("01 03 %0"));
    start.pluginCommands.append(pc);
    start.boundProperty = QStringLiteral("speed");
    start.packet = QStringLiteral("start");
    pump.addCommand(QStringLiteral("start"), QStringList{"speed"}, start);
    pump.addEvent(QStringLiteral("stopped"), TQL::Command());
    TQL::Object valve;
    valve.addObject(QStringLiteral("sensor"), TQL::Object());
    root.addObject(QStringLiteral("pump"), pump);
    root.addObject(QStringLiteral("valve"), valve);
    return root;
}

// Makes the documents of a project and writes most of them as files in the work folder, because
// their save functions take a path. The saved project file is used a second time, as the main
// entry of the package at the end, so it has to be saved before the packing.
void projectSeeds(const QString &work)
{
    TQL::Object root = sampleObject();
    seed("tqlobject", "object", QByteArray(1, 0) + qtStream(root));
    {
        // A command travels only inside its object's table (chunk 5: count,
        // then name and record): the seed is that record.
        ChunkStream cs;
        // The object is written and parsed back as a plain chunk stream, which gives access to its
        // chunks without knowing the object's own reader.
        QDataStream in(qtStream(root.children.value("pump")));
        in >> cs;
        // The chunk's payload is the table itself, not a QByteArray of it.
        QByteArray table;
        // If no chunk had id 5 the table would stay empty and the seed would consist of its
        // selector byte alone.
        for (const ChunkStream::Chunk &c : cs.chunks())
            if (c.id == 5)
                table = c.payload;
        // Reading count and name moves the stream to the start of the record, and pos() then says
        // where that is. For "start" it is 4 bytes of count, 4 of string length and 10 of UTF-16
        // text, so the record begins at offset 18. Everything from there to the end is the record,
        // because pump has one command.
        QDataStream t(table);
        t.setVersion(12);
        quint32 count = 0;
        QString name;
        t >> count >> name;
        seed("tqlobject", "command", QByteArray(1, 1) + table.mid(int(t.device()->pos())));
    }
    // The first byte of these seeds selects the reader: 0 for an object, 1 for a command, 2 for a
    // plug-in command.
    TQL::PluginCommand pc;
    pc.pluginId = 3;
    pc.values.insert(QStringLiteral("k"), QStringList{"v"});
    seed("tqlobject", "plugincommand", QByteArray(1, 2) + qtStream(pc));

    // Takes the project class's messages for the rest of the run and drops them, so they do not
    // mix with the failures this program prints.
    TQL::ServerProject::setMessageHook([](const QString &) {});
    TQL::ServerProject project;
    project.addScriptFile(QStringLiteral("main.js"));
    project.addScriptFile(QStringLiteral("lib.js"));
    project.makeEmptyNames(QStringLiteral("plant.tqproj"));
    project.resourceDirs = QStringList{"img/", "sounds/beep.wav"};
    project.schemeFile = QStringLiteral("plant.tqs");
    project.databaseFile = QStringLiteral("plant.db");
    project.deviceParameters.append({QStringLiteral("bus"), true, 35.0});
    project.deviceParameters.append({QStringLiteral("net"), false, 20.0});
    const QString projectPath = work + QStringLiteral("/plant.tqproj");
    if (!project.save(projectPath))
        ++g_failures;
    seed("serverproject", "project", readSource(projectPath));

    TQL::ServerData data;
    data.root = root;
    data.projectProperties = sampleStorage();
    // 77 is also the plug-in id of the command in sampleObject(), so the data holds properties for
    // a plug-in that its objects refer to. 78 has an empty storage and no user.
    data.pluginProperties.insert(77, sampleStorage());
    data.pluginProperties.insert(78, PropertyStorage());
    const QString dataPath = work + QStringLiteral("/plant.dat");
    if (!data.save(dataPath))
        ++g_failures;
    seed("serverdata", "data", readSource(dataPath));

    QList<TQL::ScriptVariable> variables;
    for (const char *store : {"inf", "2 d", "6 M", "30 s"}) {
        TQL::ScriptVariable v;
        // The first character of the store text makes the names distinct: var_i, var_2, var_6 and
        // var_3. A new entry that begins with one of these characters would repeat a name.
        v.name = QStringLiteral("var_") + QLatin1String(store).left(1);
        v.storeText = QLatin1String(store);
        v.description = QStringLiteral("a variable");
        v.displayName = QStringLiteral("Variable");
        // parseStore() works on storeText, so it comes after that is set and before the variable
        // goes into the list that is saved.
        v.parseStore();
        variables.append(v);
    }
    const QString varPath = work + QStringLiteral("/plant.var");
    if (!TQL::ScriptVariable::saveToFile(varPath, variables))
        ++g_failures;
    seed("scriptvariable", "variables", readSource(varPath));
    {
        // The older text form: the configuration writer's own text behind
        // the leading line break the reader keys on.
        QNBConfig text;
        // Each value is the description with the store text in braces, for example "a variable{2
        // d}". The value added after the loop has no braces, and the dot in its name puts it in a
        // group.
        for (const TQL::ScriptVariable &v : variables)
            text.setValue(v.name, v.description + QLatin1Char('{') + v.storeText + QLatin1Char('}'));
        text.setValue(QStringLiteral("group.plain"), QStringLiteral("no keep text"));
        seed("var_text", "variables", "\n" + text.writeAll().toUtf8());
    }

    // A package of two files and a resource folder, packed from work.
    {
        // The resource files lie under res/, while the list given to pack() names them relative to
        // that folder: "img/" stands for res/img/ and "top.txt" for res/top.txt. The three files
        // need to exist before the packing.
        for (const char *name : {"main.js", "res/img/a.txt", "res/top.txt"})
            if (!TestFiles::writeFile(work + QLatin1Char('/') + QLatin1String(name),
                                      QByteArray("content of ") + name))
                ++g_failures;
        const QString package = work + QStringLiteral("/plant.baf");
        if (!ProjectFixture::pack(package, work, {projectPath, QStringLiteral("main.js")},
                                  {QStringLiteral("img/"), QStringLiteral("top.txt")}))
            ++g_failures;
        // A leading 0 means a finished package file follows; the "chunks" seed starts with 1
        // instead.
        seed("assembly", "package", QByteArray(1, 0) + readSource(package));
    }
    // The chunk form of the harness: (id, content) pairs it seals itself.
    seed("assembly", "chunks", QByteArray::fromHex("01") + QByteArray("main.js") + QByteArray(4, 0));
}

// ---- Hex language and the form mirror -----------------------------------------------

void hexlangSeeds()
{
    // The templates mix fixed bytes with numbered placeholders. Between them they show explicit
    // types with and without a tilde, labels in brackets, quoted text, a dot, and typed constants
    // without a placeholder.
    const char *templates[] = {"01 03 %0", "AA %1(word~)[level] 55", "\"OK\" .", "1234(word)",
                               "%0(float) %1(double~) %2(sdword)[x] . FF(qword)"};
    int n = 0;
    for (const char *text : templates) {
        const QString name = QString::number(n++);
        seed("hexlang_template", name, QByteArray(text));
        // Each template gives three seeds from one compilation: its text, its text with a frame,
        // and its stored elements with a frame. All templates get the same three values 5, 300 and
        // -7: a value that fits a byte, one that does not, and a negative one. Templates with
        // fewer placeholders leave some of them unused.
        const HexLang::CommandArguments elements = HexLang::compileCommand(QString::fromLatin1(text));
        const QByteArray frame =
            HexLang::prepareCommand(elements, {QVariant(5), QVariant(300), QVariant(-7)});
        // A zero byte ends the template text, which cannot hold one itself because it comes from a
        // C string; the frame behind it may hold zeros freely.
        seed("hexlang_frame", name, QByteArray(text) + '\0' + frame);
        const QByteArray stored = HexLang::saveArguments(elements);
        // The stored elements are binary and may hold zero bytes, so they cannot be ended by one
        // as in the seed above. A four-byte little-endian length says where they stop and the
        // frame begins.
        QByteArray input(4, Qt::Uninitialized);
        qToLittleEndian(quint32(stored.size()), reinterpret_cast<uchar *>(input.data()));
        seed("hexlang_stored", name, input + stored + frame);
    }
}

// ---- Toolkit documents --------------------------------------------------------------

// The markdown table of the md2html tests.
void markdownSeeds()
{
    // The titles of the cases become file names, with underscores for their spaces. Titles that
    // differ just in that respect would share one name.
    for (const auto &entry : markdownCases())
        seed("md2html", QString::fromLatin1(entry.first).replace(QLatin1Char(' '), QLatin1Char('_')),
             entry.second);
}

// The SQL script files of the SQL table widgets' tests, each as it stands.
void sqlScriptSeeds()
{
    QDirIterator it(QStringLiteral(TQL_FUZZ_SQL_SCRIPTS), {QStringLiteral("*.sql")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // The path below the scripts folder, with its slashes turned into underscores, becomes the
        // seed's name: a/b.sql gives a_b.sql. Scripts of the same name in different sub-folders
        // thus do not overwrite each other.
        const QString name = QDir(QStringLiteral(TQL_FUZZ_SQL_SCRIPTS)).relativeFilePath(path);
        seed("sql_script", QString(name).replace(QLatin1Char('/'), QLatin1Char('_')), readSource(path));
        ++count;
    }
    // A folder that does not exist gives an iterator without entries and no error, so a wrong path
    // would otherwise pass unnoticed.
    if (count == 0) {
        fprintf(stderr, "tql_fuzz_seeds: no SQL scripts in %s\n", TQL_FUZZ_SQL_SCRIPTS);
        ++g_failures;
    }
}

// Loads one form twice and plays both ends of the mirror: changes to the "server" copy become
// diffs, operations on the "panel" copy become widget events. The copies are not joined here;
// neither is fed what the other produces.
void uisyncSeeds(const QString &form)
{
    const QByteArray text = readSource(form);
    TQLUiLoader serverLoader;
    QScopedPointer<QWidget> server(serverLoader.load(text));
    TQLUiLoader panelLoader;
    QScopedPointer<QWidget> panel(panelLoader.load(text));
    // load() gives null for a form it cannot build. There is nothing to mirror in that case, so
    // the failure is counted and both harnesses get no seeds from this form.
    if (!server || !panel) {
        fprintf(stderr, "tql_fuzz_seeds: form %s does not load\n", qPrintable(form));
        ++g_failures;
        return;
    }
    TQUISync serverSync;
    // assign() comes before any widget is changed, since a diff reports changes against the state
    // the mirror took over. The changes below would otherwise be part of the starting state.
    serverSync.assign(&serverLoader, false);
    TQUISync panelSync;
    panelSync.assign(&panelLoader, false);
    QList<QByteArray> events;
    // Connected before the panel's widgets are touched, so that no event is missed. The lambda
    // collects into a local list, which is read after the waiting loop below.
    QObject::connect(&panelSync, &TQUISync::objectEvent, [&](const QByteArray &e) { events.append(e); });
    server->show();
    panel->show();

    int n = 0;
    // Each widget kind gets another sort of change: values for sliders and spin boxes, text for
    // line edits, and for check boxes the enabled state, which is a property the user cannot set.
    for (QSlider *w : server->findChildren<QSlider *>())
        w->setValue(w->maximum() / 2);
    for (QSpinBox *w : server->findChildren<QSpinBox *>())
        w->setValue(w->minimum() + 1);
    for (QLineEdit *w : server->findChildren<QLineEdit *>())
        w->setText(QStringLiteral("changed"));
    for (QCheckBox *w : server->findChildren<QCheckBox *>())
        w->setEnabled(false);
    // The argument chooses the content: false gives what has changed, true the whole state. Both
    // are taken from the same mirror, one directly after the other.
    seed("uisync_diff", QString::number(n++), serverSync.buildDiff(false));
    seed("uisync_diff", QString::number(n++), serverSync.buildDiff(true));

    for (QSlider *w : panel->findChildren<QSlider *>())
        w->setValue(w->minimum() + 3);
    for (QCheckBox *w : panel->findChildren<QCheckBox *>())
        w->toggle();
    for (QLineEdit *w : panel->findChildren<QLineEdit *>()) {
        // Setting a line edit's text from code raises neither editingFinished nor returnPressed;
        // Qt emits those for keyboard and focus actions. They are emitted by hand to stand for an
        // operator who types and presses Enter.
        w->setText(QStringLiteral("typed"));
        emit w->editingFinished();
        emit w->returnPressed();
    }
    // Coalesced signals leave with the mirror's timer.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The event names start again at 0, as they go to another harness folder than the diffs.
    n = 0;
    for (const QByteArray &e : qAsConst(events))
        seed("uisync_event", QString::number(n++), e);
    if (events.isEmpty()) {
        // At least the packed form of one event, as the mirror writes it.
        QByteArray bytes;
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(TQUISync::EventStreamVersion);
        s << qint32(1) << quint32(TQUISync::stringHash(QStringLiteral("valueChanged(int)"))) << QVariant(7);
        seed("uisync_event", "packed", bytes);
    }
}

// ---- The panel program -------------------------------------------------------------

using TQProtocol::AdminPacket;
using TQProtocol::DataPacket;
using TQProtocol::PackagePacket;
using TQProtocol::PlotPacket;

// One packet of a session harness's input: 2-byte little-endian length,
// then the channel payload (packet id and body).
template <class Id>
QByteArray panelPacket(Id id, const QByteArray &body = QByteArray())
{
    // The length counts the packet id and the body but not itself: a packet without body is 04 00
    // and the four bytes of its id. It is cut to 16 bits, so a payload must stay below 65536
    // bytes. The form, the resources and the diffs have to respect that limit as well.
    const QByteArray payload = TQNetworkTypes::makeHeader(id) + body;
    QByteArray length(2, Qt::Uninitialized);
    qToLittleEndian(quint16(payload.size()), reinterpret_cast<uchar *>(length.data()));
    return length + payload;
}

// makeLocal() fills in the identification and the version is then replaced by the caller's, so the
// same record can come from a current server or from an older one. The network and sync versions
// are the current ones in both cases.
QByteArray serverRecord(const QString &version)
{
    // As a server answers packet 15.
    PacketServerInfo info;
    info.identification = PacketIdentification::makeLocal(TQServer::RoleNone, TQNetworkTypes::NetworkVersion,
                                                          TQNetworkTypes::SyncVersion);
    info.identification.version = version;
    info.projectName = NBString(QStringLiteral("Plant"));
    return nbStream(info);
}

// Builds whole sessions for the panel by joining packets in the order a server sends them. The
// parts repeat: record is the server's introduction, admitted is record plus an accepted key, and
// the seeds differ in what follows. A change to either part therefore changes most of the sessions
// here.
void panorSeeds()
{
    const QByteArray form = readSource(QStringLiteral(TQL_FUZZ_PANEL_FORM));
    const QByteArray resources = readSource(QStringLiteral(TQL_FUZZ_PANEL_RCC));
    TQLUiLoader loader;
    QScopedPointer<QWidget> top(loader.load(form));
    if (!top) {
        fprintf(stderr, "tql_fuzz_seeds: form %s does not load\n", TQL_FUZZ_PANEL_FORM);
        ++g_failures;
        return;
    }
    // The server's copy of the form: its whole state, then what changed.
    TQUISync sync;
    // Order matters in this block. The mirror takes over the untouched form, the full state is
    // built, the widgets are changed, and then the partial diff is built, so that it applies on
    // top of the full one.
    sync.assign(&loader, false);
    const QByteArray fullDiff = sync.buildDiff(true);
    for (QSlider *w : top->findChildren<QSlider *>())
        w->setValue(w->maximum() / 3);
    for (QLabel *w : top->findChildren<QLabel *>())
        w->setText(QStringLiteral("Evening"));
    const QByteArray diff = sync.buildDiff(false);

    // The server info opens the sessions that get as far as a key verdict. It carries this build's
    // own version text, so the panel does not turn the server away for its age.
    const QByteArray record =
        panelPacket(DataPacket::ServerInfo, serverRecord(QLatin1String(TQLVersionText)));
    // A verdict is one byte: 1 accepts the key, 0 refuses it.
    const QByteArray admitted = record + panelPacket(DataPacket::KeyVerdict, QByteArray(1, '\1'));
    // The first visit: resources and form are sent in full, the resources as they are and the form
    // packed with qCompress(). The full state follows the form because it refers to the form's
    // widgets, and the partial diff comes after the ready request.
    seed("panor_packets", "first",
         admitted + panelPacket(DataPacket::Resources, resources)
             + panelPacket(DataPacket::Form, qCompress(form)) + panelPacket(DataPacket::StateDiff, fullDiff)
             + panelPacket(DataPacket::ReadyRequest) + panelPacket(DataPacket::StateDiff, diff));
    // The later visit: two packets without body tell the panel to use its cached resources and
    // form, and the rest of the session is as in "first".
    seed("panor_packets", "cached",
         admitted + panelPacket(DataPacket::UseCachedResources) + panelPacket(DataPacket::UseCachedForm)
             + panelPacket(DataPacket::StateDiff, fullDiff) + panelPacket(DataPacket::ReadyRequest)
             + panelPacket(DataPacket::StateDiff, diff));
    // A refused key followed by an accepted one, as when the operator mistypes and tries again.
    seed("panor_packets", "refused",
         record + panelPacket(DataPacket::KeyVerdict, QByteArray(1, '\0'))
             + panelPacket(DataPacket::KeyVerdict, QByteArray(1, '\1'))
             + panelPacket(DataPacket::UseCachedResources) + panelPacket(DataPacket::UseCachedForm));
    {
        // The package is announced by name first and then sent as name and bytes. Both packets say
        // "p.deb"; the content is not a real package.
        NBBinaryStream<> package;
        package << NBString(QStringLiteral("p.deb")) << QByteArray("package bytes");
        seed("panor_packets", "package",
             admitted + panelPacket(DataPacket::UseCachedForm)
                 + panelPacket(PackagePacket::RemotePanorPackageName,
                               nbStream(NBString(QStringLiteral("p.deb"))))
                 + panelPacket(PackagePacket::RemotePanorPackage, package.data()));
    }
    // A server that proves an identity, first known then another one: the
    // key goes to the first and not to the second.
    {
        // The identity is new on each run, so the bytes of the proofs are too. They still verify,
        // because proofFor() and the harness use the same fixed exchange secret and hello values.
        const QByteArray first = NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize);
        const QByteArray proof = panelPacket(DataPacket::IdentityProof, TqlFuzz::proofFor(first));
        seed("panor_packets", "proven",
             proof + admitted + panelPacket(DataPacket::UseCachedResources)
                 + panelPacket(DataPacket::UseCachedForm) + panelPacket(DataPacket::ReadyRequest));
        // The same identity is proven on two connections and then a different one on a third. Each
        // proof is followed by a server info, as on a real connection.
        seed("panor_packets", "proven-twice",
             proof + admitted + proof + record
                 + panelPacket(DataPacket::IdentityProof,
                               TqlFuzz::proofFor(NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize)))
                 + record);
        // One bit of byte 40 is flipped in an otherwise correct proof. Its length and layout stay
        // right, so it gets past the size checks and fails in the verification.
        QByteArray damaged = TqlFuzz::proofFor(first);
        damaged[40] = char(damaged.at(40) ^ 1);
        seed("panor_packets", "proof-damaged", panelPacket(DataPacket::IdentityProof, damaged) + record);
    }
    seed("panor_packets", "mismatch",
         record + panelPacket(DataPacket::SyncVersionMismatch, nbStream(qint32(2))));
    // The server, full, makes room with the panel at its key form: back on
    // the next connection, then admitted.
    seed("panor_packets", "serverfull",
         record + panelPacket(DataPacket::KeyVerdict, QByteArray(1, '\0'))
             + panelPacket(DataPacket::ServerFull) + admitted + panelPacket(DataPacket::UseCachedResources));
    seed("panor_packets", "tooold",
         panelPacket(DataPacket::ServerInfo, serverRecord(QStringLiteral("1.0.9"))));

    // Plot channel: the history of "t1", its end, a live point.
    auto points = [](const QString &name, const QList<QPair<quint64, double>> &list) {
        // One block of points: the curve's name, a 32-bit count, then a time and a value for each
        // point. The count is taken from the list, so it matches the pairs that follow.
        NBBinaryStream<> out;
        out << NBString(name) << quint32(list.size());
        for (const auto &p : list)
            out << p.first << p.second;
        return out.data();
    };
    // The point sent after GraphicDone is 1000 later than the last one of the history, so it
    // continues the curve. The block for "elsewhere" lies between the two on purpose of the
    // format: blocks carry their name and may be mixed.
    seed("panor_graphics", "history",
         panelPacket(PlotPacket::GraphicPoints,
                     points(QStringLiteral("t1"), {{1700000000000ull, 21.5}, {1700000001000ull, 22.0}}))
             + panelPacket(PlotPacket::GraphicPoints, points(QStringLiteral("elsewhere"), {{1, 1.0}}))
             + panelPacket(PlotPacket::GraphicDone, nbStream(NBString(QStringLiteral("t1"))))
             + panelPacket(PlotPacket::GraphicPoints,
                           points(QStringLiteral("t1"), {{1700000002000ull, -3.0}})));

    // Messages connection: message records.
    seed("panor_messages", "messages",
         panelPacket(DataPacket::Message,
                     nbStream(PacketMessage(1, NBString(QStringLiteral("Door open")),
                                            NBDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4))))))
             + panelPacket(DataPacket::Message, nbStream(PacketMessage(2, NBString(), NBDateTime())))
             + panelPacket(
                 DataPacket::IdentificationRequest,
                 nbStream(PacketMessage(1, NBString(QStringLiteral("not a message")), NBDateTime()))));
}

// ---- The server --------------------------------------------------------------------

// Packet 1 of a client in a role, as the client programs write it.
QByteArray identificationPacket(int role, const QByteArray &passwordHash = QByteArray())
{
    // Built from this build's own network and sync versions, so a server accepts the client's
    // protocol and goes on to the role. The password hash is empty for roles that identify
    // themselves by an access key packet instead.
    PacketIdentification ident =
        PacketIdentification::makeLocal(role, TQNetworkTypes::NetworkVersion, TQNetworkTypes::SyncVersion);
    ident.passwordHash = NBByteArray(passwordHash);
    return panelPacket(DataPacket::Identification, nbStream(ident));
}

// The widget events a panel sends when its operator clicks every button of
// the form.
QList<QByteArray> clickEvents(const QString &formFile)
{
    // Loads the form, attaches a mirror and turns real clicks into packed events, so the seeds
    // hold the widget and signal values the server expects for this very form. An unusable form
    // gives an empty list and a counted failure.
    TQLUiLoader loader;
    QScopedPointer<QWidget> top(loader.load(readSource(formFile)));
    QList<QByteArray> events;
    if (!top) {
        fprintf(stderr, "tql_fuzz_seeds: form %s does not load\n", qPrintable(formFile));
        ++g_failures;
        return events;
    }
    TQUISync sync;
    sync.assign(&loader, false);
    // Connected before the clicks. The events may come later than the click, from the mirror's
    // timer, which is why the event loop below runs for 300 ms before the list is used.
    QObject::connect(&sync, &TQUISync::objectEvent, [&](const QByteArray &e) { events.append(e); });
    top->show();
    for (QAbstractButton *button : top->findChildren<QAbstractButton *>())
        button->click();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Without events the "panel" session would still be valid but would no longer reach the
    // server's widget handling, so an empty list counts as a failure.
    if (events.isEmpty()) {
        fprintf(stderr, "tql_fuzz_seeds: no widget event from %s\n", qPrintable(formFile));
        ++g_failures;
    }
    return events;
}

// Sessions as different clients would play them against the server, one per role plus faulty ones.
// The key, phrase, device and variable names come from fuzzserver.h, so they match the server that
// the harness sets up. Each session begins with an identification packet, except where its point
// is to break that order.
void serverSeeds()
{
    using namespace TqlFuzz::Server;
    const QByteArray key = panelPacket(DataPacket::AccessKey, nbStream(NBString(QLatin1String(AccessKey))));
    const QByteArray wrongKey =
        panelPacket(DataPacket::AccessKey, nbStream(NBString(QStringLiteral("guess"))));
    const QByteArray admin = passwordHash(NBString(QLatin1String(AdminPhrase)));

    // The wrong key comes before the right one, so a single session passes through both the
    // refusal and the admission. Ready follows the accepted key, and the widget events are
    // appended after it.
    QByteArray panel = identificationPacket(TQServer::RoleGui) + panelPacket(DataPacket::KeepAlive) + wrongKey
                       + key + panelPacket(DataPacket::Ready);
    for (const QByteArray &event : clickEvents(QStringLiteral(TQL_FUZZ_SERVER_TESTS "/data/press.ui")))
        panel += panelPacket(DataPacket::WidgetEvent, event);
    seed("server_packets", "panel",
         panel + panelPacket(DataPacket::IdentificationRequest) + panelPacket(DataPacket::ServerInfoRequest)
             + panelPacket(DataPacket::KeepAlive));
    // The identity request a client makes right after connecting, twice
    // (answered once), and one that is no exchange key.
    seed("server_packets", "identity",
         panelPacket(DataPacket::IdentityRequest, NBCrypt::exchangePublicKey(TqlFuzz::exchangeSecret()))
             + panel + panelPacket(DataPacket::IdentityRequest, QByteArray(32, '\0'))
             + panelPacket(DataPacket::ServerInfoRequest));

    // One parameter with the id 1 and a boolean value, used both by the administrator with the
    // right password and by the one with the wrong password. The two seeds thus send the same
    // request with different rights.
    NBBinaryStream<> logIO;
    logIO << PacketParameter{1, QStringLiteral("Log IO"), QVariant(true)};
    NBBinaryStream<> upload;
    // A byte array of plain text, which cannot be unpacked. The upload is therefore handled up to
    // the check of its content, and the restart request comes after it.
    upload << QByteArray("TQA not quite a package");
    seed("server_packets", "admin",
         identificationPacket(TQServer::RoleAdmin, admin)
             + panelPacket(AdminPacket::AdminParameter, logIO.data())
             + panelPacket(DataPacket::ServerInfoRequest)
             + panelPacket(AdminPacket::AdminUpload, upload.data()) + panelPacket(AdminPacket::AdminRestart));
    seed("server_packets", "wrongpassword",
         identificationPacket(TQServer::RoleAdmin, passwordHash(NBString(QStringLiteral("guess"))))
             + panelPacket(AdminPacket::AdminParameter, logIO.data()));

    // The length 4 is given because the bytes contain zeros; as a C string the array would end
    // after 01 03.
    NBBinaryStream<> write;
    write << NBString(QLatin1String(Device)) << QByteArray("\x01\x03\x00\x00", 4);
    // The device is selected before it is written to, and the last packet selects an empty name.
    // The device name in the write packet is the same as in the selection.
    seed(
        "server_packets", "forwarding",
        identificationPacket(TQServer::RoleDeviceForward, admin)
            + panelPacket(AdminPacket::AdminDeviceForwardingRequest)
            + panelPacket(AdminPacket::AdminDeviceForwardingSelect, nbStream(NBString(QLatin1String(Device))))
            + panelPacket(AdminPacket::AdminDeviceForwardingWrite, write.data())
            + panelPacket(AdminPacket::AdminDeviceForwardingSelect, nbStream(NBString())));

    // One variable the server knows and one it does not, in a single request, so that the reply
    // for the first must not depend on the second.
    seed("server_packets", "plot",
         identificationPacket(TQServer::RoleGraphics) + key + panelPacket(DataPacket::Ready)
             + panelPacket(PlotPacket::GraphicRequest,
                           nbStream(QStringList{QLatin1String(Variable), QStringLiteral("unknown")})));
    seed("server_packets", "messages",
         identificationPacket(TQServer::RoleMessages) + key + panelPacket(DataPacket::Ready));
    // A client of another network version, and packets before any
    // identification.
    PacketIdentification old =
        PacketIdentification::makeLocal(TQServer::RoleGui, 0, TQNetworkTypes::SyncVersion);
    seed("server_packets", "oldclient",
         panelPacket(DataPacket::ServerInfoRequest) + key
             + panelPacket(DataPacket::Identification, nbStream(old)) + key);
}

// ---- The device connection widget -----------------------------------------------

void deviceWidgetSeeds()
{
    // The server tab's packets, as the server sends them to a
    // device-forwarding client.
    NBBinaryStream<> list;
    // The count has to equal the number of device records written after it. The first device has
    // two names for one path, the second a single name.
    list << qint32(2);
    ServerDevice lamp;
    lamp.names = NBStringList{QStringLiteral("lamp"), QStringLiteral("bus1")};
    lamp.fullPath = NBString(QStringLiteral("ser:///dev/ttyS1:9600:8:N:1"));
    ServerDevice meter;
    meter.names = NBStringList{QStringLiteral("meter")};
    meter.fullPath = NBString(QStringLiteral("eth://TCP:10.0.0.5:502"));
    list << lamp << meter;
    PacketParameters parameters;
    parameters.parameters.append(PacketParameter{1, QStringLiteral("Log IO"), QVariant(false)});
    // The list comes before the data, as the widget needs a device to receive for. The second data
    // packet is empty: a valid frame that delivers no bytes.
    seed("device_widget_packets", "admitted",
         panelPacket(AdminPacket::AdminPasswordAccepted)
             + panelPacket(AdminPacket::AdminParameters, nbStream(parameters))
             + panelPacket(AdminPacket::AdminDeviceForwardingList, list.data())
             + panelPacket(AdminPacket::AdminDeviceForwardingData,
                           nbStream(QByteArray::fromHex("da71ff220000ef")))
             + panelPacket(AdminPacket::AdminDeviceForwardingData, nbStream(QByteArray())));
    seed("device_widget_packets", "nodevices",
         panelPacket(AdminPacket::AdminPasswordAccepted)
             + panelPacket(AdminPacket::AdminDeviceForwardingList, nbStream(qint32(0))));
    seed("device_widget_packets", "refused", panelPacket(AdminPacket::AdminPasswordRefused));
    seed("device_widget_packets", "oldversion",
         panelPacket(DataPacket::NetworkVersionMismatch, nbStream(qint32(TQNetworkTypes::NetworkVersion))));

    // Session records as the widget saves them: its defaults, and settings
    // of every kind.
    DeviceWidget widget;
    // sessionSave is called by name through the meta-object system. The widget lives in this
    // thread, so the call is direct and record is filled when it returns. If the name or the
    // argument type did not match, nothing would run and record would stay as it was.
    QByteArray record;
    QMetaObject::invokeMethod(&widget, "sessionSave", Q_ARG(QByteArray *, &record));
    seed("device_widget_session", "defaults", record);
    // The ids 1 to 5 hold a text, a number, a boolean, a text and a number. This record is not the
    // seed: the widget loads it and saves again, so the seed has the form the widget itself
    // writes.
    ChunkStream settings(2);
    settings.add(1, QStringLiteral("/dev/ttyUSB0 (FT232R)"))
        .add(2, 16)
        .add(3, true)
        .add(4, QStringLiteral("usb"))
        .add(5, 400);
    QByteArray edited = settings.data();
    QMetaObject::invokeMethod(&widget, "sessionLoad", Q_ARG(QByteArray *, &edited));
    QMetaObject::invokeMethod(&widget, "sessionSave", Q_ARG(QByteArray *, &record));
    seed("device_widget_session", "settings", record);
}

// DALI gateway frames (as the driver and the packet plug-in write them, and
// the gateway's answers to them) and DALI designer documents.
void daliSeeds()
{
    using Driver = DALIRS485Driver;
    // No gateway or port is involved: the driver raises its frames as "writeRequest" events and
    // the lambda keeps them. It has to be connected before the four requests below, since the
    // frames are not stored anywhere else.
    Driver driver(1);
    QList<QByteArray> frames;
    driver.connectEvent(QStringLiteral("writeRequest"),
                        [&](const QByteArray &frame) { frames.append(frame); });
    driver.DALIsendBallastComand(5, Driver::QueryStatus);
    driver.DALIsendSpecialComand(Driver::Compare, 0);
    driver.DALIsendBallastPower(5, 128);
    driver.writeDeviceAddress(2);
    // The packet plug-in writes its frame by another route, from a block, an object and a
    // command's arguments. Its result joins the same list, so it gets the same set of answers as
    // the driver's frames.
    DALIPluginPacket packet;
    TQL::Object block;
    block.addProperty(QStringLiteral("id"), 1);
    TQL::Object object;
    TQL::Command command;
    command.argumentValues = {{"address", 6}, {"cmd_type", 1}, {"level", 50}};
    frames.append(packet.sendPacket(block, object, command));

    // Input: gateway address, block id, then the bytes received.
    const QByteArray head("\x01\x01", 2);
    int n = 0;
    // answer is a copy, so the changes leave the list alone. They build up: byte 3 becomes the
    // answer type and byte 5 becomes ff; then byte 3 becomes the no-answer type; then byte 2, the
    // gateway address, becomes 2 while head says 1. "other-gateway" is therefore a no-answer frame
    // too. The frames must have at least six bytes.
    for (QByteArray answer : qAsConst(frames)) {
        answer[3] = char(Driver::AnswerFrame);
        answer[5] = char(0xff);
        seed("dali_frame", QStringLiteral("answer%1").arg(n), head + answer);
        answer[3] = char(Driver::NoAnswerFrame);
        seed("dali_frame", QStringLiteral("no-answer%1").arg(n), head + answer);
        answer[2] = 2;
        seed("dali_frame", QStringLiteral("other-gateway%1").arg(n), head + answer);
        ++n;
    }
    seed("dali_frame", "watcher", head + QByteArray::fromHex("da7101230000ef"));
    // A stray zero byte, a complete frame from gateway 1, a complete one from gateway 2, and the
    // first two bytes of a third. The reader has to find the start, tell the gateways apart and
    // keep the unfinished rest.
    seed("dali_frame", "stream", head + QByteArray::fromHex("00da7101130bffefda7102140b00efda71"));

    // groups is a bit mask: 5 is binary 101, so the ballast is in groups 0 and 2. Those are the
    // two that get names below, North and South, while group 1 between them has an empty name.
    DaliDocument::Ballast hall;
    hall.id = 7;
    hall.address = 3;
    hall.groups = 5;
    hall.name = QStringLiteral("Hall");
    hall.scenes[0] = {QStringLiteral("Evening"), 127};
    seed("dali_configuration", "hall",
         DaliDocument::write({hall}, {QStringLiteral("North"), QString(), QStringLiteral("South")}));
    QList<DaliDocument::Ballast> room;
    // The 64 ballasts fill all DALI short addresses, 0 to 63. Each is in one group and has one
    // scene, both chosen by i % 16: ballast 17 has the mask 2 (group 1) and scene 1 with level 51.
    // The highest level is 63 * 3 = 189, which still fits a byte.
    for (int i = 0; i < 64; ++i) {
        DaliDocument::Ballast b;
        b.id = i;
        b.address = i;
        b.groups = 1 << (i % 16);
        b.name = QStringLiteral("Lamp %1").arg(i);
        b.scenes[i % 16] = {QStringLiteral("Night"), i * 3};
        room.append(b);
    }
    QStringList groups;
    for (int g = 0; g < 16; ++g)
        groups.append(QStringLiteral("Group %1").arg(g));
    seed("dali_configuration", "room", DaliDocument::write(room, groups));
    seed("dali_configuration", "empty", DaliDocument::write({}));
}

// The module designers' documents as their windows save them (a fresh
// window, and one that loaded a document with rows), each behind the byte
// that picks its family.
void moduleDocumentSeeds()
{
    // A window is used for several documents, so it is reset first and nothing of the previous one
    // gets into the next. An empty document skips the load and gives what a new window saves.
    const auto saved = [](TQBlockWidgetBase &window, const QByteArray &document) {
        window.reset();
        if (!document.isEmpty())
            window.load(document);
        return window.save();
    };
    const QByteArray pins = QByteArray::fromHex("0500000000000000");
    // The byte in front is 0 for this designer, 1 for relays and 2 for vemla. Door and bell differ
    // in number, kind and comment, and the second has no comment at all.
    TavikDesigner tavik;
    seed("module_documents", "tavik-new", QByteArray(1, 0) + saved(tavik, {}));
    const QByteArray doorBell =
        ModuleDocuments::tavik({{2, QStringLiteral("door"), 0, pins, QStringLiteral("front")},
                                {5, QStringLiteral("bell"), 1, pins, QString()}});
    seed("module_documents", "tavik-door-bell", QByteArray(1, 0) + saved(tavik, doorBell));
    RelaysDesigner relays;
    seed("module_documents", "relays-new", QByteArray(1, 1) + saved(relays, {}));
    seed("module_documents", "relays-lamp-pump",
         QByteArray(1, 1) + saved(relays, ModuleDocuments::lampPumpSpare()));
    VemlaDesigner vemla;
    seed("module_documents", "vemla-new", QByteArray(1, 2) + saved(vemla, {}));
}

// RS-485 module frames, Modbus RTU replies and meter answers: the
// requests the packet plug-ins write, and the answers the simulators of
// the tests write to them.
void rs485Seeds()
{
    using M = ModuleSimulator;
    // The block id 5 is the first byte of head as well, so a frame from module 5 counts as the
    // block's own. One command object is reused, with its arguments replaced before each plug-in
    // call.
    TQL::Object block;
    block.addProperty(QStringLiteral("id"), 5);
    TQL::Object object;
    TQL::Command command;
    // Input: block id, entry code, group or relay number, bytes received.
    const QByteArray head("\x05\x1c\x03", 3);
    TavikPluginPacket tavik;
    command.argumentValues = {{"type", 27}, {"id", 3}};
    seed("module_frames", "tavik-get", head + tavik.sendPacket(block, object, command));
    // The answer matches head in all three parts: module 5, code 0x1c and, as the first data byte,
    // group 3. "tavik-pressed" keeps module and group but has the code 0x31.
    seed("module_frames", "tavik-state",
         head + M::frame(M::Contacts, 5, 0x1C, QByteArray::fromHex("03002a")));
    seed("module_frames", "tavik-pressed",
         head + M::frame(M::Contacts, 5, 0x31, QByteArray::fromHex("03020001")));
    RelaysPluginPacket relays;
    command.argumentValues = {{"target", 1}, {"type", 2}, {"id", 3}};
    seed("module_frames", "relays-on", head + relays.sendPacket(block, object, command));
    // Two frames in one input, from modules 5 and 6. The second is complete but belongs to another
    // module than the one in head.
    seed("module_frames", "relays-state",
         head + M::frame(M::Relays, 5, 0x18, QByteArray::fromHex("0301"))
             + M::frame(M::Relays, 6, 0x11, "\x08"));
    VemlaPluginPacket vemla;
    command.argumentValues = {{"type", 24}, {"value", 21.5}};
    seed("module_frames", "vemla-set", head + vemla.sendPacket(block, object, command));
    // The simulator writes this sensor's status from its fields. The heads of the two sensor seeds
    // end in a zero byte, so their length 3 is given explicitly.
    M::Module sensor;
    sensor.family = M::RoomSensors;
    sensor.address = 5;
    seed("module_frames", "vemla-status", QByteArray("\x05\x11\x00", 3) + M::statusAnswer(sensor));
    seed("module_frames", "vemla-settemp",
         QByteArray("\x05\x1a\x00", 3) + M::frame(M::RoomSensors, 5, 0x1A, "\xff\xce"));

    // Input: slave, function, start address, flags, bytes received.
    ModbusPluginPacket modbus;
    block.addProperty(QStringLiteral("id"), 1);
    // The Modbus functions are 1 and 3 to read coils and holding registers, 5 and 6 to write one
    // coil or register, and 15 to write several coils. Address 16 appears as 00 10 in the input's
    // head, so function 3 starts with 01 03 00 10 03, followed by the request the plug-in wrote.
    for (int f : {1, 3, 5, 6, 15}) {
        command.argumentValues = {{"function", f}, {"address", 16}, {"count", 2}, {"value", 7}, {"mul", 1}};
        seed("modbus_rtu", QStringLiteral("request%1").arg(f),
             QByteArray("\x01", 1) + char(f) + QByteArray("\x00\x10\x03", 3)
                 + modbus.sendPacket(block, object, command));
    }
    const QByteArray read3("\x01\x03\x00\x00\x03", 5);
    // Holding registers take two bytes each. The data are one, two and four registers, and two
    // replies of 1 and 3 bytes that do not divide into whole registers. Their checksums are right,
    // so the odd sizes reach the decoding.
    for (const char *data : {"0180", "01", "00010002", "0102030405060708", "010203"})
        seed("modbus_rtu", QStringLiteral("reply%1").arg(QLatin1String(data)),
             read3 + ModbusSlave::readReply(1, 3, QByteArray::fromHex(data)));
    // Exception code 2 is Modbus's "illegal data address".
    seed("modbus_rtu", "exception", read3 + ModbusSlave::exception(1, 3, 2));
    // Two stray bytes before a correct reply, so the reader has to find where the reply starts.
    seed("modbus_rtu", "noise",
         read3 + QByteArray::fromHex("ff00") + ModbusSlave::readReply(1, 3, "\x01\x80"));

    // Input: the step, the answer.
    const QList<QPair<QString, QStringList>> answers{{"ET0PE", {"100.5", "60.2", "40.3"}},
                                                     {"VOLTA", {"230.1", "229.8", "231.0"}},
                                                     {"POWEP", {"1.25"}},
                                                     {"FREQU", {"49.98"}},
                                                     {"CURRE", {"5.1", "4.9", "5.3"}}};
    // The first byte is the reading step, counted from FirstReadStep by the position in the list.
    // The answers must therefore stay in the order in which the meter is read; swapping two would
    // pair a step with another quantity's answer. The rest is the answer with even parity set in
    // its bytes.
    for (int i = 0; i < answers.size(); ++i)
        seed("meter_answer", answers.at(i).first,
             char(EnergomeraAnswer::FirstReadStep + i)
                 + MeterSimulator::withEvenParity(
                     MeterSimulator::answer(answers.at(i).first, answers.at(i).second)));
}

// The DALI designer's own writing: ballast records of the clipboard and the
// window's documents.
void ethernetSeeds()
{
    using EV = EthernetView;
    const struct
    {
        const char *name;
        int server;
        int device;
        int port;
    } pairs[] = {{"tcp", EV::TCP_Client, EV::TCP_Server, 502},
                 {"udp", EV::UDP_Receiver, EV::UDP_Sender, 5000}};
    // A new view for each pair, so the saved document holds that pair alone.
    for (const auto &p : pairs) {
        EV view;
        EthernetViews::pair(view, p.server, p.device, p.port);
        seed("ethernet_view", QString::fromLatin1(p.name), view.save());
    }
    EV network;
    EthernetViews::network(network);
    seed("ethernet_view", "network", network.save());
    EV empty;
    seed("ethernet_view", "empty", empty.save());
}

// Takes the designer's own save functions as writers: single ballast records first, then the
// window's documents. The window is saved empty before anything is added to it, and the last
// document comes from DaliDocument::write() instead, which gives the harness two writers of one
// format.
void daliDesignerSeeds()
{
    BallastData scanned;
    scanned.type = BallastItem::LEDModule;
    scanned.address = 9;
    scanned.level = 200;
    // The mask 0x8421 has bits 0, 5, 10 and 15 set, so it reaches from the first to the last of
    // the 16 groups. The scene list has four values, fewer than DALI's 16 scenes, and includes the
    // top values 254 and 255.
    scanned.groups = 0x8421;
    scanned.scenes = {10, 20, 255, 254};
    BallastItem plain(0, 0, BallastData());
    seed("dali_parameters", "plain", plain.parametersRecord());
    BallastItem full(23, 12, scanned);
    // A name that starts with a letter outside ASCII shows whether the text survives the record's
    // encoding.
    full.setScenes(QList<BallastItem::Scene>{{QStringLiteral("Évening"), 127}, {QStringLiteral("Night"), 3}});
    full.setParameter(BallastItem::ID, 40);
    seed("dali_parameters", "full", full.parametersRecord());

    DALIDesigner window;
    seed("dali_document", "empty", window.save());
    // The ballast belongs to the window, and this pointer must not be used after the reset below.
    // The comment with a line break and the position with a fraction and a negative part are there
    // for the document's text and number formats.
    BallastItem *hall = window.addBallast();
    hall->setName(QStringLiteral("Hall"));
    hall->setComment(QStringLiteral("by the door\nupstairs"));
    hall->setGroups(5);
    hall->setSceneName(0, QStringLiteral("Evening"));
    hall->setSceneLevel(0, 127);
    hall->setPos(123.4, -57);
    // Sets the addresses 60 to 64, so the row passes 63, the highest short address DALI has.
    for (int i = 0; i < 5; ++i)
        window.addBallast()->setParameter(BallastItem::Address, 60 + i);
    window.treeGroupNames->topLevelItem(0)->setText(1, QStringLiteral("North"));
    seed("dali_document", "room", window.save());
    window.reset();
    DaliDocument::Ballast stairs;
    stairs.id = 3;
    stairs.name = QStringLiteral("Stairs");
    stairs.pos = QPointF(15, -15);
    seed("dali_document", "writer", DaliDocument::write({stairs}, {QStringLiteral("Hall")}, 3));
}

// The service plug-ins' outside input, in the forms the plug-ins read,
// written by Qt's JSON writer.
QByteArray json(const QJsonValue &value)
{
    // Handles arrays and objects. Any other value has no object form, so toObject() yields an
    // empty one and the result is {}. Scalars therefore have to be put into an object before they
    // are passed.
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Gathers the text inputs that come from other programs: MQTT reports, weather answers, cron
// patterns, board files and HTTP requests. Where a harness needs more than the text, such as a
// topic or a start time, a small lambda puts it in front.
void serviceSeeds()
{
    // The first line is the topic and the rest the payload, so a topic cannot hold a line break.
    // The last two seeds of this group are typed by hand: an empty name after the slash, and a
    // payload that is no JSON, which json() could not produce.
    const auto report = [](const QByteArray &topic, const QJsonValue &payload) {
        return topic + '\n' + json(payload);
    };
    seed("zigbee2mqtt_report", "state",
         report("zigbee2mqtt/lamp", QJsonObject{{"state", "ON"}, {"brightness", 120}}));
    // The payload uses the names id, friendly_name and _marker for itself, so a report can collide
    // with fields a receiver keeps about the device.
    seed("zigbee2mqtt_report", "identity",
         report("zigbee2mqtt/lamp", QJsonObject{{"id", 99}, {"friendly_name", "x"}, {"_marker", 2}}));
    seed("zigbee2mqtt_report", "button",
         report("zigbee2mqtt/bridge", QJsonObject{{"action", "single"}, {"battery", 97}, {"t", 23.0}}));
    seed("zigbee2mqtt_report", "nested",
         report("zigbee2mqtt/lamp", QJsonObject{{"state", QJsonArray{1, "a", true}},
                                                {"brightness", QJsonObject{{"x", QJsonValue()}}}}));
    seed("zigbee2mqtt_report", "devices",
         report("zigbee2mqtt/bridge/config/devices",
                QJsonArray{QJsonObject{{"friendly_name", "lamp"},
                                       {"ieeeAddr", "0x00158d0001"},
                                       {"power_source", "Mains"},
                                       {"last_seen", 1700000000}},
                           QJsonObject{{"description", "Door"}, {"ieeeAddr", "0x02"}}}));
    seed("zigbee2mqtt_report", "empty", "zigbee2mqtt/\n{}");
    seed("zigbee2mqtt_report", "notjson", "zigbee2mqtt/lamp\nnot json");

    const QJsonObject main{
        {"temp", 21.5}, {"temp_min", 19.25}, {"temp_max", 23.75}, {"humidity", 41}, {"pressure", 1013}};
    const QJsonObject sys{{"sunrise", 1718326540}, {"sunset", 1718389670}};
    // "cod" is the number 200 in the good answers and the string "404" in the error, so a reader
    // has to accept both types. "nomain" reports success but lacks the weather values.
    seed("weather_answer", "done", json(QJsonObject{{"main", main}, {"sys", sys}, {"cod", 200}}));
    seed("weather_answer", "nomain", json(QJsonObject{{"sys", sys}, {"cod", 200}}));
    seed("weather_answer", "error", json(QJsonObject{{"cod", "404"}, {"message", "city not found"}}));

    // Cron patterns as scripts write them, each after the start instant
    // (8 bytes, little-endian seconds) it is asked from.
    const auto cron = [](qint64 seconds, const QByteArray &pattern) {
        // The start takes exactly eight bytes, and the pattern is the rest of the input, so it
        // needs neither a length nor an end mark.
        QByteArray start(8, 0);
        qToLittleEndian<quint64>(quint64(seconds), start.data());
        return start + pattern;
    };
    // One start is a Monday at 07:30:30, half an hour before the 8 o'clock patterns and not on a
    // full minute. The other is one minute before the year ends, so the next match can lie in
    // another day, month and year. Both are given in UTC and do not depend on the machine's time
    // zone.
    const qint64 monday = QDateTime(QDate(2024, 6, 3), QTime(7, 30, 30), Qt::UTC).toSecsSinceEpoch();
    const qint64 newYear = QDateTime(QDate(2024, 12, 31), QTime(23, 59), Qt::UTC).toSecsSinceEpoch();
    // The fields are minute, hour, day, month, weekday and year. Some patterns are valid but have
    // no date: 30 February, or the year 2020, which is before both starts. Others break the form:
    // five fields, minute 60, the range 5-3, an empty list item and a step of zero.
    const QList<QByteArray> patterns{"0 8 * * 1-5 *",       "0 8 * * * *",
                                     "* 8 * * * *",         "*/15 * * * * *",
                                     "10-50/20 * * * * *",  "0 0 F * * *",
                                     "0 0 f * * *",         "0 0 10 * * *",
                                     "0 0 1 1 * 2020",      "0,30 * * * * *",
                                     "0,10-20/5 * * * * *", "0 0 30 2 * *",
                                     "5/15 * * * * *",      "0 0 F/5 1,F 1-12 */2 *",
                                     "\t0  8\t* * * *",     "* * * * *",
                                     "60 * * * * *",        "5-3 * * * * *",
                                     "F * * * * *",         "-5 * * * * *",
                                     "*-5 * * * * *",       "0 0 * * 0 *",
                                     "1,,2 * * * * *",      "*/0 * * * * *"};
    // Even positions start from Monday and odd ones from the end of the year, so inserting a
    // pattern changes the start of all that follow. The number is padded to two digits, giving
    // pattern00, pattern01 and so on.
    for (int i = 0; i < patterns.size(); ++i)
        seed("cron_pattern", QStringLiteral("pattern%1").arg(i, 2, 10, QLatin1Char('0')),
             cron(i % 2 ? newYear : monday, patterns.at(i)));

    // Board files of an Arduino IDE installation as its board scan reads
    // them: the test boards, boards with several processor variants and
    // upload settings, a board without a name, comments and sections.
    seed("arduino_boards", "usual", ArduinoIdeTree::boardsText(ArduinoIdeTree::usualBoards()));
    seed("arduino_boards", "variants",
         ArduinoIdeTree::boardsText({{"menu.cpu", "Processor"},
                                     {"nano.name", "Arduino Nano"},
                                     {"nano.upload.tool", "avrdude"},
                                     {"nano.menu.cpu.atmega328", "ATmega328P"},
                                     {"nano.menu.cpu.atmega328.upload.speed", "115200"},
                                     {"nano.menu.cpu.atmega328old", "ATmega328P (Old Bootloader)"},
                                     {"nano.menu.cpu.atmega168", "ATmega168"},
                                     {"mega.name", "Arduino Mega or Mega 2560"},
                                     {"mega.menu.cpu.atmega2560", "ATmega2560 (Mega 2560)"},
                                     {"uno.name", "Arduino Uno"},
                                     {"uno.vid.0", "0x2341"},
                                     {"uno.build.mcu", "atmega328p"}}));
    // Board x has a setting but no name entry; board y has a name entry that is empty.
    seed("arduino_boards", "noname",
         ArduinoIdeTree::boardsText({{"x.upload.speed", "9600"}, {"y.name", ""}}));
    // Typed by hand for what the key and value writer does not give: comment lines, empty lines, a
    // line of hash signs, one line ending in CR LF among plain ones, a section header, and a
    // processor menu for a board without a name.
    seed("arduino_boards", "comments",
         "# Boards of the test installation\n\nmenu.cpu=Processor\n"
         "################\n\n"
         "leonardo.name=Arduino Leonardo\r\nleonardo.vid.0=0x2341\n[yun]\nname=Arduino Yun\n"
         "pro.menu.cpu.16MHzatmega328=ATmega328P (5V, 16 MHz)\n");

    // Requests to the HTTP plug-in's server as curl and browsers send them:
    // files, routes with queries, headers and bodies, the methods it
    // refuses, ways out of the www folder, bodies too large.
    const QByteArray host = "Host: 127.0.0.1\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n";
    // Content-Length is computed from the body, so the request stays consistent whatever is
    // posted. The content type is the form type in each case, also for the bodies that are JSON or
    // HTML.
    const auto post = [&](const QByteArray &path, const QByteArray &body) {
        return "POST " + path + " HTTP/1.1\r\n" + host + "Content-Length: " + QByteArray::number(body.size())
               + "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + body;
    };
    // "zero" gives its length 5 so that the zero byte inside the body is kept. "too large"
    // announces 2097152 bytes (2 MiB) but sends none and waits for a 100 answer. In "escaped
    // parent" %2e%2e decodes to "..", the same path as in "parent". "pipelined" holds two complete
    // requests in one input.
    const QList<QPair<const char *, QByteArray>> requests{
        {"index", "GET / HTTP/1.1\r\n" + host + "\r\n"},
        {"style", "GET /style.css HTTP/1.1\r\n" + host + "\r\n"},
        {"folder", "GET /docs/ HTTP/1.0\r\n\r\n"},
        {"favicon", "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n"},
        {"query", "GET /echo?x=1&y&x=%C3%A9 HTTP/1.1\r\n" + host + "X-Probe: a\r\nCookie: s=1\r\n\r\n"},
        {"number", "GET /number HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"},
        {"post", post("/echo?k=v", "a=1&b=2")},
        {"zero", post("/echo", QByteArray("ab\0cd", 5))},
        {"object", post("/object", "{}")},
        {"page", post("/", "<p>x</p>")},
        {"chunked",
         "POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"too large",
         "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 2097152\r\nExpect: 100-continue\r\n\r\n"},
        {"head", "HEAD / HTTP/1.1\r\n" + host + "\r\n"},
        {"put", "PUT /echo HTTP/1.1\r\n" + host + "Content-Length: 1\r\n\r\nx"},
        {"parent", "GET /../secret.txt HTTP/1.1\r\n" + host + "\r\n"},
        {"escaped parent", "GET /%2e%2e/secret.txt HTTP/1.1\r\n" + host + "\r\n"},
        {"link", "GET /link.txt HTTP/1.1\r\n" + host + "\r\n"},
        {"pipelined", "GET /number HTTP/1.1\r\n" + host + "\r\nGET /echo?a HTTP/1.1\r\n" + host + "\r\n"},
    };
    for (const auto &request : requests)
        seed("http_request", QString::fromLatin1(request.first).replace(QLatin1Char(' '), QLatin1Char('_')),
             request.second);
}

// The system designer's device database: records as its data columns hold
// them, the columns of the old layout, the plug-in properties file.
void architectSeeds(const QString &work)
{
    // Puts the record's kind in front as one byte. The numbers are counted per harness:
    // devicedb_record has 0 for a bus, 1 for a device and 2 for the database info;
    // devicedb_oldlayout has 0 to 4 for properties, pins, object, packets and picture.
    const auto picked = [](char kind, const QByteArray &bytes) { return QByteArray(1, kind) + bytes; };
    BusType bus;
    bus.id = 3;
    bus.name = QStringLiteral("RS-485");
    bus.plugin = QStringLiteral("LineA");
    bus.properties = sampleStorage();
    bus.io_classes = QStringList{"NBSerial", "NBEthernet"};
    bus.color = QColor(255, 0, 0, 128);
    bus.image_bus = BlockFixture::picture();
    seed("devicedb_record", "bus", picked(0, nbqSerialize(bus)));
    seed("devicedb_record", "bus-default", picked(0, nbqSerialize(BusType())));

    BlockType device;
    device.id = 12;
    device.name = QStringLiteral("Relay");
    device.vendor_name = QStringLiteral("Acme");
    device.properties = sampleStorage();
    // Adds the pin "bus" through the designer's own function, and the line after it adds a pin
    // with sample properties directly, so the record holds both a regular pin and an arbitrary
    // one.
    TQPluginBaseBlock::configurePin(device, QStringLiteral("bus"), QStringLiteral("RS-485"),
                                    QStringLiteral("HexLang"));
    device.pins_properties[QStringLiteral("aux")] = sampleStorage();
    TQL::Object object;
    object.properties = sampleMap();
    TQL::Command on;
    on.argumentValues.insert(QStringLiteral("__text__"), QStringLiteral("01 %0[level]"));
    on.pluginCommands = {TQL::PluginCommand{sampleMap(), 7, nullptr}};
    object.addCommand(QStringLiteral("on"), on);
    // A copy taken before the child is added. The device's object thus gets a child "ch_%n" with
    // the same properties and command, and the child has no child of its own.
    const TQL::Object channel = object;
    object.addObject(QStringLiteral("ch_%n"), channel);
    device.object = object;
    device.flags = 20;
    // The drawing is needed for its saved model alone, which is stored in the device as bytes; the
    // block itself is freed at the end of the function.
    std::unique_ptr<BlockItem> drawing(BlockFixture::block(QStringLiteral("relay")));
    device.model = drawing->saveModel();
    seed("devicedb_record", "device", picked(1, nbqSerialize(device)));
    seed("devicedb_record", "device-default", picked(1, nbqSerialize(BlockType())));
    seed("devicedb_record", "info", picked(2, nbqSerialize(DatabaseInfo())));

    seed("devicedb_oldlayout", "properties", picked(0, DeviceDbFixture::blob(sampleStorage())));
    seed("devicedb_oldlayout", "pins", picked(1, DeviceDbFixture::blob(device.pins_properties)));
    seed("devicedb_oldlayout", "object", picked(2, DeviceDbFixture::blob(object)));
    seed("devicedb_oldlayout", "packets",
         picked(3,
                DeviceDbFixture::packetsBlob(
                    {{1, QStringLiteral("on"), QStringLiteral("01 05 %0[level]"), QStringLiteral("out")},
                     {2, QStringLiteral("state"), QStringLiteral("02 %0(word~) ."), QStringLiteral("in")}})));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        BlockFixture::picture().save(&buffer, "png");
    }
    seed("devicedb_oldlayout", "picture", picked(4, png));

    QMap<unsigned int, PropertyStorage> plugins;
    // The map's keys are computed with makeId() from a plug-in name and a number, the way the
    // program makes them, so a reader can match the entries to plug-ins.
    plugins.insert(TQPluginBase::makeId(QStringLiteral("Probe"), 1), sampleStorage());
    PropertyStorage small;
    small.addProperty(QStringLiteral("server"), QStringLiteral("localhost"));
    plugins.insert(TQPluginBase::makeId(QStringLiteral("HexLang"), 3), small);
    const QString path = work + QStringLiteral("/plugins.user");
    if (!TQDesignerCore::saveToFile(path, plugins, 1)) {
        fprintf(stderr, "tql_fuzz_seeds: cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
    seed("plugins_user", "two-plugins", readSource(path));
    seed("plugins_user", "empty", QByteArray::fromHex("0000000100000000"));

    // Schemes: empty, and two blocks joined by a bus beside a text.
    {
        // Saved once before any item is added, and again at the end with the two blocks, their bus
        // and the text. The blocks have to be in the view before their pins are joined.
        TQDesignerView view;
        seed("scheme", "empty", view.save());
        BlockItem *a = BlockFixture::block(QStringLiteral("a"));
        BlockItem *b =
            BlockFixture::block(QStringLiteral("b"), QStringLiteral("line"), QStringLiteral("picture"));
        a->setData(2000, 5);
        a->setData(2001, 0);
        b->setData(2000, 7);
        b->setData(2001, 1);
        b->setPos(300, 0);
        view.addItem(a);
        view.addItem(b);
        view.connectPins(a->pinByText("p2"), b->pinByText("p0"));
        QGraphicsItem *text = BlockFixture::decoration("text");
        text->setData(1001, 4);
        view.addItem(text);
        seed("scheme", "two-blocks", view.save());
    }

    // Scheme files as the main window writes them (a project scheme with
    // its properties, view transform and centre), and the older headless
    // form with the project properties in the body.
    {
        // The main window saves by path, so its scheme goes through the work folder. The two seeds
        // below are put together by hand instead, which allows a chosen transform and the older
        // layout.
        TQDesigner window;
        const QString file = work + QStringLiteral("/plant.tql");
        if (!window.save(file)) {
            fprintf(stderr, "tql_fuzz_seeds: cannot write %s\n", qPrintable(file));
            ++g_failures;
        }
        seed("scheme_file", "empty", readSource(file));
        TQDesignerView view;
        BlockItem *a = BlockFixture::block(QStringLiteral("a"));
        a->setData(2000, 5);
        a->setData(2001, 0);
        view.addItem(a);
        // Three layers: the scheme record holds the view (1) and the project properties (2); the
        // body holds that record (1), the view transform (2) and the centre (3); the file is a
        // leading 32-bit number and the body as a byte array. Each inner record is complete before
        // data() puts it into the next.
        ChunkStream scheme;
        scheme.add(1, view.save());
        scheme.add(2, sampleStorage());
        ChunkStream body;
        body.add(1, scheme.data());
        body.add(2, QTransform::fromScale(2, 2));
        body.add(3, QPointF(10, 20));
        QByteArray current;
        {
            QDataStream s(&current, QIODevice::WriteOnly);
            s.setVersion(ChunkStream::PayloadStreamVersion);
            s << quint32(0xAB000001) << body.data();
        }
        seed("scheme_file", "one-block", current);
        // In this form the view lies directly in chunk 1 and the properties in chunk 4 of the
        // body. There is no leading number: the first four bytes are the length of the body, and a
        // reader can tell the forms apart by whether they equal 0xAB000001.
        ChunkStream old;
        old.add(1, view.save());
        old.add(2, QTransform());
        old.add(3, QPointF());
        old.add(4, sampleStorage());
        QByteArray headless;
        {
            QDataStream s(&headless, QIODevice::WriteOnly);
            s.setVersion(ChunkStream::PayloadStreamVersion);
            s << old.data();
        }
        seed("scheme_file", "version-0", headless);
    }
}

// The demo's script and the script editor's test scripts, alone and as a
// shown script with an open document and a file that include each other.
void formImageSeeds()
{
    // The designer's own new form, and one whose icons name images beside
    // it, a file that is no image, a FIFO, a resource and nothing.
    seed("form_images", "skeleton", FormWidget::skeleton(QStringLiteral("Form")));
    // The icon button is put in by replacing the skeleton's empty resources element and adding it
    // back behind the button. This depends on the skeleton containing exactly that text; without
    // it replace() changes nothing and "icons" would equal "skeleton".
    QByteArray form = FormWidget::skeleton(QStringLiteral("Panel"));
    form.replace("<resources/>",
                 "<widget class=\"QPushButton\" name=\"b\"><property name=\"icon\"><iconset>"
                 "<normaloff>icons/a.png</normaloff><normalon>icons/../icons/a.png</normalon>"
                 "<disabledoff>icons/b.dark.png</disabledoff><activeoff>icons/notes.txt</activeoff>"
                 "<selectedon>icons/fifo</selectedon><activeon>:/icons/x.png</activeon>"
                 "<selectedoff></selectedoff>icons/b.dark.png</iconset></property></widget><resources/>");
    seed("form_images", "icons", form);
}

// The server console's packets as the server writes them to an
// administrator: admission, log batches of every type, the lists, the
// parameters, script errors of the open project ("Plant") and of another,
// verdicts and refusals.
void studioConsoleSeeds()
{
    PacketServerLog log;
    const QDateTime at(QDate(2024, 3, 1), QTime(8, 30, 15, 250));
    // One entry for each type from 0 to 6, each a second later than the one before. The times have
    // milliseconds (250), so a format that drops them would show.
    for (int type = 0; type <= 6; ++type)
        log.entries.append(LogEntry{at.addSecs(type), QStringLiteral("line %1").arg(type), type});
    PacketServerLists lists;
    ServerClientInfo client;
    client.id = 0x1234abcd;
    client.channelType = TQNetworkTypes::TCP;
    client.role = 4;
    client.os = TQPlatform::Linux;
    client.osVersion = QStringLiteral("Debian 12");
    client.arch = QStringLiteral("x86_64");
    client.hostname = QStringLiteral("studio");
    client.ip = QStringLiteral("127.0.0.1:40112");
    client.connectedTime = at;
    client.bytesSent = 123456;
    client.sendSpeed = QStringLiteral("1.2 KiB/s");
    lists.clients.append(client);
    // The third number, 1709281815250, is 1 March 2024, 08:30:15.250 UTC in milliseconds, the same
    // clock reading as "at" above. The variable after it has zero for both time and value: one
    // that has not been written yet.
    lists.variables.append(
        ServerVariable{QStringLiteral("temp"), QStringLiteral("1 d"), 1709281815250ull, 21.5});
    lists.variables.append(ServerVariable{QStringLiteral("fresh"), QStringLiteral("inf"), 0, 0});
    ServerDeviceInfo device;
    device.type = QStringLiteral("NBSerialPort");
    device.path = QStringLiteral("/dev/ttyS1");
    device.mode = 3;
    lists.devices.append(device);
    PacketParameters parameters;
    parameters.parameters.append(PacketParameter{1, QStringLiteral("Log IO"), QVariant(false)});
    parameters.parameters.append(PacketParameter{7, QStringLiteral("Level"), QVariant(2.5)});
    const PacketScriptError mine{QStringLiteral("ReferenceError: x is not defined"),
                                 QStringLiteral("f@main.qs:3"), QStringLiteral("/srv/plant/main.qs"), 3,
                                 QStringLiteral("Plant")};
    // A copy that differs in the project name alone, so the two errors show whether the console
    // tells its open project from another.
    PacketScriptError theirs = mine;
    theirs.projectName = QStringLiteral("Other");
    // The acceptance comes first, as the server sends nothing else to an administrator before it.
    // Parameters, log, lists and script errors follow, so the one session fills each part of the
    // console.
    seed("studio_console", "session",
         panelPacket(AdminPacket::AdminPasswordAccepted)
             + panelPacket(AdminPacket::AdminParameters, nbStream(parameters))
             + panelPacket(AdminPacket::AdminLog, nbStream(log))
             + panelPacket(AdminPacket::AdminLists, nbStream(lists))
             + panelPacket(AdminPacket::AdminScriptError, nbStream(mine))
             + panelPacket(AdminPacket::AdminScriptError, nbStream(theirs)));
    seed("studio_console", "restart",
         panelPacket(AdminPacket::AdminPasswordAccepted) + panelPacket(AdminPacket::AdminRestartAccepted)
             + panelPacket(AdminPacket::AdminUploadAccepted) + panelPacket(AdminPacket::AdminUploadRefused)
             + panelPacket(AdminPacket::AdminLists, nbStream(PacketServerLists())));
    seed("studio_console", "refused",
         panelPacket(AdminPacket::AdminPasswordRefused)
             + panelPacket(DataPacket::NetworkVersionMismatch,
                           nbStream(qint32(TQNetworkTypes::NetworkVersion))));
}

// Real scripts are used as they stand, and two seeds are composed by hand. Should a script not be
// readable, its own seed and the "includes" seed lose that text, and the failure is counted.
void scriptSeeds()
{
    const QByteArray demo = readSource(QStringLiteral(TQL_FUZZ_DEMO_SCRIPT));
    const QByteArray lamp = readSource(QStringLiteral(TQL_FUZZ_SCRIPT_TESTS "/lamp.qs"));
    const QByteArray util = readSource(QStringLiteral(TQL_FUZZ_SCRIPT_TESTS "/lib/util.qs"));
    seed("script_scan", "demo", demo);
    seed("script_scan", "lamp", lamp);
    seed("script_scan", "util", util);
    // The byte 1e separates three parts: the shown script, the open document and a file. The first
    // includes a.qs and b, the second main.qs, the third a.qs again, so following the includes
    // leads in a circle and has to end by itself. The first part stops right after "t.", an
    // unfinished member access.
    seed("script_scan", "includes",
         "include(\"a.qs\")\ninclude(\"b\")\nvar t = TQL.newTimer();\nt." + QByteArray("\x1e")
             + "include(\"main.qs\")\n" + util + QByteArray("\x1e") + "include(\"a.qs\")\n" + lamp);
    // Short pieces that are hard to scan: a template string with an expression, quotes and escapes
    // inside a comment, a block comment over two lines, a regular expression after a division-like
    // slash, a parameter list with a line break, and an unfinished member access at the end.
    seed("script_scan", "strings",
         "var s = `v ${a.b[0] + 1}`; // \"x\\\\\" + 'y'\n/* open\n*/ r = /a+b/g; #x\nfunction f (a,\n b) "
         "{}\ns.");
}

// Bot API answers as the service sends them, in sessions of the
// telegram_answers harness (a 2-byte little-endian length, then the method
// byte and the body), and user stores as the bot writes them.
void telegramSeeds()
{
    // The length counts the method byte and the JSON body. As used below, method 0 is answered
    // with the bot's own record, 1 with a list of updates, 2 with a sent message and 3 with a file
    // record. The length has 16 bits, so an answer must stay below 65536 bytes.
    const auto answer = [](char method, const QJsonValue &result) {
        const QByteArray payload = method + json(QJsonObject{{"ok", true}, {"result", result}});
        QByteArray length(2, Qt::Uninitialized);
        qToLittleEndian(quint16(payload.size()), reinterpret_cast<uchar *>(length.data()));
        return length + payload;
    };
    const QJsonObject ann{{"id", 4242}, {"is_bot", false}, {"first_name", "Ann"}};
    const QJsonObject bot{{"id", 5550001}, {"is_bot", true}, {"first_name", "Lamp"}, {"username", "lampbot"}};
    // The message id is derived from the update id, 7 giving 1007, so the two are distinct but
    // related. All messages come from the same user in the same private chat, whose id equals the
    // user's.
    const auto message = [&](int update, const QString &text) {
        return QJsonObject{{"update_id", update},
                           {"message", QJsonObject{{"message_id", 1000 + update},
                                                   {"from", ann},
                                                   {"chat", QJsonObject{{"id", 4242}, {"type", "private"}}},
                                                   {"date", 1718326540},
                                                   {"text", text}}}};
    };
    const QJsonObject sent{{"message_id", 100},
                           {"from", bot},
                           {"chat", QJsonObject{{"id", 4242}, {"type", "private"}}},
                           {"date", 1718326541},
                           {"text", "Lights"}};
    // A pressed button: the update carries no message of its own but a callback query, which
    // contains the message the button belonged to and the button's data text.
    const QJsonObject callback{
        {"update_id", 10},
        {"callback_query",
         QJsonObject{{"id", "cb10"}, {"from", ann}, {"message", sent}, {"data", "all(@)allLights"}}}};
    // The group's id, -1001234567890, is negative and does not fit 32 bits, so it shows whether
    // ids are kept in 64 bits. The photo comes in two sizes, of which the file answer below names
    // "big", and the message has a document as well.
    const QJsonObject photo{
        {"update_id", 11},
        {"message", QJsonObject{{"message_id", 1011},
                                {"from", ann},
                                {"chat", QJsonObject{{"id", qint64(-1001234567890)}, {"type", "group"}}},
                                {"date", 1718326542},
                                {"photo", QJsonArray{QJsonObject{{"file_id", "small"}},
                                                     QJsonObject{{"file_id", "big"}}}},
                                {"document", QJsonObject{{"file_id", "doc"}, {"file_name", "plan.pdf"}}}}}};
    // The update ids rise across the answers: 7 and 8 in the first batch, 9 to 11 in the second.
    // In "secret" the user sends a password-like text before the commands.
    seed("telegram_answers", "login",
         answer(0, bot) + answer(1, QJsonArray{message(7, "hi"), message(8, "secret")})
             + answer(1, QJsonArray{message(9, "lights"), message(10, "hall"), message(11, "/status")})
             + answer(2, sent));
    seed("telegram_answers", "buttons",
         answer(0, bot) + answer(1, QJsonArray{message(8, "secret")}) + answer(1, QJsonArray{callback}));
    seed("telegram_answers", "files",
         answer(0, bot) + answer(1, QJsonArray{photo})
             + answer(3,
                      QJsonObject{{"file_id", "big"}, {"file_size", 9}, {"file_path", "photos/file_1.jpg"}}));
    // Results of unexpected shape for the methods: an empty list, null where a message belongs,
    // and an object where a list of updates belongs.
    seed("telegram_answers", "refusals",
         answer(0, bot) + answer(1, QJsonArray()) + answer(2, QJsonValue())
             + answer(1, QJsonObject{{"x", 1}}));

    TelegramBotBase::Users users;
    users.insert(4242, TelegramBotBase::User{4242, true, QStringLiteral("Ann"),
                                             QDateTime::fromSecsSinceEpoch(1718326540, Qt::UTC)});
    // The negative group id is stored in an unsigned key, where it wraps round to
    // 18446743072474983726. A reader has to convert it back to a signed number to get the id. The
    // entry's own first field, 11, differs from the key, and its time is unset.
    users.insert(quint64(-1001234567890),
                 TelegramBotBase::User{11, false, QStringLiteral("Анна"), QDateTime()});
    seed("bot_user_store", "two", TQLBot::encodeUsers(users));
    seed("bot_user_store", "empty", TQLBot::encodeUsers({}));
    // The older form: chunk 1, 32-bit keys, records with a 32-bit id.
    ChunkStream record(2);
    // The inner record is packed to bytes before the outer one is made, because the old map holds
    // byte arrays as its values. The map's key is 1 while the record's id is 4242, so the two can
    // be told apart when read.
    record.add(1, quint32(4242))
        .add(2, true)
        .add(3, QStringLiteral("Ann"))
        .add(4, QDateTime::fromSecsSinceEpoch(1718326540, Qt::UTC));
    ChunkStream older(2);
    older.add(1, QMap<quint32, QByteArray>{{1, record.data()}});
    seed("bot_user_store", "older", qtStream(older));
}

}  // namespace

// Prepares an offscreen application in a scratch home, then runs the seed writers one after
// another; they share the output folder, the work folder and the failure count. The exit code is 0
// for a full corpus, 1 for a failure and 2 for wrong arguments.
int main(int argc, char **argv)
{
    // Set before the application object is made, as Qt chooses its platform plug-in at that
    // moment. With it the widgets, clicks and clipboard used here need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Applied before QApplication and before any class that looks for settings, so that nothing is
    // read from or written to the user's own home. The object has to live to the end of main().
    ScratchHome home;
    if (!home.apply()) {
        fprintf(stderr, "tql_fuzz_seeds: no scratch home\n");
        return 1;
    }
    // Lets critical and fatal messages through and drops the rest, so the failures this program
    // prints are not lost among Qt's notes and warnings. After a fatal message Qt still ends the
    // process.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg || type == QtCriticalMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    // Needed before the first form is loaded, since the forms may use the project's own widget
    // classes.
    TQLWidgets::registerClasses();
    // Taken from the application rather than argv, because QApplication removes the options meant
    // for Qt itself. The three entries are the program, the output folder and the form for
    // uisyncSeeds().
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        fprintf(stderr, "usage: tql_fuzz_seeds <folder> <form.ui>\n");
        return 2;
    }
    g_root = args.at(1);
    // Holds the files that savers need to write before they can be read back, and is removed when
    // main() returns. Several writers share it, so the file names they use in it must differ where
    // one is still needed later, as the project file is for the package.
    QTemporaryDir work;
    if (!work.isValid() || !QDir().mkpath(g_root)) {
        fprintf(stderr, "tql_fuzz_seeds: no folder to work in\n");
        return 1;
    }
    // The writers depend on the application, the scratch home and g_root, but not on each other's
    // seeds. Each goes on after a failure in another, so the count below covers the whole run.
    platformSeeds();
    blockSeeds();
    toolkitSeeds();
    mapSeeds();
    packetSeeds();
    electionSeeds();
    projectSeeds(work.path());
    hexlangSeeds();
    markdownSeeds();
    sqlScriptSeeds();
    uisyncSeeds(args.at(2));
    panorSeeds();
    serverSeeds();
    deviceWidgetSeeds();
    daliSeeds();
    rs485Seeds();
    daliDesignerSeeds();
    ethernetSeeds();
    moduleDocumentSeeds();
    serviceSeeds();
    modelSeeds();
    architectSeeds(work.path());
    glstageSeeds(work.path());
    scriptSeeds();
    telegramSeeds();
    formImageSeeds();
    studioConsoleSeeds();
    return g_failures ? 1 : 0;
}
