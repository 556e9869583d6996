// The 3D Studio importer on files written by the tests' chunk writer: the
// flat tree, meshes with pivots and smoothing groups, lights, materials
// with their maps, and damaged files (cut short, chunks reaching past their
// parent, indices and counts beyond the data).

#include "modeltest.h"

#include <glstage/loader3ds.h>
#include <glstage/modelimport.h>

#include <common/messagecapture.h>
#include <common/modelfixtures.h>

using namespace ModelFixtures;
using namespace ModelTest;

// The groups travel through a QTest data column, which needs the type known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(QVector<quint32>)

class tst_Loader3DS : public QObject
{
    Q_OBJECT

private:
    // The directory and the files written to it are removed along with the test object.
    QTemporaryDir m_dir;
    // The importer takes a path, so the bytes go through a real file. The default name matters to
    // the callers: flatTree() expects the root to be called after it, and damaged() looks for its
    // path in the log.
    Tree load(const QByteArray &bytes, float scale = 1.f, const QString &name = QStringLiteral("model.3ds"))
    {
        return Tree(loadFrom3DSFile(write(m_dir, name, bytes), scale));
    }

private slots:
    void flatTree()
    {
        Tree root = load(sample3ds(), 2.f);
        QVERIFY(root);
        QCOMPARE(root->name, QStringLiteral("model"));
        QCOMPARE(names(root.get()), QStringList({"Quad", "Tri", "Omni", "Spot"}));
        // The root only groups the objects; all geometry sits in its children.
        QCOMPARE(root->vbo.vertices.size(), 0);
        const GLObjectBase *quad = root->child(0);
        QCOMPARE(quad->type, int(GLObjectBase::TypeObject));
        // Corners are written out per face and not shared: 2 triangles x 3 corners x 3 coordinates
        // = 18 floats, and with 2 texture coordinates per corner 12.
        QCOMPARE(quad->vbo.vertices.size(), 18);
        QCOMPARE(quad->vbo.texcoords.size(), 12);
        QVERIFY(near(corner(quad->vbo.vertices, 2), QVector3D(2, 2, 0)));
        QCOMPARE(root->child(2)->type, int(GLObjectBase::TypeLight));
        // The cast is valid only because the type has been compared just before; children are
        // handed out as GLObjectBase.
        const Light *omni = static_cast<const Light *>(root->child(2));
        // Light positions take the import scale just as mesh points do; here it is 2.
        QVERIFY(near(omni->position, QVector3D(2, 4, 6)));
        QCOMPARE(omni->material.color_diffuse, QColor(255, 128, 0));
        QCOMPARE(omni->intensity, 1.5f);
        QCOMPARE(omni->light_type, int(Light::Omni));
        QVERIFY(omni->vbo.vertices.isEmpty());
        QVERIFY(roundTrips(m_dir, root.get()));
    }

    void spotLight()
    {
        // The light stands at (0, 0, 10) and its target at the origin. The difference (0, 0, -10)
        // is brought to length 1, which gives the direction (0, 0, -1) expected below. The two
        // angles are taken over as stored.
        Tree root = load(file3ds({light3ds("Spot", {0, 0, 10}, {0, 0, 0}, 25, 50)}));
        QCOMPARE(root->childCount(), 1);
        const Light *l = static_cast<const Light *>(root->child(0));
        QCOMPARE(l->type, int(GLObjectBase::TypeLight));
        QCOMPARE(l->light_type, int(Light::Cone));
        QVERIFY(near(l->direction, QVector3D(0, 0, -1)));
        QCOMPARE(l->angle_start, 25.f);
        QCOMPARE(l->angle_end, 50.f);
    }

