// Files of the 3D library: the scene file with its object, material, map
// and vertex-buffer records, the VBO file and the view's feature bytes.
// Fixtures are written by the library itself (common/glscene.h); damaged
// files are built from them.

#include <glstage/glprimitives.h>
#include <glstage/glstage.h>
#include <glstage/stgfile.h>

#include <common/glscene.h>
#include <common/messagecapture.h>
#include <common/testfiles.h>
#include <kel/chunkstream.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <cstdlib>
#include <memory>

#include <sys/resource.h>

namespace {

// Gives the raw result of loadFromSTGFile() an owner at once. A failed load stays a null pointer,
// which is what the tests for damaged and missing files check for.
std::unique_ptr<GLObjectBase> load(const QString &path)
{
    return std::unique_ptr<GLObjectBase>(loadFromSTGFile(path));
}

// Writes the chunks' bytes as one QByteArray through QDataStream, which puts a 32-bit big-endian
// length in front. Two bytes ff ff, for example, become 00 00 00 02 ff ff, the form one row of
// damaged_data() spells out by hand.
QByteArray record(const ChunkStream &chunks)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // Set before the first write, since QDataStream applies a version only to what follows.
    s.setVersion(StgFile::StreamVersion);
    s << chunks.data();
    return out;
}

// Builds the six bytes that come before the first record: four of magic, then version 1 as it lies
// in memory, so 01 00 on a little-endian machine. Rows that add records to it get past the header
// checks and fail for their own reason.
QByteArray header()
{
    QByteArray h("STGF");
    const quint16 version = 1;
    // The length is given because the number holds a zero byte, at which append() without a length
    // would stop.
    h.append(reinterpret_cast<const char *>(&version), 2);
    return h;
}

// A plain object's record claiming children.
QByteArray objectRecord(qint32 children, const QString &name = QString())
{
    // Chunk 1 holds the kind (0 is a plain object), chunk 16 the number of children and chunk 17
    // the name. Nothing here checks that as many records follow as are claimed, so callers can
    // forge the count.
    ChunkStream c;
    c.add(1, qint32(0)).add(16, children).add(17, name);
    return record(c);
}

// Compares the fields that the record keeps. Values that do not survive saving, such as iof,
// dispersion and the texture names, are left out, and roundTrip() checks them against their
// defaults. A failing QCOMPARE returns from this helper only: the test is marked as failed, but
// the caller goes on.
void compareMaterials(const Material &a, const Material &b)
{
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.color_diffuse, b.color_diffuse);
    QCOMPARE(a.color_specular, b.color_specular);
    QCOMPARE(a.color_self_illumination, b.color_self_illumination);
    QCOMPARE(a.transparency, b.transparency);
    QCOMPARE(a.reflectivity, b.reflectivity);
    QCOMPARE(a.glass, b.glass);
    // Both arrays list the maps in the same order, so that index i means the same map on either
    // side. A further map has to go into both arrays and into the loop's bound.
    const Map *ma[] = {&a.map_diffuse,  &a.map_normal,      &a.map_relief,
                       &a.map_specular, &a.map_specularity, &a.map_self_illumination};
    const Map *mb[] = {&b.map_diffuse,  &b.map_normal,      &b.map_relief,
                       &b.map_specular, &b.map_specularity, &b.map_self_illumination};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(ma[i]->bitmap_path, mb[i]->bitmap_path);
        QCOMPARE(ma[i]->bitmap_scale, mb[i]->bitmap_scale);
        QCOMPARE(ma[i]->color_amount, mb[i]->color_amount);
        QCOMPARE(ma[i]->color_offset, mb[i]->color_offset);
        QCOMPARE(ma[i]->reserved_text, mb[i]->reserved_text);
        QCOMPARE(ma[i]->reserved_value, mb[i]->reserved_value);
    }
}

