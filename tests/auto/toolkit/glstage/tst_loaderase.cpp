// The ASCII scene export importer on texts written by the tests: geometry
// and light objects, the material library it reads past, the texture
// look-ahead, and files that lack blocks or are cut short.

#include "modeltest.h"

#include <glstage/loaderase.h>
#include <glstage/modelimport.h>

#include <common/messagecapture.h>
#include <common/modelfixtures.h>

using namespace ModelFixtures;
using namespace ModelTest;

// Writes small scene texts to a temporary folder, imports them through loadFromASEFile and
// compares the resulting tree of objects. The table-driven tests come in pairs: Qt Test calls the
// slot ending in _data first and then runs the partner slot once per row. Messages of the importer
// are checked through a MessageCapture, which has to exist before the load whose lines it is to
// hold.
class tst_LoaderASE : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The base name of the file written here becomes the name of the root, which is why objects()
    // expects "model".
    Tree load(const QString &text, float scale = 1.f)
    {
        return Tree(loadFromASEFile(write(m_dir, QStringLiteral("model.ase"), text.toUtf8()), scale));
    }

private slots:
    void objects()
    {
        MessageCapture log(MessageCapture::Quiet);
        // The scale of 2 makes a mix-up visible: positions must double while normals must not.
        Tree root = load(QString::fromUtf8(sampleAse()), 2.f);
        QVERIFY(root);
        QCOMPARE(root->name, QStringLiteral("model"));
        QCOMPARE(names(root.get()), QStringList({"Tri", "Lamp", "Quad"}));
        const GLObjectBase *tri = root->child(0);
        // One face gives 9 floats: 3 corners of 3 coordinates, with no index buffer in between.
        QCOMPARE(tri->vbo.vertices.size(), 9);
        // Coordinates scaled, normals as written.
        QVERIFY(near(corner(tri->vbo.vertices, 1), QVector3D(2, 0, 0)));
        // This normal is not of unit length, so the comparison also fails if the importer
        // normalises what it reads.
        QVERIFY(near(corner(tri->vbo.normals, 1), QVector3D(0, 0.5f, 1)));
        QVERIFY(near(corner(tri->vbo.normals, 2), QVector3D(0, 0, -1)));
        const GLObjectBase *lamp = root->child(1);
        // A light from this format arrives as a plain object without vertices, not as a TypeLight;
        // the COLLADA tests expect the opposite.
        QCOMPARE(lamp->type, int(GLObjectBase::TypeObject));
        QVERIFY(lamp->vbo.vertices.isEmpty());
        // The quad has a texture block and no normals: flat normals.
        const GLObjectBase *quad = root->child(2);
        // Two faces of 9 floats each. Corner 5 is the last corner of the second face, so its
        // position also shows that the second face was read to its end.
        QCOMPARE(quad->vbo.vertices.size(), 18);
        QVERIFY(near(corner(quad->vbo.vertices, 5), QVector3D(0, 4, 0)));
        QVERIFY(near(corner(quad->vbo.normals, 4), QVector3D(0, 0, 1)));
        QVERIFY(log.contains(QStringLiteral("Tri")));
        QVERIFY(log.contains(QStringLiteral("light")));
        QVERIFY(log.contains(QStringLiteral("init ase 2 faces")));
        QVERIFY(roundTrips(m_dir, root.get()));
    }

    // Each row pairs a text with the names of the children expected from it, in file order. The
    // rows mostly vary what stands before or between the objects.
    void layout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("children");
        const QString a = aseMesh(aseTriangle(QStringLiteral("A")));
        const QString b = aseMesh(aseTriangle(QStringLiteral("B"), 5));
        AseMesh textured = aseTriangle(QStringLiteral("C"));
        textured.texture = true;
        QTest::newRow("no materials") << aseHeader() + aseMaterials(0, 0) + a + b << QStringList({"A", "B"});
        QTest::newRow("map blocks passed over") << aseHeader() + aseMaterials(3, 3) + a << QStringList({"A"});
        // The search for a missing material stays inside the library.
        QTest::newRow("more materials than blocks")
            << aseHeader() + aseMaterials(3, 1) + a + b << QStringList({"A", "B"});
        // Without a material library the geometry that follows is not reached, so the list is
        // empty and not {"A"}.
        QTest::newRow("no material library") << aseHeader() + a << QStringList();
        // A has no texture block but C does. The look-ahead for A must stop before C, or A would
        // take over lines that belong to C and one of the two would come out wrong.
        QTest::newRow("no texture block, a later one has")
            << aseHeader() + aseMaterials(0, 0) + a + aseMesh(textured) << QStringList({"A", "C"});
        // A light's lines end at the next object.
        QTest::newRow("light before a geometry")
            << aseHeader() + aseMaterials(0, 0) + aseLight(QStringLiteral("L")) + a
            << QStringList({"L", "A"});
        QTest::newRow("other objects passed over")
            << aseHeader() + aseMaterials(0, 0)
                   + QStringLiteral("*HELPEROBJECT {\n\t*NODE_NAME \"Dummy\"\n}\n*CAMERAOBJECT "
                                    "{\n\t*NODE_NAME \"Cam\"\n}\n")
                   + a
            << QStringList({"A"});
    }
    void layout()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, children);
        MessageCapture log(MessageCapture::Quiet);
        Tree root = load(text);
        QCOMPARE(names(root.get()), children);
        // The light has no vertices, so it is left out by name; the other children are single
        // triangles of 9 floats.
        for (const GLObjectBase *c : root->children())
            if (c->name != QLatin1String("L"))
                QCOMPARE(c->vbo.vertices.size(), 9);
    }

    void scaleOne()
    {
        MessageCapture log(MessageCapture::Quiet);
        // The second argument shifts the triangle along x: corner 1 lies at 1 + 3 = 4 when the
        // scale is 1.
        Tree root = load(aseHeader() + aseMaterials(0, 0) + aseMesh(aseTriangle(QStringLiteral("A"), 3)));
        QVERIFY(near(corner(root->child(0)->vbo.vertices, 1), QVector3D(4, 0, 0)));
    }

    // The faces column is the sum over the children; -1 means that the sum is not compared for
    // that row.
    void damaged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("children");
        QTest::addColumn<int>("faces");
        const QString head = aseHeader() + aseMaterials(0, 0);
        AseMesh bad = aseTriangle(QStringLiteral("A"));
        // Three vertices allow the indexes 0 to 2. The second face reaches 7 and the third starts
        // at -1, so only the first is kept and the row expects 1.
        bad.faces = {{0, 1, 2}, {0, 1, 7}, {-1, 0, 1}};
        bad.normals += bad.normals;
        bad.normals += bad.normals.mid(0, 3);
        QTest::newRow("faces beyond the vertices") << head + aseMesh(bad) << QStringList({"A"}) << 1;
        QString big = aseMesh(aseTriangle(QStringLiteral("A")));
        // The number fits a 32-bit int, but three times it does not, so a size computed from the
        // declared count could overflow. The replacement depends on the exact text of the fixture:
        // if that changes, replace() finds nothing and the row tests an undamaged mesh.
        big.replace(QStringLiteral("MESH_NUMVERTEX 3"), QStringLiteral("MESH_NUMVERTEX 2000000000"));
        big.replace(QStringLiteral("MESH_NUMFACES 1"), QStringLiteral("MESH_NUMFACES 2000000000"));
        QTest::newRow("counts beyond the file") << head + big << QStringList({"A"}) << -1;
        QString noNormals = aseMesh(aseTriangle(QStringLiteral("A")));
        // One changed letter hides the block from the reader. The face stays, and damaged() still
        // demands 9 normal floats for it, so normals must come from elsewhere.
        noNormals.replace(QStringLiteral("MESH_NORMALS {"), QStringLiteral("MESH_NORMALZ {"));
        QTest::newRow("no normals block") << head + noNormals << QStringList({"A"}) << 1;
        QString noFaces = aseMesh(aseTriangle(QStringLiteral("A")));
        // The expected total is 1 for two objects. If the search for A's face list ran on into B,
        // the total would be 2.
        noFaces.replace(QStringLiteral("MESH_FACE_LIST {"), QStringLiteral("MESH_FACE_LIZT {"));
        QTest::newRow("a block missing, the next object has one")
            << head + noFaces + aseMesh(aseTriangle(QStringLiteral("B"))) << QStringList({"A", "B"}) << 1;
        QTest::newRow("name without quotes")
            << head + QStringLiteral("*GEOMOBJECT {\n*NODE_NAME x\n}\n") << QStringList({""}) << 0;
        QTest::newRow("header alone") << head + QStringLiteral("*GEOMOBJECT {") << QStringList({""}) << 0;
        QTest::newRow("empty") << QString() << QStringList() << 0;
    }
    void damaged()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, children);
        QFETCH(int, faces);
        MessageCapture log(MessageCapture::Quiet);
        Tree root = load(text);
        QVERIFY(root);
        QCOMPARE(names(root.get()), children);
        int total = 0;
        for (const GLObjectBase *c : root->children()) {
            // Rule for damaged input: dropping a face drops it from the face list and from both
            // buffers, so each buffer holds 9 floats per face left.
            QCOMPARE(c->vbo.vertices.size(), c->faces.size() * 9);
            QCOMPARE(c->vbo.normals.size(), c->faces.size() * 9);
            total += c->faces.size();
        }
        if (faces >= 0)
            QCOMPARE(total, faces);
    }

    void cutShort()
    {
        MessageCapture log(MessageCapture::Quiet);
        const QByteArray whole = sampleAse();
        // Cuts the sample after 0, 13, 26 and so on bytes, which ends the text inside keywords,
        // numbers and blocks alike. The outcome may hold any number of objects, but the root must
        // exist and no vertex buffer may disagree with its face list.
        for (int n = 0; n < whole.size(); n += 13) {
            Tree root = load(QString::fromUtf8(whole.left(n)));
            QVERIFY(root);
            for (const GLObjectBase *c : root->children())
                QCOMPARE(c->vbo.vertices.size(), c->faces.size() * 9);
        }
    }

    void missingFile()
    {
        MessageCapture log(MessageCapture::Quiet);
        const QString path = m_dir.filePath(QStringLiteral("none.ase"));
        QVERIFY(!loadFromASEFile(path, 1.f));
        QVERIFY(log.contains(QStringLiteral("[Loader ASE] Error: can`t open ") + path));
    }

    void tooLarge()
    {
        MessageCapture log(MessageCapture::Quiet);
        const qint64 old = ModelImport::max_file_size;
        ModelImport::max_file_size = 10;
        const QString path = write(m_dir, QStringLiteral("big.ase"), sampleAse());
        Tree root(loadFromASEFile(path, 1.f));
        // The limit is a static shared by later loads. It is put back before the first check
        // because a failing QVERIFY returns from the function at once and would leave the limit at
        // 10.
        ModelImport::max_file_size = old;
        QVERIFY(!root);
        QVERIFY(log.contains(QStringLiteral("[Loader ASE] Error: \"") + path
                             + QStringLiteral("\" is larger than 10 bytes")));
    }
};

QTEST_MAIN(tst_LoaderASE)
#include "tst_loaderase.moc"