    // The quadratic decay is 4 divided by the decay end known when the attenuation chunk is read,
    // so the order of the chunks matters. Before an outer range the initial end of 1 gives 4 / 1 =
    // 4; after a range of 200 it is 4 / 200 = 0.02.
    void attenuation_data()
    {
        QTest::addColumn<QByteArray>("chunks");
        QTest::addColumn<float>("quadratic");
        QTest::addColumn<float>("decayEnd");
        const QByteArray att = Chunk(0x4625).bytes();
        QTest::newRow("before the outer range") << att << 4.f << 1.f;
        QTest::newRow("after an outer range of 200")
            << Chunk(0x465A).f32(200).bytes() + att << 0.02f << 200.f;
        // An outer range of 0 would make the decay infinite: it stays.
        QTest::newRow("after an outer range of 0") << Chunk(0x465A).f32(0).bytes() + att << 0.f << 0.f;
        // A negative range is stored as it is, but the decay is left at 0, as it is for a range of
        // 0.
        QTest::newRow("after a negative outer range") << Chunk(0x465A).f32(-3).bytes() + att << 0.f << -3.f;
        // The inner range leaves the decay end alone, and without an attenuation chunk the
        // quadratic decay stays 0.
        QTest::newRow("inner range only") << Chunk(0x4659).f32(7).bytes() << 0.f << 1.f;
    }
    void attenuation()
    {
        QFETCH(QByteArray, chunks);
        QFETCH(float, quadratic);
        QFETCH(float, decayEnd);
        Chunk l(0x4600);
        // A light chunk starts with its three position floats; the nested chunks follow them and
        // would be misread if they came first.
        l.floats({0, 0, 0}).raw(chunks);
        Tree root = load(file3ds({Chunk(0x4000).str("L").add(l)}));
        const Light *light = static_cast<const Light *>(root->child(0));
        QVERIFY(qAbs(light->decay_quadratic - quadratic) < 1e-6f);
        QCOMPARE(light->decay_end, decayEnd);
    }