// Compares two objects without going down into their children; the caller walks the tree. As in
// compareMaterials(), a failure leaves only this helper.
void compareObjects(const GLObjectBase *a, const GLObjectBase *b)
{
    // The loaded object stands first because QCOMPARE takes the actual value before the expected
    // one, and its failure text names them in that order.
    QCOMPARE(b->name, a->name);
    QCOMPARE(b->type, a->type);
    QCOMPARE(b->accept_light, a->accept_light);
    QCOMPARE(b->accept_fog, a->accept_fog);
    QCOMPARE(b->visible, a->visible);
    QCOMPARE(b->cast_shadow, a->cast_shadow);
    QCOMPARE(b->receive_shadow, a->receive_shadow);
    QCOMPARE(b->raw_matrix, a->raw_matrix);
    QCOMPARE(b->line_width, a->line_width);
    QCOMPARE(b->render_mode, a->render_mode);
    QCOMPARE(b->position, a->position);
    QCOMPARE(b->rotation, a->rotation);
    QCOMPARE(b->scale, a->scale);
    QCOMPARE(b->raw_transform, a->raw_transform);
    QCOMPARE(b->properties, a->properties);
    QCOMPARE(b->vbo.vertices, a->vbo.vertices);
    QCOMPARE(b->vbo.normals, a->vbo.normals);
    QCOMPARE(b->vbo.texcoords, a->vbo.texcoords);
    QCOMPARE(b->vbo.colors, a->vbo.colors);
    QCOMPARE(b->vbo.usage, a->vbo.usage);
    compareMaterials(a->material, b->material);
    // Only the number of children is compared here. Their contents are covered when roundTrip()
    // pairs up the flat lists of both trees.
    QCOMPARE(b->childCount(), a->childCount());
}

// Writes beyond the size fail (EFBIG, the signal ignored) while it lives.
class FileSizeLimit
{
public:
    // Ignores SIGXFSZ before lowering the limit, because the signal's default action ends the
    // process, while an ignored one lets the write return an error. The limit counts as set only
    // if both reading and writing it worked.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = signal(SIGXFSZ, SIG_IGN);
        m_set = getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        // Starts from the present values and lowers the soft limit only. The hard limit stays as
        // it was, so that a process without privileges may raise the soft one again in the
        // destructor.
        struct rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Lifts the limit before the signal's old handling returns; the other way round, a write in
    // between could still end the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        signal(SIGXFSZ, m_signal);
    }
    // To be checked before relying on the limit: without it the large saves would simply succeed.
    bool isSet() const { return m_set; }

private:
    // Soft and hard limit as found by the constructor, put back by the destructor.
    struct rlimit m_before;
    // The earlier handling of SIGXFSZ as signal() returned it, which may also be SIG_DFL or
    // SIG_IGN.
    void (*m_signal)(int);
    bool m_set = false;
};

}  // namespace

