// The COLLADA importer on documents written by the tests: effects and their
// textures, triangle sets, lights, the scene walk with its transforms and
// instancing, spots aimed at their targets, and documents that are damaged,
// declare a document type or are not XML.

#include "modeltest.h"

#include <glstage/gltexturemanager.h>
#include <glstage/loaderdae.h>
#include <glstage/modelimport.h>

#include <common/messagecapture.h>
#include <common/modelfixtures.h>

#include <QDir>
#include <QDomDocument>
#include <QImage>

using namespace ModelFixtures;
using namespace ModelTest;

namespace {

// Parses a fixture and returns its root element. A helper that returns a value cannot use QVERIFY,
// which expands to a plain return, so a malformed fixture ends the whole run through qFatal.
QDomElement element(const QString &xml)
{
    QDomDocument doc;
    if (!doc.setContent(xml))
        qFatal("bad fixture %s", qPrintable(xml));
    return doc.documentElement();
}

QVector3D applied(const GLObjectBase *o, const QVector3D &p)
{
    return o->world_matrix.map(p);
}

// Builds a node that places the geometry "sq" with the material bindings of the fixtures. The
// transforms are put before the instance because a transform that follows the instance does not
// act on it.
QString squareNode(const QString &name, const QString &transforms = QString())
{
    return QStringLiteral("<node name=\"%1\">%2<instance_geometry url=\"#sq\">").arg(name, transforms)
           + daeBindings() + QStringLiteral("</instance_geometry></node>\n");
}

}  // namespace

// Builds COLLADA documents from fixture pieces, writes them to a temporary folder and checks the
// tree that loadFromDAEFile returns, or calls the XML readers directly on single elements. Most
// tests go through scene(), which adds libraries and a visual scene around the nodes given, and
// then load(). The expected positions count on a root scaled by 0.001. Tests that change
// process-wide settings keep the old value and put it back before their first check.
class tst_LoaderDAE : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Tree load(const QByteArray &bytes, const QString &name = QStringLiteral("model.dae"))
    {
        return Tree(loadFromDAEFile(write(m_dir, name, bytes), 1.f));
    }
    // Puts nodes into a complete document. A null geometries string selects the standard square,
    // so tests about lights can pass QString(); an empty string that is not null would give a
    // document without geometry.
    Tree scene(const QString &nodes, const QString &geometries = QString(), const QString &lights = QString(),
               const QString &tool = QStringLiteral("tests"))
    {
        return load(daeDocument(daeLibraries(geometries.isNull()
                                                 ? daeSquare(QStringLiteral("sq"), QStringLiteral("Square"))
                                                 : geometries,
                                             lights)
                                    + daeScene(nodes),
                                tool));
    }