    // Mesh points are stored in world coordinates and become relative to the pivot, which turns
    // into the object's position. With the pivot (5, 0, 0) and scale 2, the position is 5 x 2 = 10
    // and the point (6, 0, 0) becomes (6 - 5) x 2 = 2 along X. Normals are not scaled.
    void pivot()
    {
        Tree root = load(
            file3ds({mesh3ds("M", {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}}, {}, {}, {}, {5, 0, 0})}),
            2.f);
        const GLObjectBase *m = root->child(0);
        QVERIFY(near(m->position, QVector3D(10, 0, 0)));
        QVERIFY(near(corner(m->vbo.vertices, 0), QVector3D(0, 0, 0)));
        QVERIFY(near(corner(m->vbo.vertices, 1), QVector3D(2, 0, 0)));
        QVERIFY(near(corner(m->vbo.vertices, 2), QVector3D(0, 2, 0)));
        QVERIFY(near(corner(m->vbo.normals, 0), QVector3D(0, 0, 1)));
        // The scale 1 leaves every coordinate as stored.
        Tree one = load(
            file3ds({mesh3ds("M", {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}}, {}, {}, {}, {5, 0, 0})}));
        QVERIFY(near(one->child(0)->position, QVector3D(5, 0, 0)));
        QVERIFY(near(corner(one->child(0)->vbo.vertices, 1), QVector3D(1, 0, 0)));
    }

    // Two faces folded along their shared edge: face A in the XY plane
    // (normal +Z), face B in the YZ plane (normal +X); the normals meet at
    // the shared corners only when the smoothing values are equal.
    void smoothing_data()
    {
        QTest::addColumn<QVector<quint32>>("groups");
        QTest::addColumn<bool>("distinctPoints");
        QTest::addColumn<bool>("averaged");
        // Without smoothing data each face keeps its own flat normal, unlike the row with two
        // zeros, where equal values still average.
        QTest::newRow("none") << QVector<quint32>() << false << false;
        QTest::newRow("1 and 1") << QVector<quint32>({1, 1}) << false << true;
        // The values are compared as a whole and not as bit masks: 1 & 3 is non-zero, yet the
        // faces stay apart.
        QTest::newRow("1 and 3 share a bit only") << QVector<quint32>({1, 3}) << false << false;
        QTest::newRow("0 and 0") << QVector<quint32>({0, 0}) << false << true;
        // Corners meet by position, not by index, so duplicated points are smoothed as well.
        QTest::newRow("coincident distinct points") << QVector<quint32>({1, 1}) << true << true;
        QTest::newRow("coincident points, other groups") << QVector<quint32>({1, 2}) << true << false;
    }
    void smoothing()
    {
        QFETCH(QVector<quint32>, groups);
        QFETCH(bool, distinctPoints);
        QFETCH(bool, averaged);
        QVector<QVector<float>> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // The winding fixes the normals: (1, 0, 0) x (0, 1, 0) points to +Z for the first face,
        // and (0, 1, 0) x (0, 0, 1) to +X for the second.
        QVector<Face> faces = {{0, 1, 2}, {0, 2, 3}};
        if (distinctPoints) {
            // Points 4 and 5 repeat the positions of 0 and 2, and the second face is switched over
            // to them. The shape stays the same, but the faces no longer share an index.
            points << QVector<float>({0, 0, 0}) << QVector<float>({0, 1, 0});
            faces[1] = {4, 5, 3};
        }
        Tree root = load(file3ds({mesh3ds("S", points, faces, groups)}));
        const GLObjectBase *s = root->child(0);
        QCOMPARE(s->vbo.normals.size(), 18);
        const QVector3D a(0, 0, 1), b(1, 0, 0);
        // A plain average, (0.5, 0, 0.5), with a length of about 0.71: the averaged normal is not
        // brought back to length 1.
        const QVector3D mean = (a + b) / 2;
        // Corners 0 and 2 of face A and 3 and 4 of face B are the shared
        // points; corners 1 and 5 belong to one face only.
        QVERIFY(near(corner(s->vbo.normals, 0), averaged ? mean : a));
        QVERIFY(near(corner(s->vbo.normals, 2), averaged ? mean : a));
        QVERIFY(near(corner(s->vbo.normals, 1), a));
        QVERIFY(near(corner(s->vbo.normals, 3), averaged ? mean : b));
        QVERIFY(near(corner(s->vbo.normals, 5), b));
    }

    void materials_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("material");
        QTest::addColumn<QColor>("diffuse");
        QTest::addColumn<QString>("diffuseMap");
        QTest::addColumn<QString>("bumpMap");
        const QVector<QVector<float>> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        // Builds a one-triangle mesh whose face group names the given material; whether a
        // definition of that name exists is up to each row.
        auto grouped = [&p](const QByteArray &material) {
            return mesh3ds("M", p, {{0, 1, 2}}, {}, material);
        };
        QTest::newRow("group names a material")
            << file3ds({material3ds("brick", "brick.png", "bump.png"), grouped("brick")}) << "brick"
            << QColor(200, 100, 50) << "brick.png"
            << "bump.png";
        // A mesh may name a material that is defined only later in the file, so the chunk order
        // must not decide whether the name is found.
        QTest::newRow("material after the mesh") << file3ds({grouped("brick"), material3ds("brick", "b.png")})
                                                 << "brick" << QColor(200, 100, 50) << "b.png"
                                                 << "";
        // Defining a material is not enough: without a group naming it, the mesh keeps the default
        // white, with an empty name.
        QTest::newRow("no group") << file3ds({material3ds("brick"), mesh3ds("M", p, {{0, 1, 2}})}) << ""
                                  << QColor(Qt::white) << ""
                                  << "";
        QTest::newRow("group of an unknown material")
            << file3ds({material3ds("brick"), grouped("stone")}) << "" << QColor(Qt::white) << ""
            << "";
        // Paths lead nowhere outside the model: cut to their file names.
        QTest::newRow("map paths leading elsewhere")
            << file3ds({material3ds("m", "../../x.png", "/etc/bump.png"), grouped("m")}) << "m"
            << QColor(200, 100, 50) << "x.png"
            << "bump.png";
        // Backslashes count as separators too, so an absolute Windows path is cut to its file name
        // on every platform.
        QTest::newRow("windows map path") << file3ds({material3ds("m", "C:\\maps\\wood.png"), grouped("m")})
                                          << "m" << QColor(200, 100, 50) << "wood.png"
                                          << "";
        // A relative path that stays below the model is kept whole, with the backslash as it was
        // stored.
        QTest::newRow("map below the model's folder")
            << file3ds({material3ds("m", "maps\\wood.png"), grouped("m")}) << "m" << QColor(200, 100, 50)
            << "maps\\wood.png"
            << "";
        // A reflection map's name goes nowhere.
        Chunk reflect(0xAFFF);
        reflect.add(Chunk(0xA000).str("r")).add(Chunk(0xA220).add(Chunk(0xA300).str("sky.png")));
        QTest::newRow("reflection map ignored")
            << file3ds({reflect, grouped("r")}) << "r" << QColor(Qt::white) << ""
            << "";
        // The colour is the last three bytes of the chunk, whatever holds them.
        Chunk floatColour(0xAFFF);
        // The float 1 is 0x3F800000, stored low byte first as 00 00 80 3F. Its last three bytes,
        // 00 80 3F, become red, green and blue, hence the odd colour expected here.
        floatColour.add(Chunk(0xA000).str("f")).add(Chunk(0xA020).add(Chunk(0x0010).floats({0, 0, 1})));
        QTest::newRow("float colour chunk")
            << file3ds({floatColour, grouped("f")}) << "f" << QColor(0, 0x80, 0x3F) << ""
            << "";
    }
    void materials()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, material);
        QFETCH(QColor, diffuse);
        QFETCH(QString, diffuseMap);
        QFETCH(QString, bumpMap);
        Tree root = load(file);
        const GLObjectBase *m = root->child(QStringLiteral("M"));
        QVERIFY(m);
        QCOMPARE(m->material.name, material);
        // Comparing rgb() leaves out the alpha value and the colour model, which would make
        // equal-looking QColor values differ.
        QCOMPARE(m->material.color_diffuse.rgb(), diffuse.rgb());
        QCOMPARE(m->material.map_diffuse.bitmap_path, diffuseMap);
        QCOMPARE(m->material.map_normal.bitmap_path, bumpMap);
    }

    // Both groups claim the same single face. An object has one material, so the group read last
    // decides.
    void secondGroupWins()
    {
        const QVector<QVector<float>> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        Chunk faces(0x4120);
        // The face count, the three corner indices and one more word that ends the face record.
        // The nested group chunks follow this fixed part.
        faces.u16(1).u16(0).u16(1).u16(2).u16(0);
        faces.add(Chunk(0x4130).str("a").u16(0)).add(Chunk(0x4130).str("b").u16(0));
        Chunk points(0x4110);
        points.u16(3).floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
        Chunk object(0x4000);
        object.str("M").add(Chunk(0x4100).add(points).add(faces));
        Tree root = load(file3ds({material3ds("a"), material3ds("b"), object}));
        QCOMPARE(root->child(0)->material.name, QStringLiteral("b"));
    }

    void otherObjects()
    {
        // A camera, in a file that starts with the editor chunk: the main
        // chunk is not checked for.
        Chunk camera(0x4000);
        camera.str("Cam").add(Chunk(0x4700).floats({0, 0, 0, 1, 1, 1, 0, 45}));
        Chunk editor(0x3D3D);
        editor.add(camera).add(mesh3ds("M", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
        Tree root = load(editor.bytes());
        QCOMPARE(names(root.get()), QStringList({"Cam", "M"}));
        // A named object without a mesh or light chunk still becomes a child, as an empty plain
        // object; that way the order of the children follows the file.
        QCOMPARE(root->child(0)->type, int(GLObjectBase::TypeObject));
        QVERIFY(root->child(0)->vbo.vertices.isEmpty());
        QCOMPARE(root->child(1)->vbo.vertices.size(), 9);
    }

    void missingFile()
    {
        MessageCapture log(MessageCapture::Quiet);
        const QString path = m_dir.filePath(QStringLiteral("none.3ds"));
        QVERIFY(!loadFrom3DSFile(path, 1.f));
        // The text is matched literally, with the backquote in it, so rewording the importer's
        // message means changing this line as well.
        QVERIFY(log.contains(QStringLiteral("[Loader 3DS] Error: can`t open \"") + path + QLatin1Char('"')));
    }

    void tooLarge()
    {
        MessageCapture log(MessageCapture::Quiet);
        const qint64 old = ModelImport::max_file_size;
        ModelImport::max_file_size = 100;
        const QString path = write(m_dir, QStringLiteral("big.3ds"), sample3ds());
        Tree root(loadFrom3DSFile(path, 1.f));
        // The limit is shared by the whole process. It is put back before any check, because a
        // failing QVERIFY leaves the function at once and would pass the limit of 100 on to the
        // tests that follow.
        ModelImport::max_file_size = old;
        QVERIFY(!root);
        QVERIFY(log.contains(QStringLiteral("[Loader 3DS] Error: \"") + path
                             + QStringLiteral("\" is larger than 100 bytes")));
    }

    // Damage costs no more than the part it touches: every row still expects a root, along with
    // the children that could be read and the number of faces left over all of them.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("children");
        QTest::addColumn<int>("faces");
        const QVector<QVector<float>> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        QTest::newRow("empty") << QByteArray() << QStringList() << 0;
        // A chunk header takes 6 bytes, 2 for the id and 4 for the length; these 3 bytes do not
        // even make one.
        QTest::newRow("a header cut short") << QByteArray("\x4d\x4d\x10", 3) << QStringList() << 0;
        // With three points the valid indices are 0 to 2. The second face asks for 3 and is
        // dropped; the faces before and after it stay.
        QTest::newRow("face beyond the points")
            << file3ds({mesh3ds("M", p, {{0, 1, 2}, {0, 1, 3}, {2, 1, 0}})}) << QStringList({"M"}) << 2;
        // A count larger than the chunk: only what is there is read.
        Chunk points(0x4110);
        // Claims 60000 points but holds three. Trusting the count would read far past the end of
        // the chunk.
        points.u16(60000).floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
        Chunk faces(0x4120);
        faces.u16(65535).u16(0).u16(1).u16(2).u16(0);
        QTest::newRow("counts beyond the chunk")
            << file3ds({Chunk(0x4000).str("M").add(Chunk(0x4100).add(points).add(faces))})
            << QStringList({"M"}) << 1;
        // A chunk claiming more than its parent holds ends with the parent:
        // the next object is still read.
        Chunk greedy(0x4000);
        greedy.str("G").add(Chunk(0x4100).raw(Chunk(0x4110).u16(0).bytes(100000)));
        QTest::newRow("chunk past its parent")
            << file3ds({greedy, mesh3ds("M", p, {{0, 1, 2}})}) << QStringList({"G", "M"}) << 1;
        // A stated length of 2 is less than the header itself. Moving on by such a length would
        // land inside the same header, so reading has to end without losing the mesh already
        // loaded.
        QTest::newRow("length below the header")
            << file3ds({mesh3ds("M", p, {{0, 1, 2}})}) + Chunk(0x3D3D).bytes(2) << QStringList({"M"}) << 1;
        // Mesh and light chunks before any named object have nothing to fill.
        QTest::newRow("mesh chunks without an object")
            << file3ds({Chunk(0x4100).add(Chunk(0x4110).u16(1).floats({1, 2, 3})),
                        Chunk(0x4600).floats({1, 2, 3}), Chunk(0x0011).u8(1).u8(2).u8(3)})
            << QStringList() << 0;
        // The name lacks its closing zero, so it ends where the chunk does.
        QTest::newRow("name without its end")
            << QByteArray(Chunk(0x4000).raw("Name").bytes()) << QStringList({"Name"}) << 0;
        // One texture point serves three corners here. The missing ones must not cost the face or
        // be read from beyond the data.
        QTest::newRow("texture points fewer than points")
            << file3ds({mesh3ds("M", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, {}, {{0, 0}})})
            << QStringList({"M"}) << 1;
    }
    void damaged()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, children);
        QFETCH(int, faces);
        MessageCapture log(MessageCapture::Quiet);
        Tree root = load(file);
        QVERIFY(root);
        QCOMPARE(names(root.get()), children);
        int total = 0;
        for (const GLObjectBase *c : root->children()) {
            // Each face kept owns 3 corners x 3 floats in both arrays. A dropped face has to be
            // missing from all three lists, otherwise the later faces would be drawn with the
            // wrong corners.
            QCOMPARE(c->vbo.vertices.size(), c->faces.size() * 9);
            QCOMPARE(c->vbo.normals.size(), c->faces.size() * 9);
            total += c->faces.size();
        }
        QCOMPARE(total, faces);
        // The summary is logged even when nothing could be read; the empty file reports 0 objects.
        QVERIFY(log.contains(QStringLiteral("[Loader 3DS] Loaded %1 objects from ").arg(children.size())
                             + m_dir.filePath(QStringLiteral("model.3ds"))));
    }

    // Every prefix of a whole file reads without fault.
    void cutShort()
    {
        MessageCapture log(MessageCapture::Quiet);
        const QByteArray whole = sample3ds();
        // Tries the lengths 0, 7, 14 and so on. As 7 is odd, the cuts fall at shifting places
        // within the 2-byte and 4-byte values instead of always between them.
        for (int n = 0; n < whole.size(); n += 7) {
            Tree root = load(whole.left(n));
            QVERIFY(root);
            // The whole sample holds the four objects listed in flatTree(). A cut can lose some of
            // them but must not produce more.
            QVERIFY(root->childCount() <= 4);
        }
    }
};

QTEST_MAIN(tst_Loader3DS)
#include "tst_loader3ds.moc"