// The slots share no state: each builds its own objects and, where it needs files, its own
// temporary folder, so they can run singly and in any order. A slot ending in _data fills the rows
// for the slot of the same name, which then runs once per row.
class tst_StgFile : public QObject
{
    Q_OBJECT

private slots:
    // Saves the fixture scene, loads it again and compares both trees object by object, then looks
    // at what only lights and cameras have, and finally at values that the file does not carry.
    void roundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.stg"));
        std::unique_ptr<GLObjectBase> scene(GLScene::scene());
        QVERIFY(saveToSTGFile(path, scene.get()));
        // Capturing starts after the save, so the single message expected below can only come from
        // loading.
        MessageCapture log(MessageCapture::Quiet);
        const auto loaded = load(path);
        QVERIFY(loaded);
        QCOMPARE(log.matching(QStringLiteral("[Loader STG] Loaded")).size(), 1);
        const QList<GLObjectBase *> before = scene->children(true);
        const QList<GLObjectBase *> after = loaded->children(true);
        // Checked before the loop, which uses one index for both lists and would run past the end
        // of a shorter one.
        QCOMPARE(after.size(), before.size());
        compareObjects(scene.get(), loaded.get());
        // Pairing by position checks the order of the objects as well. Parents are compared by
        // name, since the two trees consist of different objects, and this shows that each one
        // hangs in its old place.
        for (int i = 0; i < before.size(); ++i) {
            compareObjects(before.at(i), after.at(i));
            QCOMPARE(after.at(i)->parent->name, before.at(i)->parent->name);
        }
        // The dynamic cast shows that the loader built a real Light and not a plain object with a
        // light's name. The fixture's own lamp is known to be one, so a static cast does there.
        auto *lamp = dynamic_cast<Light *>(loaded->child(QStringLiteral("lamp")));
        QVERIFY(lamp);
        const auto *source = static_cast<const Light *>(scene->child(QStringLiteral("lamp")));
        QCOMPARE(lamp->light_type, source->light_type);
        QCOMPARE(lamp->direction, source->direction);
        QCOMPARE(lamp->angle_start, source->angle_start);
        QCOMPARE(lamp->angle_end, source->angle_end);
        QCOMPARE(lamp->intensity, source->intensity);
        QCOMPARE(lamp->decay_linear, source->decay_linear);
        QCOMPARE(lamp->decay_quadratic, source->decay_quadratic);
        QCOMPARE(lamp->decay_start, source->decay_start);
        QCOMPARE(lamp->decay_end, source->decay_end);
        auto *eye = dynamic_cast<Camera *>(loaded->child(QStringLiteral("eye")));
        QVERIFY(eye);
        // The stored rotation wins over the angles the aim gives.
        QCOMPARE(eye->rotation, QVector3D(0, 300, 45));
        QCOMPARE(eye->aim, QVector3D(0, 0, 0));
        QCOMPARE(eye->fov, 45.f);
        QCOMPARE(eye->depth_start, 0.5f);
        QCOMPARE(eye->depth_end, 500.f);
        QCOMPARE(eye->angle_limit_lower_xy, 190.f);
        QCOMPARE(eye->angle_limit_upper_xy, 350.f);
        // One flag is set and the other is not, so a mix-up of the two axes would show.
        QVERIFY(eye->mirror_y && !eye->mirror_x);
        // Objects other than plain ones keep their children too: the badge hangs below the camera.
        QCOMPARE(eye->child(0)->name, QStringLiteral("badge"));
        // Kept out of the record: texture names, iof and dispersion.
        GLObjectBase *wall = loaded->child(QStringLiteral("wall"));
        QCOMPARE(wall->material.map_diffuse.bitmap_id, GLuint(0));
        QCOMPARE(wall->material.iof, 1.f);
        QCOMPARE(wall->material.dispersion, 0.05f);
        // A freshly loaded mesh is flagged as changed and has no GL buffer; 0 is the name OpenGL
        // never gives to one.
        QVERIFY(wall->vbo.changed);
        QCOMPARE(wall->vbo.buffer, GLuint(0));
        // World matrices are rebuilt from the loaded transforms.
        QCOMPARE(wall->world_matrix.column(3).toVector3D(), QVector3D(3, 4, 5));
    }

    // A cube's mesh goes into the file, its class does not: it comes back as an object of kind 0
    // that draws the same vertices.
    void cubeLoadsAsPlainObject()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cube.stg"));
        GLPrimitiveCube cube(2, 4, 6);
        cube.name = QStringLiteral("cube");
        cube.init();
        QVERIFY(saveToSTGFile(path, &cube));
        MessageCapture log(MessageCapture::Quiet);
        const auto loaded = load(path);
        QVERIFY(loaded);
        QVERIFY(!dynamic_cast<GLPrimitiveCube *>(loaded.get()));
        QCOMPARE(loaded->type, 0);
        // 72 floats are 24 vertices of three coordinates.
        QCOMPARE(loaded->vbo.vertices.size(), 72);
        QCOMPARE(loaded->primitive, GLenum(GL_TRIANGLES));
    }

    // A root without a name gets the file's name up to the first dot, so scene.old.dat gives
    // "scene" and not "scene.old".
    void rootNamedAfterFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.old.dat"));
        GLObjectBase root;
        root.addChild(new GLObjectBase());
        root.addChild(new GLObjectBase());
        // The grandchild makes the two ways of counting differ: three objects lie below the root,
        // but only two directly.
        root.child(0)->addChild(new GLObjectBase());
        QVERIFY(saveToSTGFile(path, &root));
        MessageCapture log(MessageCapture::Quiet);
        const auto loaded = load(path);
        QVERIFY(loaded);
        QCOMPARE(loaded->name, QStringLiteral("scene"));
        // The line counts the root's direct children only.
        QCOMPARE(log.matching(QStringLiteral("[Loader STG] Loaded 2 objects from")).size(), 1);
    }

    // Some rows spoil a file that the library wrote, others are put together from header() and
    // single records. The hand-made ones are right up to the one thing they test, so that the
    // loader gets as far as the check in question.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");  // empty: null without a message
        QTemporaryDir dir;
        std::unique_ptr<GLObjectBase> scene(GLScene::scene());
        const QString good = dir.filePath(QStringLiteral("good.stg"));
        QVERIFY(saveToSTGFile(good, scene.get()));
        const QByteArray whole = TestFiles::readFile(good);
        QByteArray v2 = whole;
        // Bytes 4 and 5 follow the four of magic and hold the version. Writing to v2 detaches it
        // from the shared data, so whole stays intact for the rows below.
        v2[4] = 2;
        v2[5] = 0;
        QTest::newRow("version 02 00") << v2 << " unsupported version!";
        QTest::newRow("three bytes") << QByteArray("STG") << " is not valid STG file!";
        // The length is given because the text ends in a zero byte, which the constructor would
        // otherwise take for the end.
        QTest::newRow("wrong magic") << QByteArray("STGX\x01\x00", 6) << " is not valid STG file!";
        // The magic is complete, but only one of the version's two bytes is there, so the
        // complaint is about the version and not the magic.
        QTest::newRow("no version") << QByteArray("STGF\x01", 5) << " unsupported version!";
        // Ten bytes are missing at the very end, so the damage shows late, after much of the scene
        // has been read. The next row cuts off so early that even the first record is incomplete.
        QTest::newRow("truncated") << whole.left(whole.size() - 10) << " is damaged";
        QTest::newRow("truncated in the root") << whole.left(40) << " is damaged";
        // A million children are claimed and not one record follows.
        QTest::newRow("forged count") << header() + objectRecord(1000000) << " is damaged";
        QTest::newRow("negative count") << header() + objectRecord(-1) << " is damaged";
        // Every record but the last claims one child, and that child does follow; the last claims
        // none. The counts are therefore all true, and only the depth of nesting is left as a
        // reason to refuse the file.
        QByteArray deep = header();
        for (int i = 0; i < 10000; ++i)
            deep += objectRecord(1);
        deep += objectRecord(0);
        QTest::newRow("10,000 deep") << deep << " is damaged";
        // Chunk 10 holds the material, which is stored compressed; here it gets plain text.
        ChunkStream unpacked;
        unpacked.add(1, qint32(0)).add(10, QByteArray("not compressed"));
        QTest::newRow("material not compressed") << header() + record(unpacked) << " is damaged";
        ChunkStream bomb;
        // qUncompress() takes the first four bytes as the big-endian size of the result, here
        // 4294967295, while only 20 bytes follow, and they are not compressed data. The claimed
        // size must lead to a refusal, not to memory of that size.
        QByteArray size(4, '\xff');
        bomb.add(1, qint32(0)).add(15, size + QByteArray(20, 'x'));
        QTest::newRow("vertex buffer claims 4 GiB") << header() + record(bomb) << " is damaged";
        ChunkStream forgedArray;
        // This vertex buffer is compressed properly, so unpacking works and the forged count
        // inside it is what fails. Read as a big-endian number, the four bytes 7f are 2139062143.
        ChunkStream vboChunks;
        QByteArray floats(4, '\x7f');  // 2^31 floats in 4 bytes
        vboChunks.addRaw(1, floats);
        forgedArray.add(1, qint32(0)).add(15, qCompress(vboChunks.data()));
        QTest::newRow("vertex array count forged") << header() + record(forgedArray) << " is damaged";
        ChunkStream wrongType;
        // Chunk 11 holds the position; a single byte cannot hold its three coordinates.
        wrongType.add(1, qint32(0)).addRaw(11, QByteArray("\x01", 1));
        QTest::newRow("position too short") << header() + record(wrongType) << " is damaged";
        // The length 2 is true for the two bytes after it, so the record is read in full and fails
        // only when it is taken apart into chunks.
        QTest::newRow("record is no chunk stream")
            << header() + QByteArray::fromHex("00000002ffff") << " is damaged";
        ChunkStream unknownKind;
        // The three children claimed do not follow either, which would count as damage. Since the
        // row expects no message, the kind has to be judged before any child is read.
        unknownKind.add(1, qint32(7)).add(16, qint32(3));
        QTest::newRow("unknown kind") << header() + record(unknownKind) << "";
        QTest::newRow("empty after header") << header() << " is damaged";
    }

    // Every row must give null. With a message given, some captured line has to contain it, and an
    // error line has to name the file; with an empty message there must be no error line at all.
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.stg"));
        QVERIFY(TestFiles::writeFile(path, bytes));
        MessageCapture log(MessageCapture::Quiet);
        QVERIFY(!load(path));
        const QStringList errors = log.matching(QStringLiteral("[Loader STG] Error: "));
        if (message.isEmpty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        } else {
            QVERIFY2(!log.matching(message).isEmpty(), qPrintable(log.lines().join('\n')));
            QVERIFY(!errors.filter(path).isEmpty());
        }
    }

    // A file that cannot be opened gives null and exactly one error naming the path. The backtick
    // in the text below is part of the library's message and has to match it.
    void missingFile()
    {
        MessageCapture log(MessageCapture::Quiet);
        QVERIFY(!load(QStringLiteral("/nonexistent/scene.stg")));
        // Qt's debug stream quotes the message it is given as one text.
        const QStringList lines = log.matching(QStringLiteral("[Loader STG] Error: can`t open "));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QLatin1String("/nonexistent/scene.stg")));
    }

    // Writes two good files, then lets larger saves to the same names fail midway and compares the
    // bytes on disk. A save that wrote straight into its target would have replaced the old
    // contents by the time it hit the limit.
    void failedSaveKeepsOldFile()
    {
        QTemporaryDir dir;
        const QString stg = dir.filePath(QStringLiteral("scene.stg"));
        const QString vbo = dir.filePath(QStringLiteral("mesh.vbo"));
        std::unique_ptr<GLObjectBase> scene(GLScene::scene());
        QVERIFY(saveToSTGFile(stg, scene.get()));
        QVERIFY(scene->child(0)->vbo.saveToFile(vbo));
        const QByteArray oldStg = TestFiles::readFile(stg);
        const QByteArray oldVbo = TestFiles::readFile(vbo);
        // Numbers that do not compress, far more than the file size limit
        // set below lets any write reach (a limit binds every user, root
        // included, where folder permissions would not).
        GLObjectBase big;
        // As vboPayload() shows, a value takes eight bytes in the file, so this makes about
        // 240,000 bytes before compression, against a limit of 4096.
        for (int i = 0; i < 30000; ++i)
            big.vbo.vertices.append(float(rand()) / 7.f);
        {
            // The limit holds for the whole process, a test log written to a file included, so the
            // block ends it right after the two saves.
            FileSizeLimit limit(4096);
            QVERIFY(limit.isSet());
            QVERIFY(!saveToSTGFile(stg, &big));
            QVERIFY(!big.vbo.saveToFile(vbo));
        }
        QCOMPARE(TestFiles::readFile(stg), oldStg);
        QCOMPARE(TestFiles::readFile(vbo), oldVbo);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // no temporary file left
        // Tried after the limit is gone, so that only the missing folder can make it fail. The
        // folder is not created on the way.
        QVERIFY(!saveToSTGFile(dir.filePath(QStringLiteral("no/such/folder.stg")), scene.get()));
    }

    // Saves the four arrays of a mesh and reads them back into an empty buffer. An empty file name
    // is refused both ways, and a missing file fails to load.
    void vboFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mesh.vbo"));
        std::unique_ptr<GLObjectBase> mesh(GLScene::mesh(QStringLiteral("m")));
        mesh->vbo.vertices.append(0.1f);  // a value doubles do not hold exactly as written
        QVERIFY(mesh->vbo.saveToFile(path));
        GLVBO loaded;
        // Cleared by hand, so that the check further down shows it was loading that set it.
        loaded.changed = false;
        QVERIFY(loaded.loadFromFile(path));
        QCOMPARE(loaded.vertices, mesh->vbo.vertices);
        QCOMPARE(loaded.normals, mesh->vbo.normals);
        QCOMPARE(loaded.texcoords, mesh->vbo.texcoords);
        QCOMPARE(loaded.colors, mesh->vbo.colors);
        QVERIFY(loaded.changed);
        QVERIFY(!loaded.saveToFile(QString()));
        QVERIFY(!loaded.loadFromFile(QString()));
        QVERIFY(!loaded.loadFromFile(dir.filePath(QStringLiteral("missing.vbo"))));
    }

    // Pins down the layout of the file. Each array is a four-byte count followed by its values,
    // and QDataStream by default writes a float as a double of eight bytes; the three empty arrays
    // take up their counts only.
    void vboPayload()
    {
        // Three vertices and nothing else: 4 + 9 x 8 + 4 + 4 + 4 bytes.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("three.vbo"));
        GLVBO vbo;
        vbo.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        QVERIFY(vbo.saveToFile(path));
        const QByteArray file = TestFiles::readFile(path);
        // qCompress() puts the size of the uncompressed data in front as a big-endian number. The
        // prefix and the length really unpacked are checked separately.
        QCOMPARE(qFromBigEndian<quint32>(file.constData()), 88u);
        QCOMPARE(qUncompress(file).size(), 88);
    }

    void vboDamaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not compressed") << QByteArray("just some bytes of text");
        // The compressed data are real; only the size in front, which mid(4) cuts off, is replaced
        // by the largest possible one.
        QTest::newRow("size claims 4 GiB") << QByteArray("\xff\xff\xff\xff", 4) + qCompress("abc").mid(4);
        QByteArray forged;
        QDataStream s(&forged, QIODevice::WriteOnly);
        // Unpacks without error into a count of 2147483647 with no values behind it, so the check
        // on the count itself has to catch it.
        s << quint32(0x7fffffff);
        QTest::newRow("array count forged") << qCompress(forged);
        QByteArray one;
        QDataStream o(&one, QIODevice::WriteOnly);
        // The array is whole, but two values do not make a vertex of three coordinates.
        o << QVector<float>{1, 2};
        QTest::newRow("fewer than three floats") << qCompress(one);
    }

    // The buffer holds three values beforehand. After a failed load fewer than three may be left,
    // so that an old mesh cannot pass for the one just loaded.
    void vboDamaged()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.vbo"));
        QVERIFY(TestFiles::writeFile(path, bytes));
        GLVBO vbo;
        vbo.vertices = {9, 9, 9};
        QVERIFY(!vbo.loadFromFile(path));
        QVERIFY(vbo.vertices.size() < 3);
        // An empty file is refused before anything is read.
        QVERIFY(TestFiles::writeFile(path, QByteArray()));
        QVERIFY(!vbo.loadFromFile(path));
    }

    // Carries the settings of one view over to another through the saved bytes, and checks those
    // bytes, the defaults and a key beyond the known ones.
    void featuresBetweenViews()
    {
        GLStage a;
        GLStage b;
        // Taken before anything is set, so it holds the defaults, and it is used again at the end.
        const QByteArray fresh = a.saveFeatures();
        QCOMPARE(qFromBigEndian<quint32>(fresh.constData()), 27u);
        // The count takes 4 bytes, and each of the 27 entries takes 9 for key, type and null flag,
        // which makes 247; the other 98 are the values. A new feature, or a default of another
        // type, changes this number.
        QCOMPARE(fresh.size(), 345);
        // setFeature() returns the value from before the call, hence false the first time and true
        // the second.
        QCOMPARE(a.setFeature(GLStage::Shadows, true), QVariant(false));
        QCOMPARE(a.setFeature(GLStage::Shadows, true), QVariant(true));
        a.setFeature(GLStage::ShadowMapSize, 1024);
        a.setFeature(GLStage::DOFFocus, 2.5);
        // Key 40 lies outside the 0 to 26 of a fresh table; it has to be stored, saved and
        // restored like the others.
        a.setFeature(40, QStringLiteral("kept"));
        b.restoreFeatures(a.saveFeatures());
        for (int key = 0; key <= 26; ++key)
            QCOMPARE(b.feature(key), a.feature(key));
        QCOMPARE(b.feature(40), QVariant(QStringLiteral("kept")));
        QCOMPARE(b.feature(GLStage::ShadowMapSize).toInt(), 1024);
        // A fresh table restored into another view gives the defaults.
        GLStage c;
        // Switched on first, so that reading false afterwards shows the restored table replaced
        // it.
        c.setFeature(GLStage::FXAA, true);
        c.restoreFeatures(fresh);
        QCOMPARE(c.feature(GLStage::FXAA), QVariant(false));
        QCOMPARE(c.feature(GLStage::AnisotropicLevel), QVariant(8));
        QCOMPARE(c.feature(GLStage::HDRAdaptationDivisor), QVariant(16.0));
    }

    // Restoring replaces the whole table instead of merging into it. A key missing from the bytes
    // then reads as an invalid QVariant, whose toInt() gives 0, and not as the default of 512.
    void partialFeatures()
    {
        QHash<int, QVariant> some{{GLStage::Bloom, true}, {GLStage::BloomRadius, 4}};
        QByteArray bytes;
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s << some;
        GLStage view;
        view.restoreFeatures(bytes);
        QCOMPARE(view.feature(GLStage::Bloom), QVariant(true));
        QCOMPARE(view.feature(GLStage::BloomRadius), QVariant(4));
        // Keys the bytes did not hold are gone.
        QVERIFY(!view.feature(GLStage::ShadowMapSize).isValid());
        QCOMPARE(view.feature(GLStage::ShadowMapSize).toInt(), 0);
    }

    void unreadableFeatures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        GLStage view;
        const QByteArray good = view.saveFeatures();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << good.left(good.size() - 3);
        // One complete entry follows the count: key 1, type 1, the null flag and a one-byte value.
        // Reading therefore succeeds once and then runs out of data.
        QTest::newRow("count forged") << QByteArray::fromHex("7fffffff00000001000000010000");
        QTest::newRow("unknown variant type") << QByteArray::fromHex("0000000100000001"
                                                                     "0000fff0"
                                                                     "00");
        // Found by fuzzing: a font value whose families list claims far more
        // names than the bytes hold.
        QTest::newRow("font families forged") << QByteArray::fromHex("0000000100000001"
                                                                     "00000040"
                                                                     "00"
                                                                     "00000000"
                                                                     "ffffffff"
                                                                     "4028000000000000"
                                                                     "ffffffff"
                                                                     "05"
                                                                     "0001"
                                                                     "00"
                                                                     "32"
                                                                     "10"
                                                                     "0000"
                                                                     "01"
                                                                     "00000000"
                                                                     "00000000"
                                                                     "00"
                                                                     "00"
                                                                     "7fffffff");
    }

    // Bytes that cannot be read must leave the view's table alone and give one message. A setting
    // changed beforehand and an untouched default are both looked at, so neither a cleared table
    // nor one reset to defaults would pass.
    void unreadableFeatures()
    {
        QFETCH(QByteArray, bytes);
        GLStage view;
        view.setFeature(GLStage::SSAO, true);
        const QByteArray before = view.saveFeatures();
        MessageCapture log(MessageCapture::Quiet);
        view.restoreFeatures(bytes);
        QCOMPARE(view.feature(GLStage::SSAO), QVariant(true));
        QCOMPARE(view.feature(GLStage::ShadowMapSize), QVariant(512));
        // Only the size is compared, since a QHash promises no order for its entries.
        QCOMPARE(view.saveFeatures().size(), before.size());
        QCOMPARE(log.matching(QStringLiteral("[GLStage::restoreFeatures]")).size(), 1);
    }
};

// The test class is declared in this source file, so the code moc generates for it is included
// below.
QTEST_MAIN(tst_StgFile)
#include "tst_stgfile.moc"
