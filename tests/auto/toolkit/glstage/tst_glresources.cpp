// GL resources of the 3D library on a real context (Mesa under Xvfb):
// textures and their caches, normal-map conversion, cube maps, frame
// buffers, vertex buffers, the fixed-function material, the shader prelude
// and the uniform setters.

#include <glstage/glframebuffer.h>
#include <glstage/glshaders.h>
#include <glstage/glstage.h>
#include <glstage/gltexturemanager.h>
#include <glstage/glvbo.h>
#include <glstage/light.h>
#include <glstage/material.h>

#include <common/glcontext.h>
#include <common/messagecapture.h>

#include <QDir>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QTemporaryDir>
#include <QTest>

#include <GL/gl.h>

#include <memory>

namespace {

// The image is one flat colour, so scaling or flipping it during a load cannot change any pixel.
// The tests can then check a texel without knowing how the loader samples.
QImage filled(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

// True only when the whole text reached the file. It is opened without the Text flag, so line ends
// are written as given, and the shader tests compare the loaded text with these bytes exactly. The
// file closes on return, before anyone reads it.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Switches the process working directory for one scope. Declare it after the QTemporaryDir it
// points into: locals die in reverse order, so the old directory is back before the temporary one
// is removed.
class CurrentDir
{
public:
    explicit CurrentDir(const QString &to)
        : m_before(QDir::currentPath())
    {
        QDir::setCurrent(to);
    }
    ~CurrentDir() { QDir::setCurrent(m_before); }

private:
    QString m_before;
};

}  // namespace

// All slots share the one context in m_gl, so state that a test leaves set is seen by the next
// one. Tests that change matrices, lighting or bindings put them back before they end.
class tst_GLResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failed check here makes QtTest skip all the test functions, so none of them has to
        // test for a missing context.
        QString error;
        QVERIFY2(m_gl.make(&error), qPrintable(error));
        qInfo() << "GL" << reinterpret_cast<const char *>(glGetString(GL_VERSION));
    }

    // Runs after each test function and each data row, when the locals of the test are already
    // destroyed. An error raised by a destructor is therefore caught too, and is charged to the
    // row that caused it rather than to a later one.
    void cleanup() { QCOMPARE(glGetError(), GLenum(GL_NO_ERROR)); }

    void textureCache()
    {
        QTemporaryDir dir;
        QVERIFY(filled(4, 4, Qt::red).save(dir.filePath(QStringLiteral("wood.jpg")), "JPG"));
        // The names below are relative, so they are found only while the working directory is the
        // temporary one.
        CurrentDir here(dir.path());
        GLTextureManager manager;
        const QString resolved = QFileInfo(dir.filePath(QStringLiteral("wood.jpg"))).absoluteFilePath();
        // The name as written does not exist: found by the case-blind lookup.
        QCOMPARE(manager.findFile(QStringLiteral("Wood.JPG")), resolved);
        // Capture starts after findFile() and before both loads, so the count below covers exactly
        // these two calls.
        MessageCapture log(MessageCapture::Quiet);
        const GLuint first = manager.loadTexture(QStringLiteral("Wood.JPG"), true, false);
        const GLuint second = manager.loadTexture(QStringLiteral("wood.jpg"), true, false);
        QVERIFY(first != 0);
        QCOMPARE(second, first);
        // Two requests with different spelling but one "Loaded" line: the second was answered from
        // the cache, which means both spellings lead to the same entry.
        QCOMPARE(log.matching(QStringLiteral("[TextureManager] Loaded")).size(), 1);
        // glIsTexture() is true only for a name that has been bound at least once and not deleted,
        // so this shows a real texture and not merely a reserved number.
        QVERIFY(glIsTexture(first));
        // Without remember every load makes a texture of its own.
        GLTextureManager other;
        const GLuint a = other.loadTexture(resolved, false, false);
        const GLuint b = other.loadTexture(resolved, false, false);
        QVERIFY(a != 0 && b != 0 && a != b);
        // A file that cannot be found gives 0, which is never a valid texture name, so callers can
        // test the result directly.
        QCOMPARE(manager.loadTexture(QStringLiteral("missing.png")), GLuint(0));
        manager.deleteTextures();
        QVERIFY(!glIsTexture(first));
    }

    void animationFrames()
    {
        QTemporaryDir dir;
        // The files are written out of order and with a stranger among them. Only names that fit
        // "fire" may become frames, and they must be sorted by name, not by time of creation.
        for (const char *name : {"fire02.png", "smoke.png", "fire01.png"})
            QVERIFY(filled(2, 2, Qt::yellow).save(dir.filePath(QLatin1String(name))));
        GLTextureManager manager;
        // Adding only registers the directory and the name; the frames are checked after
        // loadTextures() has run.
        manager.addAnimation(dir.path(), QStringLiteral("fire"));
        MessageCapture log(MessageCapture::Quiet);
        QVERIFY(manager.loadTextures());
        QCOMPARE(manager.animations().size(), 1);
        const GLTextureManager::Animation &fire = manager.animations().first().second;
        QCOMPARE(fire.name, QStringLiteral("fire"));
        QCOMPARE(fire.frames.size(), 2);
        QVERIFY(fire.frames.at(0) != 0 && fire.frames.at(1) != 0);
        // The creation order is read off the texture names, so this check depends on names rising
        // as textures are made.
        QVERIFY(fire.frames.at(0) < fire.frames.at(1));  // fire01 made first
        QCOMPARE(log.matching(QStringLiteral("[TextureManager] Loaded 2 frames")).size(), 1);
    }

    // One image file serves as a diffuse map and as a normal map. The two uses need different
    // pixels, so the cache must keep them as separate entries, while two materials with the same
    // diffuse path share one texture.
    void materialTextures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grey.png"));
        QVERIFY(filled(2, 2, QColor(128, 128, 128)).save(path));
        GLTextureManager manager;
        Material one;
        one.map_diffuse.bitmap_path = path;
        one.map_normal.bitmap_path = path;
        Material two;
        two.map_diffuse.bitmap_path = path;
        MessageCapture log(MessageCapture::Quiet);
        one.loadTextures(&manager);
        two.loadTextures(&manager);
        QVERIFY(one.map_diffuse.bitmap_id != 0);
        QVERIFY(one.map_normal.bitmap_id != 0);
        QVERIFY(one.map_normal.bitmap_id != one.map_diffuse.bitmap_id);
        QCOMPARE(two.map_diffuse.bitmap_id, one.map_diffuse.bitmap_id);
        // The flag picks the normal-map entry: the same path with true gives the converted
        // texture, not the diffuse one. The key is the absolute path.
        QCOMPARE(manager.cachedTexture(QFileInfo(path).absoluteFilePath(), true), one.map_normal.bitmap_id);
        Material none;
        // Without a manager the call must return quietly and leave the ids at 0.
        none.loadTextures(nullptr);
        QCOMPARE(none.map_diffuse.bitmap_id, GLuint(0));
    }

    // A flat image has no slope, so the expected normal points straight out: x and y are stored as
    // 127 and z as 255. The single pixel covers the case with no neighbours to compare. The last
    // row starts at 128, 128, 255 and must stay there; a conversion would have turned it into 127,
    // 127, 255, so the one-step difference shows that the image was left alone.
    void normalConversion_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QColor>("pixel");
        QTest::newRow("mid-grey") << filled(8, 8, QColor(128, 128, 128)) << QColor(127, 127, 255, 255);
        QTest::newRow("one pixel") << filled(1, 1, QColor(30, 200, 90)) << QColor(127, 127, 255, 255);
        QTest::newRow("already a normal map") << filled(4, 4, QColor(128, 128, 255)) << QColor(128, 128, 255);
    }

    void normalConversion()
    {
        QFETCH(QImage, image);
        QFETCH(QColor, pixel);
        MessageCapture log(MessageCapture::Quiet);
        // The conversion works in place on the fetched image, so the loop below reads the result
        // from the same variable.
        GLTextureManagerBase::convertToNormal(image);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixelColor(x, y), pixel);
        // A null image has no pixels to read or write and must come back still null.
        QImage null;
        GLTextureManagerBase::convertToNormal(null);
        QVERIFY(null.isNull());
    }

    void cubeTexture()
    {
        QTemporaryDir dir;
        QVERIFY(filled(8, 8, QColor(10, 200, 30)).save(dir.filePath(QStringLiteral("Top.png"))));
        GLCubeTexture cube(16, GL_RGBA8);
        cube.loadPathesFromDirectory(dir.path());
        // The path index is not the GL face offset. Top sits at index 4 but is read back below
        // from GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, which is offset 5 from the positive X face; adding
        // 4 would give positive Z. Keep this mapping when reordering faces.
        QCOMPARE(cube.pathes.at(4), QFileInfo(dir.filePath(QStringLiteral("Top.png"))).absoluteFilePath());
        QVERIFY(cube.pathes.at(0).isEmpty());
        cube.load();
        QVERIFY(cube.id != 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, cube.id);
        // Room for one whole face: 16 * 16 texels of 4 bytes are 1024 bytes. glGetTexImage()
        // writes the full level without knowing the size of the buffer, so this must follow the
        // cube size given above. The 8 x 8 source has been scaled up to fill it.
        QVector<uchar> face(16 * 16 * 4, 0);
        glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGBA, GL_UNSIGNED_BYTE, face.data());
        QCOMPARE(QColor(face[0], face[1], face[2], face[3]), QColor(10, 200, 30));
        const GLuint first = cube.id;
        cube.load();  // made anew every time
        QVERIFY(cube.id != 0);
        // The old texture must be gone, yet the driver may hand its freed number out again. Either
        // outcome is accepted.
        QVERIFY(!glIsTexture(first) || first == cube.id);
        // A copy shares the name; making the copy anew leaves the original's.
        GLCubeTexture copy = cube;
        QCOMPARE(copy.id, cube.id);
        // create() on the copy must not delete the texture it had in common with the original, or
        // the original would be left with a dead name.
        copy.create();
        QVERIFY(copy.id != cube.id);
        QVERIFY(glIsTexture(cube.id));
        // Nothing to load without a face path.
        GLCubeTexture empty;
        empty.load();
        QCOMPARE(empty.id, GLuint(0));
    }

    void framebufferViewport()
    {
        QOpenGLExtraFunctions *f = m_gl.context()->extraFunctions();
        // An unusual rectangle with a non-zero origin, so that a restored viewport cannot be
        // mistaken for a default one or for the size of the buffer.
        f->glViewport(3, 4, 100, 50);
        GLFramebuffer fbo(2, true, GL_RGBA8, GL_TEXTURE_2D);
        fbo.resize(640, 480, false);
        QVERIFY(fbo.colorTexture(0) != 0 && fbo.colorTexture(1) != 0);
        const GLuint texture = fbo.colorTexture(0);
        // Asking for the size it already has must keep the textures, since names taken from
        // colorTexture() may still be in use.
        fbo.resize(640, 480, false);
        QCOMPARE(fbo.colorTexture(0), texture);
        fbo.bind();
        GLint viewport[4];
        f->glGetIntegerv(GL_VIEWPORT, viewport);
        // bind() also sets the viewport to the full buffer, and release() below brings back the
        // one that was active before. Callers need not save it themselves.
        QCOMPARE(QRect(viewport[0], viewport[1], viewport[2], viewport[3]), QRect(0, 0, 640, 480));
        QCOMPARE(f->glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        QCOMPARE(GLContext::pixel(10, 10), QColor(0, 255, 0));
        fbo.release();
        f->glGetIntegerv(GL_VIEWPORT, viewport);
        QCOMPARE(QRect(viewport[0], viewport[1], viewport[2], viewport[3]), QRect(3, 4, 100, 50));
        // Five targets: unit 0 active afterwards, with target 0's texture.
        GLFramebuffer five(5, false, GL_RGBA16F, GL_TEXTURE_2D);
        five.resize(8, 8);
        // Binding walks through several texture units. If the last one stayed active, a later
        // plain glBindTexture() would land on the wrong unit.
        five.bindColorTextures();
        GLint active = 0, bound = 0;
        f->glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // This query answers for the active unit only, so it says something about target 0 only
        // together with the check that unit 0 is active.
        f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        QCOMPARE(active, GLint(GL_TEXTURE0));
        QCOMPARE(GLuint(bound), five.colorTexture(0));
        QVERIFY(five.grab().isNull());
    }

    void shadowMapBuffer()
    {
        // A count of -1 is reported as 0 colour targets. Binding before the first resize() has to
        // be harmless, because no buffer exists yet.
        GLFramebuffer never(-1, true);
        never.bind();  // never resized: nothing happens
        never.release();
        QCOMPARE(never.colorsCount(), 0);
        Light light;
        light.init();
        // init() may be called again at any time. The name is taken after the second call and
        // compared after a third: a repeated call keeps the existing depth texture.
        light.init();
        const GLuint depth = light.shadow_map.depthTexture();
        QVERIFY(depth != 0);
        QCOMPARE(light.shadow_map.width(), 512);
        light.init();
        QCOMPARE(light.shadow_map.depthTexture(), depth);
        light.shadow_map.bind();
        GLint drawBuffer = -1;
        glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
        // With no colour target the draw buffer has to be switched off, as older GL versions
        // otherwise treat the framebuffer as incomplete.
        QCOMPARE(drawBuffer, GLint(GL_NONE));
        light.shadow_map.release();
    }

    void lightMarkers_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("line");
        QTest::newRow("omni: a point") << int(Light::Omni) << false;
        QTest::newRow("directional: and a line") << int(Light::Directional) << true;
    }

    // Draws the marker of a light in black on white and probes three pixels: the centre for the
    // point, one to the right for the direction line, and one above that must stay white in both
    // rows.
    void lightMarkers()
    {
        QFETCH(int, type);
        QFETCH(bool, line);
        GLFramebuffer target(1, true, GL_RGBA8, GL_TEXTURE_2D);
        target.resize(64, 64);
        target.bind();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 40 units across 64 pixels make 1.6 pixels per unit, with the origin at the corner of
        // pixel 32, 32. The centre of pixel 44 lies 12.5 pixels, or about 7.8 units, to the right,
        // well clear of the point but on a line along +x.
        glOrtho(-20, 20, -20, 20, -20, 20);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        Light light;
        light.light_type = type;
        light.direction = QVector3D(1, 0, 0);
        light.draw(nullptr, false);
        // Lighting was switched on above only for this check: draw() must leave the flag as it
        // found it.
        QVERIFY(glIsEnabled(GL_LIGHTING));  // back as it was
        QCOMPARE(GLContext::pixel(32, 32), QColor(0, 0, 0));
        // The line runs along a pixel boundary: either row may carry it.
        const bool drawn =
            GLContext::pixel(44, 31) == QColor(0, 0, 0) || GLContext::pixel(44, 32) == QColor(0, 0, 0);
        QCOMPARE(drawn, line);
        QCOMPARE(GLContext::pixel(32, 44), QColor(255, 255, 255));
        // Put the shared context back: later tests expect lighting off and identity matrices.
        glDisable(GL_LIGHTING);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        target.release();
    }

    // Loading with children reaches one level down only. All three objects carry the same path, so
    // an id of 0 on the grandchild means that it was not visited, not that it had nothing to load.
    void texturesOfRootAndChildren()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("red.png"));
        QVERIFY(filled(2, 2, Qt::red).save(path));
        GLStage view;  // never shown: its manager loads on this context
        GLObjectBase *root = new GLObjectBase();
        GLObjectBase *child = new GLObjectBase();
        GLObjectBase *grandchild = new GLObjectBase();
        for (GLObjectBase *o : {root, child, grandchild})
            o->material.map_diffuse.bitmap_path = path;
        child->addChild(grandchild);
        root->addChild(child);
        // Added to the view before loading, because the textures come from the manager of that
        // view.
        view.addObject(root);
        MessageCapture log(MessageCapture::Quiet);
        root->loadTextures(true);
        QVERIFY(root->material.map_diffuse.bitmap_id != 0);
        // Same path and same manager, so root and child share one cached texture.
        QCOMPARE(child->material.map_diffuse.bitmap_id, root->material.map_diffuse.bitmap_id);
        QCOMPARE(grandchild->material.map_diffuse.bitmap_id, GLuint(0));
        QVERIFY(root->is_tex_loaded && child->is_tex_loaded && !grandchild->is_tex_loaded);
        view.clearObjects(true);
    }

    void tangents_data()
    {
        QTest::addColumn<QVector<float>>("vertices");
        QTest::addColumn<QVector<float>>("texcoords");
        QTest::addColumn<QVector<float>>("tangents");
        QTest::addColumn<QVector<float>>("bitangents");
        const QVector<float> triangle{0, 0, 0, 1, 0, 0, 0, 1, 0};
        // The texture axes match x and y: the edges (1,0,0) and (0,1,0) go with the steps (1,0)
        // and (0,1) in texture space. That gives tangent (1,0,0) and bitangent (0,1,0), repeated
        // for each of the three vertices, hence 9 floats.
        QTest::newRow("reference") << triangle << QVector<float>{0, 0, 1, 0, 0, 1}
                                   << QVector<float>{1, 0, 0, 1, 0, 0, 1, 0, 0}
                                   << QVector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0};
        // With equal coordinates the texture-space area is 0, and dividing by it would give
        // infinities or NaN. Zero vectors are expected instead, and they still count as present.
        QTest::newRow("equal texcoords") << triangle << QVector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}
                                         << QVector<float>(9, 0.f) << QVector<float>(9, 0.f);
        // Three vertices need 6 texture floats. With only 4 nothing is computed, so nothing is
        // read past the end.
        QTest::newRow("four texcoord floats")
            << triangle << QVector<float>{0, 0, 1, 0} << QVector<float>() << QVector<float>();
        // 6 floats are two vertices, too few for a triangle: there are no tangents, but the upload
        // itself still succeeds.
        QTest::newRow("fewer than 9 floats") << QVector<float>{0, 0, 0, 1, 0, 0} << QVector<float>{0, 0, 1, 0}
                                             << QVector<float>() << QVector<float>();
    }

    void tangents()
    {
        QFETCH(QVector<float>, vertices);
        QFETCH(QVector<float>, texcoords);
        QFETCH(QVector<float>, tangents);
        QFETCH(QVector<float>, bitangents);
        GLVBO vbo;
        vbo.vertices = vertices;
        vbo.texcoords = texcoords;
        vbo.init();
        QCOMPARE(vbo.rebuffer(false), vertices.size() >= 3);
        QCOMPARE(vbo.tangents, tangents);
        QCOMPARE(vbo.bitangents, bitangents);
        // The flag follows whether the arrays are filled, not whether the vectors are useful: it
        // is true for the row of zeros.
        QCOMPARE(vbo.has_binormals, !tangents.isEmpty());
        vbo.destroy();
        QCOMPARE(vbo.buffer, GLuint(0));
    }

    void vertexCount()
    {
        GLVBO vbo;
        // Ten floats are three full vertices and one left over: 10 / 3 = 3, and the stray 7 must
        // not count as a vertex.
        vbo.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 7};
        vbo.init();
        QVERIFY(vbo.buffer != 0);
        QVERIFY(vbo.rebuffer(false));
        QCOMPARE(vbo.vert_count, 3);
        // A clearing upload keeps the uploaded count: the object still draws.
        QVERIFY(!vbo.rebuffer(true));
        QCOMPARE(vbo.vert_count, 3);
        QVERIFY(vbo.vertices.isEmpty());
        // The client array is empty by now, so this draws from the uploaded buffer. A GL error
        // raised here would be caught by cleanup().
        vbo.draw(GL_TRIANGLES);
        vbo.destroy();
    }

    // Alpha is one minus the transparency, so 0.25 gives 0.75. The diffuse amount scales all four
    // components, alpha included, so 0.5 turns opaque white into 0.5 throughout.
    void fixedFunctionMaterial_data()
    {
        QTest::addColumn<float>("transparency");
        QTest::addColumn<float>("diffuseAmount");
        QTest::addColumn<QVector4D>("diffuse");
        QTest::newRow("default") << 0.f << 1.f << QVector4D(1, 1, 1, 1);
        QTest::newRow("transparency 0.25") << 0.25f << 1.f << QVector4D(1, 1, 1, 0.75f);
        QTest::newRow("diffuse amount 0.5") << 0.f << 0.5f << QVector4D(0.5f, 0.5f, 0.5f, 0.5f);
    }

    void fixedFunctionMaterial()
    {
        QFETCH(float, transparency);
        QFETCH(float, diffuseAmount);
        QFETCH(QVector4D, diffuse);
        Material m;
        m.transparency = transparency;
        m.map_diffuse.color_amount = diffuseAmount;
        // While colour tracking is on, the tracked material values follow the current colour and
        // glMaterial calls do not change them, so the values read back would not be those of the
        // material.
        glDisable(GL_COLOR_MATERIAL);
        // No program is given, so the values go to the fixed-function state that is read back
        // below.
        m.apply(nullptr);
        GLfloat shininess = 0, d[4], s[4], e[4];
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, d);
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, s);
        glGetMaterialfv(GL_FRONT, GL_EMISSION, e);
        QCOMPARE(shininess, 64.f);
        QVERIFY(qFuzzyCompare(QVector4D(d[0], d[1], d[2], d[3]), diffuse));
        QCOMPARE(QVector4D(s[0], s[1], s[2], s[3]), QVector4D(1, 1, 1, 1));
        QCOMPARE(QVector4D(e[0], e[1], e[2], e[3]), QVector4D(0, 0, 0, 1));
    }

    void prelude_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("prelude");
        QTest::addColumn<bool>("added");
        const int vertex = int(QOpenGLShader::Vertex);
        const int fragment = int(QOpenGLShader::Fragment);
        const int geometry = int(QOpenGLShader::Geometry);
        // stg_ftransform() is declared only by the prelude. That this source compiles at all shows
        // that the compiler received the extended text and not just the caller.
        QTest::newRow("150 vertex") << QByteArray(
            "#version 150\nvoid main(){gl_Position = stg_ftransform();}\n")
                                    << vertex << true << true;
        QTest::newRow("150 fragment")
            << QByteArray("#version 150\nvoid main(){stg_FragData[0] = vec4(1.);}\n") << fragment << true
            << true;
        // No main() here: a missing main is an error of linking, not of compiling, so the shader
        // is still added.
        QTest::newRow("150 geometry")
            << QByteArray("#version 150\nlayout(points) in;\n") << geometry << true << true;
        QTest::newRow("130 unchanged")
            << QByteArray("#version 130\nvoid main(){}\n") << fragment << false << true;
        // "150 core" as a whole is not a number and reads as 0, so the source passes through
        // without a prelude.
        QTest::newRow("profile word reads as 0")
            << QByteArray("#version 150 core\nvoid main(){}\n") << vertex << false << true;
        QTest::newRow("no version line") << QByteArray("void main(){}\n") << vertex << false << true;
        // There is no line end after which a prelude could go, and nothing to compile. The text
        // still comes back unchanged, but no shader is added to the program.
        QTest::newRow("version line without end") << QByteArray("#version 150") << vertex << false << false;
    }

    void prelude()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, type);
        QFETCH(bool, prelude);
        QFETCH(bool, added);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.glsl"));
        QVERIFY(writeText(path, source));
        QOpenGLShaderProgram program;
        const auto stage = QOpenGLShader::ShaderType(type);
        const QString text = loadShaderFile(&program, stage, path);
        QCOMPARE(program.shaders().size(), added ? 1 : 0);
        QCOMPARE(text.contains(QLatin1String("uniform mat4 stg_ModelViewMatrix;")), prelude);
        QCOMPARE(text.contains(QLatin1String("const int stg_MaxLights = 8;")), prelude);
        QCOMPARE(text.contains(QLatin1String("in vec3 stg_Vertex;")),
                 prelude && stage == QOpenGLShader::Vertex);
        QCOMPARE(text.contains(QLatin1String("vec4 stg_ftransform()")),
                 prelude && stage == QOpenGLShader::Vertex);
        QCOMPARE(text.contains(QLatin1String("out vec4 stg_FragData[gl_MaxDrawBuffers];")),
                 prelude && stage == QOpenGLShader::Fragment);
        if (prelude) {
            // After the version line: matrices, structures, then the stage.
            const int matrices = text.indexOf(QLatin1String("uniform mat4 stg_ModelViewMatrix;"));
            // GLSL wants the version directive ahead of all declarations, so the prelude must
            // begin right after the first line end and never before it.
            QCOMPARE(matrices, text.indexOf(QLatin1Char('\n')) + 1);
            QVERIFY(text.indexOf(QLatin1String("struct STGLight")) > matrices);
            QVERIFY(text.endsWith(QString::fromUtf8(source.mid(source.indexOf('\n') + 1))));
        } else {
            QCOMPARE(text, QString::fromUtf8(source));
        }
        QCOMPARE(loadShaderFile(&program, stage, dir.filePath(QStringLiteral("missing"))), QString());
    }

    // Checks the order of the declarations as well as their presence: each search starts at the
    // previous hit and must land further on. A missing name gives -1 and fails the same check.
    void preludeDeclarations()
    {
        const QString structures = StgShaders::structureBlock();
        const QString light = structures.mid(structures.indexOf(QLatin1String("struct STGLight")));
        // The semicolons matter: "startAngle;" cannot match inside "startAngleCos;", and in the
        // list below "map_specular;" cannot match inside "map_specularity;".
        const QStringList fields{"vec4 color;",
                                 "vec4 position;",
                                 "vec4 direction;",
                                 "float intensity;",
                                 "float startAngle;",
                                 "float startAngleCos;",
                                 "float endAngle;",
                                 "float endAngleCos;",
                                 "float constantAttenuation;",
                                 "float linearAttenuation;",
                                 "float quadraticAttenuation;",
                                 "sampler2DShadow shadow;",
                                 "mat4 shadowMatrix;"};
        int at = 0;
        for (const QString &field : fields) {
            const int next = light.indexOf(field, at);
            QVERIFY2(next > at, qPrintable(field));
            at = next;
        }
        const QStringList maps{"map_diffuse",           "map_normal",      "map_relief",
                               "map_self_illumination", "map_specularity", "map_specular"};
        at = structures.indexOf(QLatin1String("struct STGMaterial"));
        for (const QString &map : maps) {
            const int next = structures.indexOf(QStringLiteral("STGMap %1;").arg(map), at);
            QVERIFY2(next > at, qPrintable(map));
            at = next;
        }
        QCOMPARE(StgShaders::matrixBlock().count(QLatin1String("uniform mat")), 13);
        QVERIFY(StgShaders::stageBlock(QOpenGLShader::Geometry).isEmpty());
    }

    void viewProgramsLink_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("selection") << "selection";
        QTest::newRow("selection_halo") << "selection_halo";
    }

    void viewProgramsLink()
    {
        QFETCH(QString, name);
        QOpenGLShaderProgram program;
        MessageCapture log(MessageCapture::Quiet);
        // The captured log serves as the failure message, so a compile or link error shows up in
        // the test output despite the quiet capture.
        QVERIFY2(loadShaders(&program, name, QStringLiteral("://shaders")),
                 qPrintable(log.lines().join('\n')));
        QCOMPARE(program.shaders().size(), 2);
        QVERIFY(program.isLinked());
    }

    void missingProgram()
    {
        QOpenGLShaderProgram program;
        MessageCapture log(MessageCapture::Quiet);
        QVERIFY(!loadShaders(&program, QStringLiteral("nothing"), QStringLiteral("://shaders")));
        // Exactly one line is allowed, and it must name the program, so that a missing file is
        // reported once and can be traced.
        const QStringList lines = log.matching(QStringLiteral("[GLStage] Shader "));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QLatin1String("nothing")));
        QVERIFY(lines.first().contains(QLatin1String(" link error: ")));
        // Every setter does nothing for an unlinked program.
        Material m;
        setUniformMaterial(&program, m);
        setUniformMatrices(&program, QMatrix4x4(), QMatrix4x4());
        setUniformMatrices(nullptr, QMatrix4x4(), QMatrix4x4());
    }

    void lightUniforms()
    {
        QTemporaryDir dir;
        QVERIFY(writeText(dir.filePath(QStringLiteral("lights.vert")),
                          "#version 150\nvoid main(){gl_Position = stg_ftransform();}\n"));
        // The shader uses each uniform that is read back below, because the linker drops unused
        // ones and their location becomes -1. The shadow samplers are indexed with constants, as
        // GLSL 1.50 does not allow a loop variable to index an array of samplers.
        QVERIFY(writeText(
            dir.filePath(QStringLiteral("lights.frag")),
            "#version 150\nvoid main(){\n"
            "  vec4 c = vec4(0.);\n"
            "  for (int i = 0; i < 4; ++i)\n"
            "    c += stg_Light[i].color * stg_Light[i].endAngleCos + stg_Light[i].direction\n"
            "       + stg_Light[i].position * stg_Light[i].startAngle * stg_Light[i].endAngle;\n"
            "  c += texture(stg_Light[0].shadow, vec3(0.5)) + texture(stg_Light[1].shadow, vec3(0.5))\n"
            "     + texture(stg_Light[2].shadow, vec3(0.5)) + texture(stg_Light[3].shadow, vec3(0.5));\n"
            "  stg_FragData[0] = c;\n}\n"));
        QOpenGLShaderProgram program;
        MessageCapture log(MessageCapture::Quiet);
        QVERIFY2(loadShaders(&program, QStringLiteral("lights"), dir.path()),
                 qPrintable(log.lines().join('\n')));
        // setUniformValue() writes to the program in use, so the program must be bound before any
        // value is set.
        program.bind();
        QOpenGLExtraFunctions *f = m_gl.context()->extraFunctions();
        // Reads the value back from GL itself. The start value of -1 is no valid texture unit, so
        // a query that writes nothing cannot pass for a result.
        auto shadowUnit = [&](int i) {
            GLint unit = -1;
            f->glGetUniformiv(program.programId(),
                              program.uniformLocation(QStringLiteral("stg_Light[%1].shadow").arg(i)), &unit);
            return unit;
        };
        auto number = [&](const QString &name) {
            GLfloat v = -1;
            f->glGetUniformfv(program.programId(), program.uniformLocation(name), &v);
            return v;
        };
        // A mark on the fourth light: only three are passed below, and this unit must survive the
        // call.
        program.setUniformValue("stg_Light[3].shadow", 3);
        Light omni, cone, directional;
        omni.angle_start = omni.angle_end = 40;
        cone.light_type = Light::Cone;
        cone.angle_end = 90;
        directional.light_type = Light::Directional;
        // Light i gets shadow unit 7 + i, so the three lights take units 7, 8 and 9.
        setUniformLights(&program, {&omni, &cone, &directional}, QMatrix4x4(), 7);
        QCOMPARE(shadowUnit(0), 7);
        QCOMPARE(shadowUnit(1), 8);
        QCOMPARE(shadowUnit(2), 9);
        QCOMPARE(shadowUnit(3), 3);  // untouched
        // An omni light shines all round, so its own angles of 40 are ignored and 180 is sent for
        // both.
        QCOMPARE(number(QStringLiteral("stg_Light[0].startAngle")), 180.f);
        QCOMPARE(number(QStringLiteral("stg_Light[0].endAngle")), 180.f);
        // The shader gets half of the cone's full opening: 90 becomes 45, and the cosine sent
        // beside it is cos 45 = 0.7071.
        QCOMPARE(number(QStringLiteral("stg_Light[1].endAngle")), 45.f);
        QVERIFY(qAbs(number(QStringLiteral("stg_Light[1].endAngleCos")) - 0.70710677f) < 1e-6f);
        program.release();
    }

private:
    // Lives as long as the test object, so it outlasts the GL objects that the tests hold as
    // locals and that need a context to be freed.
    GLContext m_gl;
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included here, after the definition.
QTEST_MAIN(tst_GLResources)
#include "tst_glresources.moc"