private slots:
    void sample()
    {
        MessageCapture log(MessageCapture::Quiet);
        Tree root = load(sampleDae());
        QVERIFY(root);
        QCOMPARE(root->name, QString());
        // An instance gives one child per triangle set. The square has two sets, red and blue, so
        // Box and Box2 appear twice each, with the sets in document order.
        QCOMPARE(names(root.get()), QStringList({"Box", "Box", "Box2", "Box2", "Spot"}));
        // The unit conversion sits on the root as a plain scale, and the children keep the numbers
        // of the document. That is why red's position below is still (1, 2, 3).
        QCOMPARE(root->scale, QVector3D(0.001f, 0.001f, 0.001f));
        QVERIFY(!root->raw_matrix);
        const GLObjectBase *red = root->child(0);
        const GLObjectBase *blue = root->child(1);
        QCOMPARE(red->material.name, QStringLiteral("red-fx"));
        QCOMPARE(blue->material.name, QStringLiteral("blue-fx"));
        QCOMPARE(red->material.color_diffuse, QColor(Qt::red));
        QCOMPARE(blue->material.color_diffuse, QColor(Qt::blue));
        // transparency 1 without the FBX tool is opaque, and so is an effect
        // without the element.
        QCOMPARE(red->material.transparency, 0.f);
        QCOMPARE(blue->material.transparency, 0.f);
        QVERIFY(qAbs(red->material.map_specularity.color_amount - 0.7358f) < 1e-4f);
        // The square has the corners (0,0), (1,0), (1,1) and (0,1). Red takes the first three and
        // blue the first, third and fourth, and the shared corners are written out again for each
        // set.
        QCOMPARE(red->vbo.vertices, QVector<float>({0, 0, 0, 1, 0, 0, 1, 1, 0}));
        QCOMPARE(red->vbo.normals, QVector<float>({0, 0, 1, 0, 0, 1, 0, 0, 1}));
        QCOMPARE(red->vbo.texcoords, QVector<float>({0, 0, 1, 0, 1, 1}));
        QCOMPARE(blue->vbo.vertices, QVector<float>({0, 0, 0, 1, 1, 0, 0, 1, 0}));
        // The blue set brings no texture coordinates; its buffer stays empty and is not padded
        // with zeros.
        QVERIFY(blue->vbo.texcoords.isEmpty());
        QVERIFY(red->raw_matrix);
        QVERIFY(near(red->position, QVector3D(1, 2, 3)));
        // Two instances, two independent clones.
        const GLObjectBase *turned = root->child(2);
        QVERIFY(turned != red);
        QCOMPARE(turned->vbo.vertices, red->vbo.vertices);
        // A quarter turn about z takes (1, 0, 0) to (0, 1, 0), and the root scale makes that (0,
        // 0.001, 0). The tolerance is a thousandth of the expected value, so a point left at the
        // origin does not pass.
        QVERIFY(near(applied(turned, QVector3D(1, 0, 0)), QVector3D(0, 0.001f, 0), 1e-6f));
        const Light *spot = static_cast<const Light *>(root->child(4));
        // Confirms the cast above before fields that only Light has are read.
        QCOMPARE(spot->type, int(GLObjectBase::TypeLight));
        QCOMPARE(spot->light_type, int(Light::Cone));
        QVERIFY(near(spot->position, QVector3D(0, 0, 10)));
        QVERIFY(near(spot->direction, QVector3D(0, 1, 0)));
        // Alpha follows the colour channels: all four are 127, the whole part of 255 / 2, next to
        // an intensity of 2.
        QCOMPARE(spot->material.color_diffuse, QColor(127, 127, 127, 127));
        QCOMPARE(spot->intensity, 2.f);
        QCOMPARE(spot->angle_start, 20.f);
        QCOMPARE(spot->angle_end, 40.f);
        QCOMPARE(spot->decay_const, 1.f);
        QCOMPARE(spot->decay_linear, 0.5f);
        QCOMPARE(spot->decay_quadratic, 0.25f);
        QVERIFY(log.contains(QStringLiteral("[Loader DAE] Loaded 5 objects from ")
                             + m_dir.filePath(QStringLiteral("model.dae"))));
        QVERIFY(log.contains(QStringLiteral("  tri red-fx red-fx")));
        QVERIFY(roundTrips(m_dir, root.get()));
    }

    // The point is given in the coordinates of the geometry and the expected place in scene units;
    // placements() applies the 0.001 of the root. An empty list of children means that nothing is
    // placed and the two points are not used.
    void placements_data()
    {
        QTest::addColumn<QString>("nodes");
        QTest::addColumn<QStringList>("children");
        QTest::addColumn<QVector3D>("point");
        QTest::addColumn<QVector3D>("placed");
        // The inner node scales first and the outer one then moves: (1, 1, 0) becomes (2, 2, 0)
        // and then (12, 2, 0). The other order would give (22, 2, 0). The inner node has no name,
        // so its objects take the name of the outer one.
        QTest::newRow("nested node without a name")
            << QStringLiteral("<node name=\"Outer\"><translate>10 0 0</translate><node><scale>2 2 2</scale>"
                              "<instance_geometry url=\"#sq\"/></node></node>")
            << QStringList({"Outer", "Outer"}) << QVector3D(1, 1, 0) << QVector3D(12, 2, 0);
        // The first three numbers are the axis and the fourth is the angle in degrees,
        // counter-clockwise about z here.
        QTest::newRow("rotate 0 0 1 90")
            << squareNode(QStringLiteral("R"), QStringLiteral("<rotate>0 0 1 90</rotate>"))
            << QStringList({"R", "R"}) << QVector3D(1, 0, 0) << QVector3D(0, 1, 0);
        QTest::newRow("rotate by 0") << squareNode(QStringLiteral("R"),
                                                   QStringLiteral("<rotate>0 0 1 0</rotate>"))
                                     << QStringList({"R", "R"}) << QVector3D(1, 0, 0) << QVector3D(1, 0, 0);
        // A vector with too few numbers reads as zero as a whole, so the object collapses into the
        // origin. Using the two numbers present would give (2, 2, 0) instead.
        QTest::newRow("scale of two numbers")
            << squareNode(QStringLiteral("S"), QStringLiteral("<scale>2 2</scale>"))
            << QStringList({"S", "S"}) << QVector3D(1, 1, 1) << QVector3D(0, 0, 0);
        // Unlike a short scale, a short matrix leaves the object where it is: the reader falls
        // back to the identity, so (1, 1, 1) stays.
        QTest::newRow("matrix of 15 numbers")
            << squareNode(QStringLiteral("M"),
                          QStringLiteral("<matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0</matrix>"))
            << QStringList({"M", "M"}) << QVector3D(1, 1, 1) << QVector3D(1, 1, 1);
        // The translation is the last number of each of the first three rows, giving (1+5, 1+6,
        // 1+7). Read column by column, these numbers would not move the point this way. The line
        // breaks also check that any white space separates numbers.
        QTest::newRow("matrix row by row")
            << squareNode(QStringLiteral("M"),
                          QStringLiteral("<matrix>1 0 0 5\n0 1 0 6\n0 0 1 7\n0 0 0 1</matrix>"))
            << QStringList({"M", "M"}) << QVector3D(1, 1, 1) << QVector3D(6, 7, 8);
        // A transform after the instance does not move it.
        QTest::newRow("transform after the instance")
            << QStringLiteral(
                   "<node name=\"T\"><instance_geometry url=\"#sq\"/><translate>5 5 5</translate></node>")
            << QStringList({"T", "T"}) << QVector3D(1, 0, 0) << QVector3D(1, 0, 0);
        // A url that names no geometry makes no child at all, not an empty one.
        QTest::newRow("unknown instance")
            << QStringLiteral("<node name=\"U\"><instance_geometry url=\"#none\"/></node>") << QStringList()
            << QVector3D() << QVector3D();
    }
    void placements()
    {
        QFETCH(QString, nodes);
        QFETCH(QStringList, children);
        QFETCH(QVector3D, point);
        QFETCH(QVector3D, placed);
        MessageCapture log(MessageCapture::Quiet);
        Tree root = scene(nodes);
        QCOMPARE(names(root.get()), children);
        // Without children there is no child 0 to look at below.
        if (children.isEmpty())
            return;
        QVERIFY(near(applied(root->child(0), point), placed * 0.001f, 1e-6f));
    }

    void readers()
    {
        // Three numbers are enough, and alpha is then full.
        QCOMPARE(readXMLColor(element("<d><color>1 0 0</color></d>")), QColor(255, 0, 0, 255));
        // Numbers after the fourth are passed over here, whereas readXMLVector rejects a list that
        // is too long.
        QCOMPARE(readXMLColor(element("<d><color>0 1 0 0.5 9</color></d>")), QColor::fromRgbF(0, 1, 0, 0.5));
        QVERIFY(!readXMLColor(element("<d><color>1 0</color></d>")).isValid());
        // A channel above 1 makes the colour invalid; it is not cut down to 1.
        QVERIFY(!readXMLColor(element("<d><color>1.5 0 0</color></d>")).isValid());
        QVERIFY(!readXMLColor(element("<d/>")).isValid());
        QCOMPARE(readXMLFloat(element("<s><float> 2.5 </float></s>")), 2.5f);
        // Text that is no number reads as 0, so callers cannot tell it from a written 0.
        QCOMPARE(readXMLFloat(element("<s><float>x</float></s>")), 0.f);
        // Line breaks and repeated spaces count as one separator. The missing fourth number
        // becomes 0, not 1.
        QCOMPARE(readXMLVector(element("<t>1\n 2  3</t>")), QVector4D(1, 2, 3, 0));
        QCOMPARE(readXMLVector(element("<t>1 2 3 4</t>")), QVector4D(1, 2, 3, 4));
        // Five numbers give the zero vector and not the first four of them.
        QCOMPARE(readXMLVector(element("<t>1 2 3 4 5</t>")), QVector4D());
        QMatrix4x4 m = readXMLMatrix(element("<m>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</m>"));
        // QMatrix4x4::column(3) is the translation, so this fails if rows and columns are swapped
        // while reading.
        QCOMPARE(m.column(3), QVector4D(5, 6, 7, 1));
        QVERIFY(readXMLMatrix(element("<m>1 2 3</m>")).isIdentity());
    }

    // The element column holds XML that is put into the effect, and the tool column the name of
    // the exporting program, which decides how the number is understood.
    void transparency_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<float>("transparency");
        QTest::newRow("1") << "<transparency><float>1</float></transparency>"
                           << "tests" << 0.f;
        // Outside FBX the number says how opaque the effect is, so it is turned round: 1 - 0.25 =
        // 0.75.
        QTest::newRow("0.25") << "<transparency><float>0.25</float></transparency>"
                              << "tests" << 0.75f;
        QTest::newRow("missing") << ""
                                 << "tests" << 0.f;
        // From the FBX tool the number is already a transparency and is kept as 0.25.
        QTest::newRow("FBX 0.25") << "<transparency><float>0.25</float></transparency>"
                                  << "FBX COLLADA exporter" << 0.25f;
        // A missing element means opaque for both kinds of tool. It must not be treated as a 0
        // that is then turned round, which would make the effect invisible.
        QTest::newRow("FBX missing") << ""
                                     << "FBX COLLADA exporter" << 0.f;
        QTest::newRow("fbx in lower case") << "<transparency><float>0.25</float></transparency>"
                                           << "fbx" << 0.75f;
    }
    void transparency()
    {
        QFETCH(QString, element);
        QFETCH(QString, tool);
        QFETCH(float, transparency);
        // The fetched variable is also called element and hides the helper function, hence the
        // leading colons.
        const QDomElement effects =
            ::element(QStringLiteral("<library_effects>")
                      + daeEffect(QStringLiteral("fx"), QStringLiteral("<color>1 1 1 1</color>"), element)
                      + QStringLiteral("</library_effects>"));
        MessageCapture log(MessageCapture::Quiet);
        // The reader gets only a flag. It is worked out here from the start of the tool name, with
        // case respected, so "fbx" counts as another tool.
        const QVector<Material> list =
            LoaderDAE::readMaterials(effects, QDomElement(), tool.startsWith(QLatin1String("FBX")));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).name, QStringLiteral("fx"));
        QVERIFY(qAbs(list.at(0).transparency - transparency) < 1e-6f);
    }

    // The reference is what the texture element names, and initFrom is the path in the image,
    // where @ stands for the temporary folder of the run. The expected path is relative to that
    // folder, and an empty one means that no texture is set.
    void textures_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("initFrom");
        QTest::addColumn<QString>("expected");
        // The long way from a texture to its file: "samp" names a sampler, the sampler names
        // "surf", and the surface names the image "img".
        const QString chain = QStringLiteral(
            "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
            "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>");
        QTest::newRow("sampler and surface") << chain << "samp"
                                             << "file://@/model/wood.png"
                                             << "model/wood.png";
        QTest::newRow("image named directly") << ""
                                              << "img"
                                              << "file://@/model/wood.png"
                                              << "model/wood.png";
        // Once an effect has parameters, a reference has to go through them. "img" is no parameter
        // here, so nothing is found although an image has that id.
        QTest::newRow("image named directly among params") << chain << "img"
                                                           << "file://@/model/wood.png"
                                                           << "";
        // Files of this name exist both beside the model and in the working folder, yet a path
        // without the file: prefix gives nothing.
        QTest::newRow("relative path without file:") << ""
                                                     << "img"
                                                     << "wood.png"
                                                     << "";
        QTest::newRow("percent escapes") << ""
                                         << "img"
                                         << "file://@/model/my%20wood.png"
                                         << "model/my wood.png";
        // The folder part of a path from another machine is of no use, so only the last part
        // counts and wood.png is found beside the model. This needs backslashes to be understood
        // as separators on every platform.
        QTest::newRow("windows drive") << ""
                                       << "img"
                                       << "file://D:\\textures\\wood.png"
                                       << "model/wood.png";
        // The file exists at exactly this path, but outside the model's folder, and no x.png lies
        // beside the model to take its place.
        QTest::newRow("absolute elsewhere") << ""
                                            << "img"
                                            << "file://@/other/x.png"
                                            << "";
        // Both files exist. The one beside the model is chosen over the one that the document
        // names.
        QTest::newRow("absolute elsewhere, one beside") << ""
                                                        << "img"
                                                        << "file://@/other/wood.png"
                                                        << "model/wood.png";
        // The path climbs out of the model's folder; its file name alone is then looked up beside
        // the model.
        QTest::newRow("up and out") << ""
                                    << "img"
                                    << "file:../../wood.png"
                                    << "model/wood.png";
        QTest::newRow("unknown image") << ""
                                       << "none"
                                       << "file://@/model/wood.png"
                                       << "";
        // A loop of samplers ends after ten passes with nothing.
        QTest::newRow("sampler loop")
            << QStringLiteral("<newparam sid=\"a\"><sampler2D><source>b</source></sampler2D></newparam>"
                              "<newparam sid=\"b\"><sampler2D><source>a</source></sampler2D></newparam>")
            << "a"
            << "file://@/model/wood.png"
            << "";
    }
    void textures()
    {
        QFETCH(QString, params);
        QFETCH(QString, reference);
        QFETCH(QString, initFrom);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The two files under model/ are the ones that may be found. The others are bait: if one
        // of their paths turns up in a material, the search has left the model's folder.
        for (const char *f :
             {"model/wood.png", "model/my wood.png", "other/x.png", "other/wood.png", "wood.png"}) {
            QDir().mkpath(QFileInfo(dir.filePath(QLatin1String(f))).absolutePath());
            QImage i(2, 2, QImage::Format_RGB32);
            i.fill(Qt::blue);
            QVERIFY(i.save(dir.filePath(QLatin1String(f)), "PNG"));
        }
        // Has to happen before the path is built into the XML below, since the temporary folder is
        // known only now.
        initFrom.replace(QLatin1Char('@'), dir.path());
        const QString images =
            QStringLiteral(
                "<library_images><image id=\"img\"><init_from>%1</init_from></image></library_images>")
                .arg(initFrom);
        // The reference is used twice, in the diffuse channel and in the bump block of the max
        // profile. One row thus checks both map_diffuse and map_normal.
        const QString effects =
            QStringLiteral("<library_effects><effect id=\"fx\"><profile_COMMON>%1<technique sid=\"c\">"
                           "<lambert><diffuse><texture texture=\"%2\" texcoord=\"uv\"/></diffuse></lambert>"
                           "<extra><technique profile=\"max\"><bump><texture texture=\"%2\"/></bump>"
                           "</technique></extra></technique></profile_COMMON></effect></library_effects>")
                .arg(params, reference);
        const QString path = dir.filePath(QStringLiteral("model/m.dae"));
        // The file goes into model/ below this test's own folder, so load() with its fixed folder
        // is not used. The first set of the square is renamed to fx-sym and bound to the effect
        // through the material "m". No other symbol is bound here, which is why only the first
        // child is looked at later.
        TestFiles::writeFile(
            path,
            daeDocument(images + effects + QStringLiteral("<library_geometries>")
                        + daeSquare(QStringLiteral("sq"), QStringLiteral("S"))
                              .replace(QStringLiteral("red-sym"), QStringLiteral("fx-sym"))
                        + QStringLiteral("</library_geometries><library_materials><material id=\"m\">"
                                         "<instance_effect url=\"#fx\"/></material></library_materials>")
                        + daeScene(QStringLiteral("<node name=\"N\"><instance_geometry url=\"#sq\">"
                                                  "<bind_material><technique_common><instance_material "
                                                  "symbol=\"fx-sym\" target=\"#m\"/></technique_common>"
                                                  "</bind_material></instance_geometry></node>"))));
        MessageCapture log(MessageCapture::Quiet);
        // The working folder and the search list belong to the whole process. They are saved here
        // and restored straight after the load, ahead of the checks, because a failing check
        // returns at once. Leaving the temporary folder also matters for its removal, as some
        // platforms refuse to delete the current folder.
        const QString oldDir = QDir::currentPath();
        const QStringList oldFolders = GLTextureManagerBase::search_pathes;
        // Only the model's folder is allowed here; a same-named file in the
        // working folder never wins.
        GLTextureManagerBase::search_pathes.clear();
        QDir::setCurrent(dir.path());
        Tree root(loadFromDAEFile(path, 1.f));
        QDir::setCurrent(oldDir);
        GLTextureManagerBase::search_pathes = oldFolders;
        QVERIFY(root);
        QVERIFY(root->childCount() >= 1);
        const Material &m = root->child(0)->material;
        QCOMPARE(m.name, QStringLiteral("fx"));
        // filePath() of an empty name would return the folder itself, so the case without a
        // texture needs its own empty string.
        const QString want = expected.isEmpty() ? QString() : dir.filePath(expected);
        QCOMPARE(m.map_diffuse.bitmap_path, want);
        QCOMPARE(m.map_normal.bitmap_path, want);
    }

    // The added input makes four indexes per corner: position, normal and two texture coordinates.
    // The second set uses the indexes 3, 2, 1 and therefore reads (0,1), (1,1), (1,0) from the
    // same source. The buffer holds the first set for all three corners and then the second, not
    // the two sets interleaved by corner.
    void twoTextureSets()
    {
        QString geometry = daeSquare(QStringLiteral("sq"), QStringLiteral("Square"));
        geometry.replace(
            QStringLiteral("<p>0 0 0 1 0 1 2 0 2</p>"),
            QStringLiteral("<input semantic=\"TEXCOORD\" source=\"#sq-uv\" offset=\"3\" set=\"1\"/>"
                           "<p>0 0 0 3 1 0 1 2 2 0 2 1</p>"));
        MessageCapture log(MessageCapture::Quiet);
        Tree root = scene(squareNode(QStringLiteral("T")), geometry);
        QCOMPARE(root->child(0)->vbo.texcoords, QVector<float>({0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0}));
    }

    // The rows differ in the light only; lights() places each of them in the same scene. An empty
    // list of children means that the light is dropped.
    void lights_data()
    {
        QTest::addColumn<QString>("light");
        QTest::addColumn<QStringList>("children");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QVector3D>("direction");
        const QString point =
            QStringLiteral("<light id=\"l\" name=\"Lamp\"><technique_common><point><color>1 1 1</color>"
                           "</point></technique_common>%1</light>");
        // The scene does contain a Lamp.Target node, but a point light ignores it and keeps the
        // default direction (0, 0, 1).
        QTest::newRow("point, never aimed")
            << point.arg(QString()) << QStringList({"Lamp"}) << QColor(Qt::white) << QVector3D(0, 0, 1);
        // Intensity 0 must not end in a division by zero. The result is 0 in all four channels,
        // alpha included, and a negative intensity gives the same.
        QTest::newRow("intensity 0") << point.arg(QStringLiteral("<extra><intensity>0</intensity></extra>"))
                                     << QStringList({"Lamp"}) << QColor(0, 0, 0, 0) << QVector3D(0, 0, 1);
        QTest::newRow("intensity below 0")
            << point.arg(QStringLiteral("<extra><intensity>-2</intensity></extra>")) << QStringList({"Lamp"})
            << QColor(0, 0, 0, 0) << QVector3D(0, 0, 1);
        // With intensity 0.5 the white stays at 255, since 255 / 0.5 = 510 is above the top of a
        // channel. Had the multiplier of 4 been used, the channels would be near 63.
        QTest::newRow("multiplier, intensity wins")
            << point.arg(
                   QStringLiteral("<extra><multiplier>4</multiplier><intensity>0.5</intensity></extra>"))
            << QStringList({"Lamp"}) << QColor(255, 255, 255, 255) << QVector3D(0, 0, 1);
        QTest::newRow("spot aimed") << daeSpot(QStringLiteral("l"), QStringLiteral("Lamp"), 1)
                                    << QStringList({"Lamp"}) << QColor(Qt::white) << QVector3D(1, 0, 0);
        QTest::newRow("ambient") << QStringLiteral(
            "<light id=\"l\" name=\"Lamp\"><technique_common><ambient><color>1 1 1"
            "</color></ambient></technique_common></light>")
                                 << QStringList() << QColor() << QVector3D();
        QTest::newRow("directional") << QStringLiteral(
            "<light id=\"l\" name=\"Lamp\"><technique_common><directional>"
            "</directional></technique_common></light>")
                                     << QStringList() << QColor() << QVector3D();
        // This spot would be accepted like the one above; its name alone keeps it out of the tree.
        QTest::newRow("environment") << daeSpot(QStringLiteral("l"),
                                                QStringLiteral("EnvironmentAmbientLight"))
                                     << QStringList() << QColor() << QVector3D();
        QTest::newRow("no name") << QStringLiteral(
            "<light id=\"l\"><technique_common><point/></technique_common></light>")
                                 << QStringList() << QColor() << QVector3D();
        // A light without a colour is kept as opaque black. Its alpha of 255 tells it apart from
        // the rows with intensity 0 or less.
        QTest::newRow("no colour") << QStringLiteral(
            "<light id=\"l\" name=\"Lamp\"><technique_common><point/>"
            "</technique_common></light>")
                                   << QStringList({"Lamp"}) << QColor(0, 0, 0, 255) << QVector3D(0, 0, 1);
    }
    void lights()
    {
        QFETCH(QString, light);
        QFETCH(QStringList, children);
        QFETCH(QColor, colour);
        QFETCH(QVector3D, direction);
        MessageCapture log(MessageCapture::Quiet);
        // The target lies at (5, 1, 1) and the light at (1, 1, 1). The difference (4, 0, 0) has to
        // be normalised to give the (1, 0, 0) of the aimed spot. The target is matched by the name
        // of the light's node with .Target added.
        Tree root =
            scene(QStringLiteral(
                      "<node name=\"Lamp\"><translate>1 1 1</translate><instance_light url=\"#l\"/></node>"
                      "<node name=\"Lamp.Target\"><translate>5 1 1</translate></node>"),
                  QString(), light);
        QCOMPARE(names(root.get()), children);
        if (children.isEmpty())
            return;
        const Light *l = static_cast<const Light *>(root->child(0));
        QCOMPARE(l->material.color_diffuse, colour);
        QVERIFY(near(l->direction, direction));
    }

    // Two reasons for leaving out a geometry that a node does refer to: it has no name, although
    // its id matches the url, or its faces are not in a triangles element. The root is there in
    // both cases, with no children.
    void geometriesSkipped()
    {
        MessageCapture log(MessageCapture::Quiet);
        QString unnamed = daeSquare(QStringLiteral("sq"), QString());
        Tree root = scene(squareNode(QStringLiteral("N")), unnamed);
        QCOMPARE(root->childCount(), 0);
        QString polylist = daeSquare(QStringLiteral("sq"), QStringLiteral("S"));
        polylist.replace(QStringLiteral("triangles"), QStringLiteral("polylist"));
        root = scene(squareNode(QStringLiteral("N")), polylist);
        QCOMPARE(root->childCount(), 0);
    }

    // Triangle sets that do not read whole are dropped; the set beside
    // them stays.
    void damagedSets_data()
    {
        // Each row swaps one piece of the square's XML for another. The piece must occur in the
        // fixture, and where it occurs more than once the first place is the one changed.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("stride 0") << "count=\"4\" stride=\"3\""
                                  << "count=\"4\" stride=\"0\"";
        QTest::newRow("no stride") << "count=\"4\" stride=\"3\""
                                   << "count=\"4\"";
        QTest::newRow("negative stride") << "count=\"4\" stride=\"3\""
                                         << "count=\"4\" stride=\"-3\"";
        // One number is cut off: four positions need 12 and 11 remain.
        QTest::newRow("short array") << "1 1 0 0 1 0</float_array>"
                                     << "1 1 0 0 1</float_array>";
        // The square has four positions, so 0 to 3 are the valid indexes.
        QTest::newRow("index beyond") << "<p>0 0 0 1 0 1 2 0 2</p>"
                                      << "<p>0 0 0 1 0 1 9 0 2</p>";
        QTest::newRow("negative index") << "<p>0 0 0 1 0 1 2 0 2</p>"
                                        << "<p>0 0 0 1 0 1 -1 0 2</p>";
        // Three corners with three inputs need nine indexes, and here are eight.
        QTest::newRow("short index list") << "<p>0 0 0 1 0 1 2 0 2</p>"
                                          << "<p>0 0 0 1 0 1 2 0</p>";
        // Six indexes are two whole corners, but a triangle needs three; the list has to be
        // checked for whole triangles and not just whole corners.
        QTest::newRow("two corners") << "<p>0 0 0 1 0 1 2 0 2</p>"
                                     << "<p>0 0 0 1 0 1</p>";
        QTest::newRow("negative offset") << "offset=\"2\" set=\"0\""
                                         << "offset=\"-1\" set=\"0\"";
        // With offset 3 a corner takes four indexes. The nine in the list are then no whole number
        // of corners.
        QTest::newRow("offset beyond the corner") << "offset=\"2\" set=\"0\""
                                                  << "offset=\"3\" set=\"0\"";
        QTest::newRow("missing source") << "source=\"#sq-uv\" offset"
                                        << "source=\"#none\" offset";
        // The data is still in place, but without the VERTEX semantic nothing says where the
        // positions are.
        QTest::newRow("no position input") << "<input semantic=\"VERTEX\" source=\"#sq-vtx\" offset=\"0\"/>"
                                           << "<input semantic=\"COLOR\" source=\"#sq-vtx\" offset=\"0\"/>";
        // The second NORMAL input is an exact copy, so each would read well alone. Having two is
        // what makes the set unusable, while a second TEXCOORD is allowed, as twoTextureSets()
        // shows.
        QTest::newRow("two normal inputs") << "<input semantic=\"NORMAL\" source=\"#sq-nor\" offset=\"1\"/>"
                                           << "<input semantic=\"NORMAL\" source=\"#sq-nor\" offset=\"1\"/>"
                                              "<input semantic=\"NORMAL\" source=\"#sq-nor\" offset=\"1\"/>";
        QTest::newRow("no inputs")
            << "<input semantic=\"VERTEX\" source=\"#sq-vtx\" offset=\"0\"/>"
               "<input semantic=\"NORMAL\" source=\"#sq-nor\" offset=\"1\"/>"
               "<input semantic=\"TEXCOORD\" source=\"#sq-uv\" offset=\"2\" set=\"0\"/>"
            << "";
    }
    void damagedSets()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QString geometry = daeSquare(QStringLiteral("sq"), QStringLiteral("Square"));
        const int at = geometry.indexOf(from);
        QVERIFY(at >= 0);
        // Replaces one occurrence at the place found. Replacing by text would change each match,
        // for example the same stride in other sources, and the row would no longer be about one
        // fault.
        geometry.replace(at, from.size(), to);
        MessageCapture log(MessageCapture::Quiet);
        Tree root = scene(squareNode(QStringLiteral("N")), geometry);
        // The rows about the stride or the number array damage the positions that both sets share.
        // The remaining rows touch only the first set, and the blue one must survive.
        const bool firstSetOnly =
            !from.contains(QLatin1String("stride")) && !from.contains(QLatin1String("float_array"));
        // A bad position source takes both sets with it.
        QCOMPARE(root->childCount(), firstSetOnly ? 1 : 0);
        if (firstSetOnly)
            QCOMPARE(root->child(0)->material.name, QStringLiteral("blue-fx"));
        // Dropping a set has to leave a message in the log, whichever of the two outcomes applies.
        QVERIFY(!log.matching(QStringLiteral("does not read whole and is dropped")).isEmpty());
    }

    // The loads column tells a refused document, which gives no tree, from one that is read and
    // has nothing to show, which gives a root without children. The line column is a part of a
    // message that must be in the log.
    void documents_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("line");
        QTest::newRow("no COLLADA element")
            << QByteArray("<?xml version=\"1.0\"?><other/>") << true << "[Loader DAE] Loaded 0 objects from ";
        QTest::newRow("no visual scene") << daeDocument(daeLibraries(daeSquare("sq", "S"))) << true
                                         << "[Loader DAE] Loaded 0 objects from ";
        QTest::newRow("not XML") << QByteArray("<COLLADA><asset></COLLADA>") << false
                                 << "[Loader DAE] Error: can`t parse \"";
        QTest::newRow("empty") << QByteArray() << false << "[Loader DAE] Error: can`t parse \"";
        // A document type is refused as such: the entity is small and would expand without
        // trouble, but the result is still the parse error.
        QTest::newRow("document type")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"aaaa\">]><COLLADA>&a;</COLLADA>")
            << false << "[Loader DAE] Error: can`t parse \"";
        QTest::newRow("document type, lower case")
            << QByteArray("<!doctype COLLADA><COLLADA/>") << false << "[Loader DAE] Error: can`t parse \"";
        // With its three outer elements this document is 403 levels deep, under the limit of 1024
        // for elements but over the one of 256 for nodes. It therefore loads, and only the nodes
        // too far down are left out with a message.
        QByteArray deep = "<COLLADA><library_visual_scenes><visual_scene>";
        for (int i = 0; i < 400; ++i)
            deep += "<node name=\"n\">";
        for (int i = 0; i < 400; ++i)
            deep += "</node>";
        deep += "</visual_scene></library_visual_scenes></COLLADA>";
        // 2000 elements are opened and never closed, so the XML is also malformed. The expected
        // message is the one about depth, which means depth has to be judged before the parser
        // complains. The comment, the CDATA section and the > inside an attribute come first to
        // show that they do not throw off the count.
        QByteArray deeper = "<COLLADA><!-- <a> --><![CDATA[<a>]]><b attr=\"1>0\"/>";
        for (int i = 0; i < 2000; ++i)
            deeper += "<a>";
        QTest::newRow("elements nested deeper than 1024")
            << deeper << false << "[Loader DAE] elements nested deeper than 1024 are not accepted";
        // The counterpart that must be accepted: 1 + 1000 levels, just under the limit. Counting
        // the <a> in the comments, or counting <b/> without closing it again, would add 1000
        // levels and refuse the document. The > in single quotes must not end the tag either.
        QByteArray fits = "<COLLADA>";
        for (int i = 0; i < 1000; ++i)
            fits += "<!-- <a> --><a x='1>0'><b/>";
        for (int i = 0; i < 1000; ++i)
            fits += "</a>";
        fits += "</COLLADA>";
        QTest::newRow("elements nested 1001 deep") << fits << true << "[Loader DAE] Loaded 0 objects from ";
        QTest::newRow("nodes nested deep")
            << deep << true << "[Loader DAE] nodes nested deeper than 256 are not read";
    }
    void documents()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        QFETCH(QString, line);
        MessageCapture log(MessageCapture::Quiet);
        Tree root = load(bytes);
        QCOMPARE(bool(root), loads);
        if (root)
            QCOMPARE(root->childCount(), 0);
        // On failure the whole log is printed, as the missing line alone would not show what the
        // importer said instead.
        QVERIFY2(!log.matching(line).isEmpty(), qPrintable(log.lines().join('\n')));
    }

    // Inputs the fuzzing campaign found, kept as they were: each loads
    // with whole buffers (positions in whole triangles, normals one per
    // position or none).
    void findings_data()
    {
        // The bytes are kept as hex and turned back by fromHex() in findings(), so quoting or
        // editing cannot alter them.
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("normals without positions") << QByteArray(
            "3c434f4c4c4144413e3c6c6962726172795f67656f6d6574726965733e3c67656f6d657472792069643d226722206e61"
            "6d653d2247223e3c6d6573683e3c736f757263652069643d2273223e3c666c6f61745f61727261793e30203020302031"
            "203020302030203120303c2f666c6f61745f61727261793e3c746563686e697175655f636f6d6d6f6e3e3c6163636573"
            "736f72207374726964653d2233222f3e3c2f746563686e697175655f636f6d6d6f6e3e3c2f736f757263653e3c747269"
            "616e676c65733e3c696e7075742073656d616e7469633d224e4f524d414c2220736f757263653d22237322206f666673"
            "65743d2230222f3e3c703e30203120323c2f703e3c2f747269616e676c65733e3c2f6d6573683e3c2f67656f6d657472"
            "793e3c2f6c6962726172795f67656f6d6574726965733e3c6c6962726172795f76697375616c5f7363656e65733e3c76"
            "697375616c5f7363656e653e3c6e6f6465206e616d653d224e223e3c696e7374616e63655f67656f6d65747279207572"
            "6c3d222367222f3e3c2f6e6f64653e3c2f76697375616c5f7363656e653e3c2f6c6962726172795f76697375616c5f73"
            "63656e65733e3c2f434f4c4c4144413e");
    }
    void findings()
    {
        QFETCH(QByteArray, hex);
        MessageCapture log(MessageCapture::Quiet);
        Tree root = load(QByteArray::fromHex(hex));
        QVERIFY(root);
        for (const GLObjectBase *c : root->children(true)) {
            // Nine floats are one triangle, so a remainder would mean a triangle cut off in the
            // middle.
            QCOMPARE(c->vbo.vertices.size() % 9, 0);
            if (!c->vbo.normals.isEmpty())
                QCOMPARE(c->vbo.normals.size(), c->vbo.vertices.size());
        }
    }

    // Instances cannot multiply a geometry beyond what the document's size
    // allows: the later ones are not made.
    void instancesBounded()
    {
        QString values;
        QString indices;
        // Builds 30,000 triangles with corners of their own: 90,000 positions, which is 270,000
        // floats. The index list simply counts up, three to a line of the loop.
        for (int i = 0; i < 30000; ++i) {
            values += QStringLiteral("0 0 0 1 0 0 0 1 0 ");
            indices += QStringLiteral("%1 %2 %3 ").arg(i * 3).arg(i * 3 + 1).arg(i * 3 + 2);
        }
        const QString geometry =
            QStringLiteral(
                "<geometry id=\"g\" name=\"G\"><mesh><source id=\"s\"><float_array>%1</float_array>"
                "<technique_common><accessor stride=\"3\"/></technique_common></source>"
                "<triangles><input semantic=\"VERTEX\" source=\"#s\" offset=\"0\"/><p>%2</p></triangles>"
                "</mesh></geometry>")
                .arg(values, indices);
        QString nodes;
        // 100 instances ask for 27,000,000 floats. The document has somewhat over a million bytes,
        // so 16 floats a byte allow a little more than 17 million, and a part of the instances has
        // to be refused.
        for (int i = 0; i < 100; ++i)
            nodes += QStringLiteral("<node name=\"n%1\"><instance_geometry url=\"#g\"/></node>").arg(i);
        MessageCapture log(MessageCapture::Quiet);
        Tree root = scene(nodes, geometry);
        // 270,000 floats a clone; the limit is 16 floats a byte of the
        // document (at least 16 Mi).
        const QStringList lines = log.matching(QStringLiteral("[Loader DAE] instances beyond "));
        // One message for the whole document, not one for each instance left out.
        QCOMPARE(lines.size(), 1);
        // Takes the limit from the message itself: split at spaces, "[Loader", "DAE]", "instances"
        // and "beyond" are the parts 0 to 3 and the number is part 4. A change to the wording of
        // the message has to be followed here.
        const qint64 limit = lines.at(0).section(QLatin1Char(' '), 4, 4).toLongLong();
        QCOMPARE(limit,
                 qMax<qint64>(16 << 20, 16 * QFileInfo(m_dir.filePath(QStringLiteral("model.dae"))).size()));
        // The geometry has a single triangle set, so an instance is one child. The whole-number
        // division says that an instance which would pass the limit is not made in part.
        QCOMPARE(qint64(root->childCount()), limit / 270000);
    }

    void missingFile()
    {
        MessageCapture log(MessageCapture::Quiet);
        const QString path = m_dir.filePath(QStringLiteral("none.dae"));
        // The failed load returns null and, unlike the ASE importer, puts the path in quotes in
        // its message.
        QVERIFY(!loadFromDAEFile(path, 1.f));
        QVERIFY(log.contains(QStringLiteral("[Loader DAE] Error: can`t open \"") + path + QLatin1Char('"')));
    }

    void tooLarge()
    {
        MessageCapture log(MessageCapture::Quiet);
        const qint64 old = ModelImport::max_file_size;
        ModelImport::max_file_size = 10;
        const QString path = write(m_dir, QStringLiteral("big.dae"), sampleDae());
        Tree root(loadFromDAEFile(path, 1.f));
        // Restored before the checks for the same reason as in textures(): a failing check would
        // otherwise leave the limit of 10 bytes to whatever loads next.
        ModelImport::max_file_size = old;
        QVERIFY(!root);
        QVERIFY(log.contains(QStringLiteral("[Loader DAE] Error: \"") + path
                             + QStringLiteral("\" is larger than 10 bytes")));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it;
// without that include the link fails for want of the meta-object.
QTEST_MAIN(tst_LoaderDAE)
#include "tst_loaderdae.moc"
