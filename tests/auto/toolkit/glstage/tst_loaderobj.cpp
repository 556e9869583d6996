// The Wavefront OBJ importer and its MTL reader on texts written by the
// tests: faces, groups and material runs, the library's values, how the
// names of libraries and textures are found (beside the model, in the
// texture folders, never elsewhere), and damaged input.

#include "modeltest.h"

#include <glstage/gltexturemanager.h>
#include <glstage/loaderobj.h>
#include <glstage/modelimport.h>

#include <common/messagecapture.h>
#include <common/modelfixtures.h>

#include <QDir>
#include <QImage>

using namespace ModelTest;

// Runs the loader's entry points on small texts and compares what they return: the object tree
// from loadFromOBJFile, the list from readMTL, the vectors and faces of the line readers, and the
// path from ModelImport::resolve. Most tree tests go through load(), which writes the model into a
// folder shared by the whole class and wraps the result in a Tree. Qt Test calls each slot ending
// in _data first and then the slot of the same name once per row. Tests that change process-wide
// state (texture folders, size limit, current folder) put it back before their checks, because a
// failed check returns from the slot at once.
class tst_LoaderOBJ : public QObject
{
    Q_OBJECT

private:
    // Shared by all slots, so files written by one test are still there in the next. A test that
    // depends on a file must write it itself, and one that needs a file to be absent must use a
    // name no other test writes.
    QTemporaryDir m_dir;

    // A null mtl means that no library is written, while an empty but non-null one would write an
    // empty scene.mtl. The library has to be on disk before the model is loaded, because it is
    // read in the same call.
    Tree load(const QByteArray &obj, const QByteArray &mtl = QByteArray(), const QString &folder = QString())
    {
        const QString base = folder.isEmpty() ? m_dir.path() : folder;
        if (!mtl.isNull())
            TestFiles::writeFile(base + QStringLiteral("/scene.mtl"), mtl);
        // The file name matters to the checks: the root object is called "model" after it, and so
        // is the object that takes faces standing before any group.
        const QString path = base + QStringLiteral("/model.obj");
        TestFiles::writeFile(path, obj);
        return Tree(loadFromOBJFile(path, 1.f));
    }
    // Creates the parent folders first, since the path rows ask for names such as
    // model/tex/wood.png. The QVERIFY here leaves only this helper: a failed save marks the test
    // as failed, but the caller runs on.
    static void image(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage i(2, 2, QImage::Format_RGB32);
        i.fill(Qt::red);
        QVERIFY(i.save(path));
    }
    // Three positions, three texture coordinates and one normal, followed by the given face lines,
    // of which there may be several. The normal has length 2 on purpose: a result of (0, 0, 2) was
    // taken from the file, while (0, 0, 1) was computed from the corners.
    static QByteArray triangle(const QByteArray &face = "f 1/1/1 2/2/1 3/3/1")
    {
        return "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 2\ng T\n" + face + "\n";
    }
    // Reads the given lines as the body of one material named m. The model path handed to readMTL
    // only tells it where to look; m.obj itself is never written.
    static Material material(const QByteArray &lines)
    {
        QTemporaryDir dir;
        TestFiles::writeFile(dir.filePath(QStringLiteral("m.mtl")), "newmtl m\n" + lines + "\n");
        const QVector<Material> list =
            readMTL(dir.filePath(QStringLiteral("m.obj")), QStringLiteral("m.mtl"));
        // value(0) gives a default Material when the list is empty instead of asserting as at(0)
        // would. values() notices that case by comparing the name with "m".
        return list.value(0);
    }

private slots:
    void sample()
    {
        MessageCapture log(MessageCapture::Quiet);
        // The images must exist before the load, because a texture name that matches no file
        // resolves to an empty path.
        image(m_dir.filePath(QStringLiteral("wood.png")));
        image(m_dir.filePath(QStringLiteral("normal.png")));
        Tree root = load(ModelFixtures::sampleObj(), ModelFixtures::sampleMtl());
        QVERIFY(root);
        QCOMPARE(root->name, QStringLiteral("model"));
        QCOMPARE(names(root.get()), QStringList({"Body", "Body_0", "Legs", "Legs_1"}));
        QStringList materials;
        for (const GLObjectBase *c : root->children())
            materials << c->material.name;
        QCOMPARE(materials, QStringList({"red", "blue", "red", "blue"}));
        const GLObjectBase *body = root->child(0);
        // One quad cut into a fan around its first corner: (0, 1, 2) and (0, 2, 3).
        QCOMPARE(body->faces.size(), 2);
        QCOMPARE(body->faces.at(0).p0, 0);
        QCOMPARE(body->faces.at(0).p2, 2);
        QCOMPARE(body->faces.at(1).p1, 2);
        QCOMPARE(body->faces.at(1).p2, 3);
        // Corners are not shared in the buffers: 2 triangles with 3 corners each give 6 corners,
        // so 18 position floats and 12 texture floats.
        QCOMPARE(body->vbo.vertices.size(), 18);
        QCOMPARE(body->vbo.texcoords.size(), 12);
        QCOMPARE(body->material.map_diffuse.bitmap_path, m_dir.filePath(QStringLiteral("wood.png")));
        QCOMPARE(root->child(1)->material.map_normal.bitmap_path,
                 m_dir.filePath(QStringLiteral("normal.png")));
        QVERIFY(log.contains(QStringLiteral("load from MTL ") + m_dir.filePath(QStringLiteral("scene.mtl"))
                             + QStringLiteral(" 2 materials")));
        QVERIFY(log.contains(QStringLiteral("[Loader OBJ] Loaded 4 objects from ")
                             + m_dir.filePath(QStringLiteral("model.obj"))));
        QVERIFY(roundTrips(m_dir, root.get()));
    }

    // Indices in the text count from 1 and are stored from 0, with -1 for a field that is absent
    // or unreadable. Three corners give one triangle and four give two; any other count tested
    // here gives none. A bad corner spoils only itself: in "1/1/1/1/1 2 3" the first position
    // becomes -1 and the other two stay 1 and 2.
    void faces_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QVector<int>>("positions");
        QTest::addColumn<QVector<int>>("textures");
        QTest::addColumn<QVector<int>>("normals");
        QTest::newRow("quad") << "1/1/1 2/2/2 3/3/3 4/4/4" << QVector<int>({0, 1, 2, 0, 2, 3})
                              << QVector<int>({0, 1, 2, 0, 2, 3}) << QVector<int>({0, 1, 2, 0, 2, 3});
        QTest::newRow("five corners") << "1 2 3 4 5" << QVector<int>() << QVector<int>() << QVector<int>();
        QTest::newRow("two corners") << "1 2" << QVector<int>() << QVector<int>() << QVector<int>();
        QTest::newRow("no texture") << "1//1 2//2 3//3" << QVector<int>({0, 1, 2})
                                    << QVector<int>({-1, -1, -1}) << QVector<int>({0, 1, 2});
        QTest::newRow("positions only") << " 7  8   9 " << QVector<int>({6, 7, 8})
                                        << QVector<int>({-1, -1, -1}) << QVector<int>({-1, -1, -1});
        QTest::newRow("five fields") << "1/1/1/1/1 2 3" << QVector<int>({-1, 1, 2})
                                     << QVector<int>({-1, -1, -1}) << QVector<int>({-1, -1, -1});
        QTest::newRow("not numbers") << "a/b/c 2/x 3" << QVector<int>({-1, 1, 2})
                                     << QVector<int>({-1, -1, -1}) << QVector<int>({-1, -1, -1});
    }
    void faces()
    {
        QFETCH(QString, line);
        QFETCH(QVector<int>, positions);
        QFETCH(QVector<int>, textures);
        QFETCH(QVector<int>, normals);
        GLObjectBase o;
        // The line is passed without its "f" keyword to an object that has no vertices. Indices
        // are therefore not held against any list at this stage, and 7 8 9 comes back as 6 7 8.
        // Dropping faces that point outside the list shows only in a full load, which mesh()
        // covers.
        readFaces(line, &o);
        auto flat = [](const QVector<Vector3i> &list) {
            QVector<int> out;
            for (const Vector3i &v : list)
                out << v.p0 << v.p1 << v.p2;
            return out;
        };
        QCOMPARE(flat(o.faces), positions);
        QCOMPARE(flat(o.uv_faces), textures);
        QCOMPARE(flat(o.normal_faces), normals);
    }

    // The normal and texture columns describe the second corner, so the rows with a bad index put
    // it there. For a whole face its texture coordinate is the second vt, (1, 0), and the flat
    // normal of this triangle is (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    void mesh_data()
    {
        QTest::addColumn<QByteArray>("face");
        QTest::addColumn<int>("triangles");
        QTest::addColumn<QVector3D>("normal");
        QTest::addColumn<QVector3D>("texture");
        QTest::newRow("whole") << QByteArray("f 1/1/1 2/2/1 3/3/1") << 1 << QVector3D(0, 0, 2)
                               << QVector3D(1, 0, 0);
        // Missing or unusable normals: the flat face normal.
        QTest::newRow("no normals") << QByteArray("f 1/1 2/2 3/3") << 1 << QVector3D(0, 0, 1)
                                    << QVector3D(1, 0, 0);
        QTest::newRow("normal beyond the list")
            << QByteArray("f 1/1/1 2/2/9 3/3/1") << 1 << QVector3D(0, 0, 1) << QVector3D(1, 0, 0);
        // A bad texture index costs only the coordinate, which becomes zero; the face and its
        // normal from the file are kept.
        QTest::newRow("texture beyond the list")
            << QByteArray("f 1/1/1 2/7/1 3/3/1") << 1 << QVector3D(0, 0, 2) << QVector3D(0, 0, 0);
        // A position outside the list drops the face; relative numbers are
        // not resolved.
        QTest::newRow("position beyond the list") << QByteArray("f 1 2 4") << 0 << QVector3D() << QVector3D();
        QTest::newRow("relative positions") << QByteArray("f -1 -2 -3") << 0 << QVector3D() << QVector3D();
    }
    void mesh()
    {
        QFETCH(QByteArray, face);
        QFETCH(int, triangles);
        QFETCH(QVector3D, normal);
        QFETCH(QVector3D, texture);
        Tree root = load(triangle(face));
        const GLObjectBase *t = root->child(0);
        QCOMPARE(t->faces.size(), triangles);
        QCOMPARE(t->vbo.vertices.size(), triangles * 9);
        QCOMPARE(t->vbo.normals.size(), triangles * 9);
        // A dropped face leaves the buffers empty, so there is no corner to read below.
        if (!triangles)
            return;
        QVERIFY(near(corner(t->vbo.vertices, 1), QVector3D(1, 0, 0)));
        QVERIFY(near(corner(t->vbo.normals, 1), normal));
        QCOMPARE(t->vbo.texcoords.size(), 6);
        // Two floats per corner, so the second corner's pair sits at 2 and 3.
        QVERIFY(near(QVector3D(t->vbo.texcoords.at(2), t->vbo.texcoords.at(3), 0), texture));
    }

    // The texture buffer has to stay in step with the positions. Were the middle face skipped
    // instead of filled with zeros, the third face's coordinates would slide onto the second. The
    // outer faces use vt 2 = (1, 0) and vt 3 = (0, 1) at every corner, so a shift would show.
    void textureGap()
    {
        // 1//1 leaves its six texture floats at 0 while the neighbours keep
        // theirs.
        Tree root = load(triangle("f 1/2/1 2/2/1 3/2/1\nf 1//1 2//1 3//1\nf 1/3/1 2/3/1 3/3/1"));
        const QVector<float> &t = root->child(0)->vbo.texcoords;
        QCOMPARE(t.size(), 18);
        QCOMPARE(t.mid(0, 6), QVector<float>({1, 0, 1, 0, 1, 0}));
        QCOMPARE(t.mid(6, 6), QVector<float>(6, 0.f));
        QCOMPARE(t.mid(12, 6), QVector<float>({0, 1, 0, 1, 0, 1}));
    }

    // A new child starts at a named group, or at a usemtl once the current object has faces. An
    // "o" and a "g" of the same name with no face between them make one child, but the same name
    // after a face makes a second child of equal name, so names are not unique. Groups without
    // faces are kept.
    void groups_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("children");
        const QByteArray v = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
        QTest::newRow("o and g of one name") << v + "o Cube\ng Cube\nf 1 2 3\n" << QStringList({"Cube"});
        QTest::newRow("same group after another line") << v + "g Cube\nf 1 2 3\ng Cube\nf 1 2 3\n"
                                                       << QStringList({"Cube", "Cube"});
        QTest::newRow("empty group") << v + "g A\ng B\nf 1 2 3\n" << QStringList({"A", "B"});
        QTest::newRow("group without a name") << v + "g A\nf 1 2 3\ng\nf 1 2 3\n" << QStringList({"A"});
        // The number added to a split part counts over the whole file and does not restart with
        // each group: the second part of Legs is Legs_1, because Body_0 has already used 0.
        QTest::newRow("split counter over the file")
            << v
                   + "g Body\nusemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\ng Legs\nusemtl a\nf 1 2 3\nusemtl b\nf 1 "
                     "2 3\n"
            << QStringList({"Body", "Body_0", "Legs", "Legs_1"});
        QTest::newRow("material right after the group") << v + "g A\nusemtl a\nusemtl b\nf 1 2 3\n"
                                                        << QStringList({"A"});
        QTest::newRow("keyword and tab") << v + "g A\nf\t1 2 3\n" << QStringList({"A"});
        // Faces before any group go to an object named like the file.
        QTest::newRow("faces before a group") << v + "f 1 2 3\nusemtl a\nf 1 2 3\ng B\n"
                                              << QStringList({"model", "model_0", "B"});
    }
    // These texts name no library, so the splits at usemtl happen even though none of the
    // materials can be found.
    void groups()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, children);
        Tree root = load(text);
        QCOMPARE(names(root.get()), children);
    }

    // Every library defines the same material name with another colour, so the colour of each
    // group tells which library was in force at its usemtl line.
    void libraries()
    {
        MessageCapture log(MessageCapture::Quiet);
        write(m_dir, QStringLiteral("one.mtl"), "newmtl a\nKd 1 0 0\n");
        write(m_dir, QStringLiteral("two.mtl"), "newmtl a\nKd 0 1 0\n");
        // A file whose name contains a space. With one.mtl and two.mtl also present, the blue of
        // group D shows that the rest of the mtllib line is taken as a single file name.
        write(m_dir, QStringLiteral("one.mtl two.mtl"), "newmtl a\nKd 0 0 1\n");
        Tree root =
            load("v 0 0 0\nv 1 0 0\nv 0 1 0\ng A\nusemtl a\nf 1 2 3\nmtllib one.mtl\ng B\nusemtl a\nf 1 2 3\n"
                 "mtllib two.mtl\ng C\nusemtl a\nf 1 2 3\nmtllib one.mtl two.mtl\ng D\nusemtl a\nf 1 2 3\n"
                 "mtllib none.mtl\ng E\nusemtl a\nf 1 2 3\n");
        // Group A comes before the first mtllib line, so it keeps the default material: white and
        // without a name. A library does not reach back to earlier groups.
        QCOMPARE(root->child(0)->material.color_diffuse, QColor(Qt::white));
        QCOMPARE(root->child(0)->material.name, QString());
        QCOMPARE(root->child(1)->material.color_diffuse, QColor(Qt::red));
        QCOMPARE(root->child(2)->material.color_diffuse, QColor(Qt::green));
        QCOMPARE(root->child(3)->material.color_diffuse, QColor(Qt::blue));
        // A library that cannot be opened still replaces the one before it: "a" is no longer
        // known, although the previous library had defined it.
        QCOMPARE(root->child(4)->material.name, QString());
        QVERIFY(log.contains(QStringLiteral("[Loader OBJ] Warning: can`t open \"none.mtl\"")));
    }

    // Each row starts from the defaults and shows which fields its lines move. The Ns rows fit 2 *
    // exp(-Ns): 2 at 0, 0.7358 at 1 and practically 0 at 100. Transparency is 1 - d, so d 0.25
    // gives 0.75.
    void values_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<float>("specularity");
        QTest::addColumn<float>("specularAmount");
        QTest::addColumn<QColor>("specular");
        QTest::addColumn<float>("transparency");
        QTest::addColumn<QColor>("diffuse");
        QTest::addColumn<float>("bump");
        const QColor white(Qt::white);
        QTest::newRow("defaults") << QByteArray() << 0.5f << 1.f << white << 0.f << white << 1.f;
        QTest::newRow("Ns 0") << QByteArray("Ns 0") << 2.f << 1.f << white << 0.f << white << 1.f;
        QTest::newRow("Ns 1") << QByteArray("Ns 1") << 0.7358f << 1.f << white << 0.f << white << 1.f;
        QTest::newRow("Ns 100") << QByteArray("Ns 100") << 0.f << 1.f << white << 0.f << white << 1.f;
        QTest::newRow("d 0.25") << QByteArray("d 0.25") << 0.5f << 1.f << white << 0.75f << white << 1.f;
        QTest::newRow("disp changes nothing")
            << QByteArray("disp d.png\ndecal x") << 0.5f << 1.f << white << 0.f << white << 1.f;
        // The colour is stretched until its largest part is 1: 0.5 / 0.5 = 1 and 0.25 / 0.5 = 0.5.
        // How strong it was goes into the amount instead. With Ks 0 0 0 there is nothing to
        // stretch, and the row expects plain black with amount 0.
        QTest::newRow("Ks 0.5 0.5 0.25") << QByteArray("Ks 0.5 0.5 0.25") << 0.5f << 0.75f
                                         << QColor::fromRgbF(1, 1, 0.5) << 0.f << white << 1.f;
        QTest::newRow("Ks 0 0 0") << QByteArray("Ks 0 0 0") << 0.5f << 0.f << QColor(Qt::black) << 0.f
                                  << white << 1.f;
        // A part above 1 is not clamped to red: the expected colour is an invalid QColor.
        QTest::newRow("Kd 2 0 0") << QByteArray("Kd 2 0 0") << 0.5f << 1.f << white << 0.f << QColor() << 1.f;
        QTest::newRow("Kd 0.5 1 0") << QByteArray("Kd 0.5 1 0") << 0.5f << 1.f << white << 0.f
                                    << QColor::fromRgbF(0.5, 1, 0) << 1.f;
        // No image is written for this row; the amount comes from the -bm option alone.
        QTest::newRow("bump amount") << QByteArray("map_bump -bm 0.5 normal.png") << 0.5f << 1.f << white
                                     << 0.f << white << 0.5f;
        QTest::newRow("bump without amount")
            << QByteArray("map_bump normal.png") << 0.5f << 1.f << white << 0.f << white << 1.f;
        // Text that is not a number counts as 0: Ns x gives the same 2 as Ns 0, and d y gives full
        // transparency.
        QTest::newRow("not numbers") << QByteArray("Ns x\nd y") << 2.f << 1.f << white << 1.f << white << 1.f;
    }
    void values()
    {
        QFETCH(QByteArray, lines);
        QFETCH(float, specularity);
        QFETCH(float, specularAmount);
        QFETCH(QColor, specular);
        QFETCH(float, transparency);
        QFETCH(QColor, diffuse);
        QFETCH(float, bump);
        const Material m = material(lines);
        QCOMPARE(m.name, QStringLiteral("m"));
        // The tolerance covers the expected 0.7358, which is 2/e rounded to four places. The
        // message prints the value found, which a plain QVERIFY would not show.
        QVERIFY2(qAbs(m.map_specularity.color_amount - specularity) < 1e-4f,
                 qPrintable(QString::number(m.map_specularity.color_amount)));
        QVERIFY(qAbs(m.map_specular.color_amount - specularAmount) < 1e-4f);
        QCOMPARE(m.color_specular, specular);
        QVERIFY(qAbs(m.transparency - transparency) < 1e-6f);
        QCOMPARE(m.color_diffuse, diffuse);
        QCOMPARE(m.map_normal.color_amount, bump);
    }

    // Values that stand before the first newmtl, or under one without a name, belong to no
    // material. They must neither create an entry nor end up in the next one, so only b is left.
    void unnamedMaterial()
    {
        QTemporaryDir dir;
        TestFiles::writeFile(dir.filePath(QStringLiteral("m.mtl")), "Kd 1 0 0\nnewmtl\nKd 0 1 0\nnewmtl b\n");
        const QVector<Material> list =
            readMTL(dir.filePath(QStringLiteral("m.obj")), QStringLiteral("m.mtl"));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).name, QStringLiteral("b"));
    }

    // Where a name written in a model is looked for: the model's folder,
    // then the texture folders; a name leading elsewhere keeps only its file
    // name; the working folder never comes first.
    void paths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside the model")
            << "wood.png" << QStringList({"model/wood.png"}) << "model/wood.png";
        // The result carries the spelling on disk, not the one in the model.
        QTest::newRow("letter case") << "WOOD.PNG" << QStringList({"model/wood.png"}) << "model/wood.png";
        QTest::newRow("below the model")
            << "tex/wood.png" << QStringList({"model/tex/wood.png"}) << "model/tex/wood.png";
        QTest::newRow("windows path")
            << "D:\\textures\\wood.png" << QStringList({"model/wood.png"}) << "model/wood.png";
        QTest::newRow("up and out, nothing beside") << "../../x.png" << QStringList({"x.png"}) << "";
        QTest::newRow("up and out, one beside")
            << "../../x.png" << QStringList({"x.png", "model/x.png"}) << "model/x.png";
        QTest::newRow("up and back in") << "../model/x.png" << QStringList({"model/x.png"}) << "model/x.png";
        QTest::newRow("in the texture folder")
            << "../x.png" << QStringList({"x.png", "textures/x.png"}) << "textures/x.png";
        // The file exists at exactly this path and is still not taken, since it lies outside the
        // model's folder and no file of that name is in the searched folders.
        QTest::newRow("absolute elsewhere") << "@/other/x.png" << QStringList({"other/x.png"}) << "";
        QTest::newRow("absolute elsewhere, one beside")
            << "@/other/x.png" << QStringList({"other/x.png", "model/x.png"}) << "model/x.png";
        QTest::newRow("absolute inside")
            << "@/model/sub/x.png" << QStringList({"model/sub/x.png"}) << "model/sub/x.png";
        QTest::newRow("a folder's name") << ".." << QStringList({"model/x.png"}) << "";
        QTest::newRow("nothing") << "none.png" << QStringList() << "";
    }
    void paths()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString &f : files)
            image(dir.filePath(f));
        // Both folders are made even for rows that put no file in them, so that every row searches
        // the same layout.
        QDir().mkpath(dir.filePath(QStringLiteral("model")));
        QDir().mkpath(dir.filePath(QStringLiteral("textures")));
        const QStringList old = GLTextureManagerBase::search_pathes;
        // The list is static and would otherwise stay in place for the tests that follow, pointing
        // to a folder deleted at the end of this row.
        GLTextureManagerBase::search_pathes = QStringList(dir.filePath(QStringLiteral("textures")));
        name.replace(QLatin1Char('@'), dir.path());
        const QString found = ModelImport::resolve(name, dir.filePath(QStringLiteral("model")));
        GLTextureManagerBase::search_pathes = old;
        QCOMPARE(found, expected.isEmpty() ? QString() : QDir::cleanPath(dir.filePath(expected)));
    }

    // Both folders hold a scene.mtl and a wood.png, and the process runs in the wrong one. Opening
    // a bare name relative to the current folder would give red and a path below work. The library
    // is told apart by its colour and the image by its path.
    void workingFolderNeverFirst()
    {
        QTemporaryDir work, model;
        image(work.filePath(QStringLiteral("wood.png")));
        image(model.filePath(QStringLiteral("wood.png")));
        TestFiles::writeFile(work.filePath(QStringLiteral("scene.mtl")),
                             "newmtl a\nKd 1 0 0\nmap_Kd wood.png\n");
        TestFiles::writeFile(model.filePath(QStringLiteral("scene.mtl")),
                             "newmtl a\nKd 0 1 0\nmap_Kd wood.png\n");
        TestFiles::writeFile(model.filePath(QStringLiteral("m.obj")),
                             "mtllib scene.mtl\nv 0 0 0\ng A\nusemtl a\n");
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        Tree root(loadFromOBJFile(model.filePath(QStringLiteral("m.obj")), 1.f));
        // Done before the checks, and also before the temporary folder is deleted: some systems
        // refuse to remove a folder that is a process's current one.
        QDir::setCurrent(old);
        // Group A has no faces, yet it exists and carries its material.
        QCOMPARE(root->child(0)->material.color_diffuse, QColor(Qt::green));
        QCOMPARE(root->child(0)->material.map_diffuse.bitmap_path,
                 model.filePath(QStringLiteral("wood.png")));
    }

    // Missing and unreadable numbers become 0 and keep their place: "1 x 3" is (1, 0, 3), not (1,
    // 3, 0). Numbers after the third are ignored. The fractions used are exact in binary, so float
    // and double results can be compared without rounding.
    void readers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector3D>("vector");
        QTest::newRow("colours after the position") << "1 2 3 0.5 0.5 0.5" << QVector3D(1, 2, 3);
        QTest::newRow("two numbers") << "0.25 0.75" << QVector3D(0.25f, 0.75f, 0);
        QTest::newRow("runs of spaces") << "  1   2  3 " << QVector3D(1, 2, 3);
        QTest::newRow("not a number") << "1 x 3" << QVector3D(1, 0, 3);
        QTest::newRow("empty") << "" << QVector3D();
    }
    void readers()
    {
        QFETCH(QString, text);
        QFETCH(QVector3D, vector);
        const Vector3d v = readVector3d(text);
        QCOMPARE(QVector3D(v.p0, v.p1, v.p2), vector);
        // The same text goes through the two-number reader, which has to give the first two parts
        // of the vector and ignore the rest.
        QCOMPARE(readVector2d(text), QPointF(vector.x(), vector.y()));
    }

    // The second argument of the loader has no effect on the positions. Comparing the two trees
    // would also pass if both were scaled alike, so the last check pins the corner to the (1, 0,
    // 0) written in the file.
    void scaleUnused()
    {
        const QString path = write(m_dir, QStringLiteral("s.obj"), triangle());
        Tree a(loadFromOBJFile(path, 1.f));
        Tree b(loadFromOBJFile(path, 10.f));
        QCOMPARE(a->child(0)->vbo.vertices, b->child(0)->vbo.vertices);
        QVERIFY(near(corner(b->child(0)->vbo.vertices, 1), QVector3D(1, 0, 0)));
    }

    // A file that cannot be opened gives a null result and an error in the log. An empty file is
    // different: damaged() expects a tree without faces for it.
    void missingFile()
    {
        MessageCapture log(MessageCapture::Quiet);
        const QString path = m_dir.filePath(QStringLiteral("none.obj"));
        QVERIFY(!loadFromOBJFile(path, 1.f));
        QVERIFY(log.contains(QStringLiteral("[Loader OBJ] Error: can`t open \"") + path + QLatin1Char('"')));
    }

    void tooLarge()
    {
        MessageCapture log(MessageCapture::Quiet);
        const qint64 old = ModelImport::max_file_size;
        ModelImport::max_file_size = 10;
        const QString path = write(m_dir, QStringLiteral("big.obj"), triangle());
        Tree root(loadFromOBJFile(path, 1.f));
        // Slots run in the order they are declared, so a limit of 10 bytes left behind would make
        // the loads in damaged() fail.
        ModelImport::max_file_size = old;
        QVERIFY(!root);
        QVERIFY(log.contains(QStringLiteral("[Loader OBJ] Error: \"") + path
                             + QStringLiteral("\" is larger than 10 bytes")));
    }

    void damaged_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("triangles");
        QTest::newRow("empty") << QByteArray() << 0;
        // The length is given because the text starts with a zero byte; without it the QByteArray
        // would end there and the row would repeat the empty one.
        QTest::newRow("binary") << QByteArray("\0\x01\xff\nf \x80\x81\n", 9) << 0;
        // 1e39 is beyond the range of a float, but a face is judged by its indices and not by its
        // coordinates, so the first one stays. The index 99999999999 does not fit an int, and that
        // face is dropped.
        QTest::newRow("huge numbers")
            << QByteArray("v 1e39 -1e39 nan\nv 1 0 0\nv 0 1 0\ng A\nf 1 2 3\nf 99999999999 2 3\n") << 1;
        QTest::newRow("no newline at the end") << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\ng A\nf 1 2 3") << 1;
    }
    void damaged()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, triangles);
        MessageCapture log(MessageCapture::Quiet);
        Tree root = load(text);
        QVERIFY(root);
        int total = 0;
        for (const GLObjectBase *c : root->children()) {
            // The rule for every child, however broken the text: exactly 9 position floats for
            // each face that was kept. Faces are summed over all children because the rows do not
            // say which object they belong to.
            QCOMPARE(c->vbo.vertices.size(), c->faces.size() * 9);
            total += c->faces.size();
        }
        QCOMPARE(total, triangles);
    }
};

QTEST_MAIN(tst_LoaderOBJ)
#include "tst_loaderobj.moc"
