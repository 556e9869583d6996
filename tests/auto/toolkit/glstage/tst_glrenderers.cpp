// The renderers on a real X display (Xvfb, Mesa llvmpipe): the forward
// renderer's light batches, batch buffer and FXAA filter, the shadow map of
// one light, and glGetError after every frame. Pixels are read back from
// the window and from the renderers' targets and compared with each other
// or with the values the scene implies, within stated tolerances.

#include <glstage/glprimitives.h>
#include <glstage/glstage.h>
#include <glstage/glutils.h>
#include <glstage/rendererdeferredshading.h>
#include <glstage/renderersimple.h>

#include <common/glcontext.h>

#include <QDir>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QTest>

#include <GL/gl.h>

#include <cmath>
#include <functional>

namespace {

// The black specular colour removes highlights, so a pixel's value follows from the diffuse,
// ambient and self-illumination terms alone, which the tests can work out by hand.
Material coloured(const QColor &c)
{
    Material m;
    m.color_diffuse = c;
    m.color_specular = Qt::black;
    return m;
}

// A cube at the origin seen by the view's default camera, and lights
// placed where their markers stay away from the pixels looked at.
struct Scene
{
    explicit Scene(int w = 160, int h = 120)
    {
        view.setPosition(0, 0);
        view.resize(w, h);
        view.setMouseSelectionEnabled(false);
        cube = new GLPrimitiveCube(1, 1, 1, QVector3D(0, 0, 0));
        cube->setMaterial(coloured(QColor(200, 200, 200)));
        view.addObject(cube);
    }
    // The light is returned before any frame is drawn, so a test can still change its type,
    // direction, angles or visibility. With the default position its distance to the cube is the
    // same in each test that doesn't pass one.
    Light *addLight(const QColor &c, float intensity = 1.f, const QVector3D &at = QVector3D(3, 1, 4))
    {
        auto *l = new Light(at, c, intensity);
        view.addObject(l);
        return l;
    }
    // Shows the view, installs the renderer and draws frames by hand; the
    // probe runs inside each frame, right after the renderer.
    bool frames(GLRendererBase *renderer, int count, const std::function<void()> &probe = {})
    {
        // The renderer goes in before the window is first shown, so a paint caused by the exposure
        // already uses it. Installing the same renderer again on a later call lets a test draw in
        // stages, changing features or the camera in between.
        view.setRenderer(renderer);
        if (!view.isVisible()) {
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                return false;
        }
        // Stays unconnected when no probe is given; disconnecting such an empty handle below does
        // nothing.
        QMetaObject::Connection c;
        if (probe)
            c = QObject::connect(&view, &GLStage::glPainting, probe);
        // Reads the error flag once per frame at the end of painting, so errors raised by the
        // probe's own GL calls are recorded too. The codes pile up in errors over repeated calls
        // of frames() on one scene.
        QMetaObject::Connection e = QObject::connect(&view, &GLStage::glEndPaint, [this] {
            const GLenum error = glGetError();
            if (error != GL_NO_ERROR)
                errors << int(error);
        });
        // Drawn directly rather than through update requests, so the probe runs once for each of
        // the count frames. Paints during the wait for exposure come before the connections and
        // don't reach it.
        for (int i = 0; i < count; ++i)
            view.renderNow();
        // Probes capture the test's locals by reference, so they must not outlive this call. A
        // left-over probe would also run in the next stage: in fxaaFilter it would overwrite the
        // plain image with the filtered one.
        QObject::disconnect(c);
        QObject::disconnect(e);
        return view.isInitialized();
    }
    // Reads from the current GL context, so it belongs inside a frame, in a probe, and not after
    // frames() has returned.
    QColor centre() const { return GLContext::pixel(view.width() / 2, view.height() / 2); }
    QColor corner() const { return GLContext::pixel(2, 2); }

    GLStage view;
    GLPrimitiveCube *cube = nullptr;
    // The GL error codes of the frames drawn by frames(); an empty list is what the tests ask for.
    QList<int> errors;
};

// The largest difference over the three channels, not their sum, and alpha is ignored: (200, 0, 0)
// against (197, 5, 0) gives 5. A tolerance given to it is therefore a limit for each channel.
int difference(const QColor &a, const QColor &b)
{
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

QVector<float> lightVector(GLenum light, GLenum what)
{
    // The -1 fill can't be mistaken for a light colour of these scenes, so a query that writes
    // nothing shows up in the comparison. A parameter with a single value would fill only the
    // first element.
    GLfloat v[4] = {-1, -1, -1, -1};
    glGetLightfv(light, what, v);
    return {v[0], v[1], v[2], v[3]};
}

GLint boundFilter(GLuint texture)
{
    auto *f = QOpenGLContext::currentContext()->functions();
    GLint filter = 0;
    // The texture stays bound to the active unit afterwards. Probes that still need the renderer's
    // own binding must read it before calling this.
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    return filter;
}

// An object that records the state it is drawn with.
class Probe : public GLObjectBase
{
public:
    // Transparent probes are drawn in pass 1 (the pass follows the
    // material).
    explicit Probe(const QString &n, bool transparent = false)
    {
        name = n;
        Material m;
        m.transparency = transparent ? 0.5f : 0.f;
        setMaterial(m);
    }
    // Each draw overwrites the recorded state, so the fields describe the latest one, while the
    // counter runs over all frames. Nothing is drawn; only the state that the traversal set up for
    // this object is read.
    void draw(QOpenGLShaderProgram *, bool) override
    {
        ++drawn;
        // GL returns two values here, for front and back faces, so the array needs both places
        // although only the first is kept.
        GLint modes[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, modes);
        polygon_mode = modes[0];
        glGetFloatv(GL_LINE_WIDTH, &drawn_line_width);
        glGetFloatv(GL_POINT_SIZE, &drawn_point_size);
        auto *f = QOpenGLContext::currentContext()->functions();
        // The texture matrix is kept per texture unit and the query reads that of the active one,
        // so unit 3 has to be selected first. Unit 0 is selected again at the end, so that later
        // drawing doesn't start from unit 3.
        f->glActiveTexture(GL_TEXTURE3);
        GLfloat m[16];
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        // GL delivers the matrix column by column, while this QMatrix4x4 constructor takes the
        // values row by row; without the transposition a translation would end up in the bottom
        // row.
        texture_matrix = QMatrix4x4(m).transposed();
        f->glActiveTexture(GL_TEXTURE0);
    }
    int drawn = 0;
    GLint polygon_mode = 0;
    float drawn_line_width = 0.f;
    float drawn_point_size = 0.f;
    QMatrix4x4 texture_matrix;
};

// Renders the shadow map of one light inside a frame, as the deferred
// renderer does, and nothing else.
class ShadowProbe : public GLRendererBase
{
public:
    // The light is only borrowed: it has to stay alive for as long as frames are drawn with this
    // renderer.
    ShadowProbe(GLStage *view, Light *light)
        : GLRendererBase(view)
        , m_light(light)
    {}
    // The window size is ignored, because the only target drawn to is the light's map with its own
    // fixed size.
    void init(int, int) override { initializeOpenGLFunctions(); }
    void renderScene() override
    {
        // At 64 by 64, texel (32, 32) lies just beside the middle of the map, where the light's
        // axis arrives. The map must be bound before the clear and the shadow pass, so that both
        // go into it and not into the window.
        m_light->shadow_map.resize(64, 64);
        m_light->shadow_map.bind();
        glClearFramebuffer(Qt::black, true);
        renderShadow(m_light, nullptr, QMatrix4x4());
        depth_centre = 0.f;
        // Has to come before release(): the read takes its depth from the framebuffer bound at
        // that moment.
        glReadPixels(32, 32, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_centre);
        m_light->shadow_map.release();
        glResetMatrices();
    }
    // Is -1 until a frame has run, a value that no read from the depth buffer gives.
    float depth_centre = -1.f;

private:
    Light *m_light;
};

// Every channel of one colour target of a framebuffer read as floats.
QVector<float> targetFloats(const GLFramebuffer &fbo, int target)
{
    QOpenGLExtraFunctions *f = QOpenGLContext::currentContext()->extraFunctions();
    GLint previous = 0;
    // Remembers what the renderer had bound, since this runs in the middle of a frame and the rest
    // of the painting must go on into the same framebuffer.
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo.framebuffer());
    // The read buffer is part of the framebuffer object's own state. The object keeps this choice
    // after the old binding is back, so whoever reads from it later has to select a target again.
    f->glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(target));
    // Four floats per pixel: a 160 by 120 target gives 76800 values. A pixel takes 16 bytes, so
    // GL's row alignment adds no padding and the vector is filled exactly.
    QVector<float> values(fbo.width() * fbo.height() * 4);
    f->glReadPixels(0, 0, fbo.width(), fbo.height(), GL_RGBA, GL_FLOAT, values.data());
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return values;
}

// Turns down both NaN and infinity. An empty vector counts as finite, so a target without pixels
// passes.
bool allFinite(const QVector<float> &values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

GLint internalFormat(GLuint texture)
{
    GLint format = 0;
    // The texture stays bound to the active unit, as with boundFilter(). The format is asked of
    // level 0, the one that holds the full-size image.
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    return format;
}

// The texture on unit 0 after the frame: the image the output drew.
GLint outputFilter()
{
    GLint texture = 0;
    auto *f = QOpenGLContext::currentContext()->functions();
    // The binding query answers for the active unit, so unit 0 must be selected first.
    // boundFilter() then binds the same texture again, which leaves the unit as the output left
    // it.
    f->glActiveTexture(GL_TEXTURE0);
    f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    return boundFilter(GLuint(texture));
}

// Counts the pixels that are darker in b than in a by more than the given amount, measured on the
// sum of the channels. From (200, 200, 200) to (185, 185, 185) the sum falls by 45, which counts
// for a limit of 30. With the images swapped it counts pixels that got brighter. Image b must be
// at least as large as a.
int darker(const QImage &a, const QImage &b, int by)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += (p.red() + p.green() + p.blue()) - (q.red() + q.green() + q.blue()) > by;
        }
    return n;
}

}  // namespace

using Features = QList<QPair<int, QVariant>>;
// QTest columns need the type known to the meta-object system. The alias is required too: the
// comma inside QPair would otherwise split the macro's argument in two.
Q_DECLARE_METATYPE(Features)

class tst_GLRenderers : public QObject
{
    Q_OBJECT

private slots:
    // A skip here skips the whole test class, so a machine without a usable GL context reports one
    // reason instead of a row of failures. The trial context is gone again before the first test
    // opens a window.
    void initTestCase()
    {
        QString error;
        GLContext probe;
        if (!probe.make(&error))
            QSKIP(qPrintable(error));
    }

    void simpleLitCube_data()
    {
        // Fixed-function GL is sure to offer only eight lights at once, so nine is the smallest
        // number that forces a second batch.
        QTest::addColumn<int>("lights");
        QTest::addColumn<bool>("fxaa");
        QTest::newRow("one light") << 1 << false;
        QTest::newRow("one light, FXAA") << 1 << true;
        QTest::newRow("nine lights") << 9 << false;
        QTest::newRow("nine lights, FXAA") << 9 << true;
    }

    void simpleLitCube()
    {
        QFETCH(int, lights);
        QFETCH(bool, fxaa);
        Scene scene;
        // Only the first light shines. The others have intensity 0 and serve to raise the number
        // of batches without changing the expected picture.
        for (int i = 0; i < lights; ++i)
            scene.addLight(Qt::white, i == 0 ? 1.f : 0.f);
        scene.view.setFeature(GLStage::FXAA, fxaa);
        RendererSimple renderer(&scene.view);
        QColor centre, corner;
        QVERIFY(scene.frames(&renderer, 3, [&] {
            centre = scene.centre();
            corner = scene.corner();
        }));
        // Checked after the frames and not in the probe, because a failing check inside the lambda
        // would only leave the lambda and let the test run on.
        QCOMPARE(scene.errors, QList<int>());
        QCOMPARE(renderer.lastBatches(), lights > 8 ? 2 : 1);
        QCOMPARE(corner, QColor(128, 128, 128));
        // Lit, well above the ambient term alone (10 of 255 times 200/255).
        QVERIFY2(centre.red() > 60 && centre != corner, qPrintable(centre.name()));
        // The renderer is a local declared after the scene and is destroyed before the view, so
        // the view must let go of it first. The other tests end with the same step for the same
        // reason.
        scene.view.setRenderer(nullptr);
    }

    void multisampleSwitch_data()
    {
        QTest::addColumn<bool>("multisample");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    // Drawing straight into the window, the renderer follows the feature.
    void multisampleSwitch()
    {
        QFETCH(bool, multisample);
        Scene scene;
        // Eight lights fill one batch exactly, the largest case that needs no adding up of
        // batches; the batch count checked below confirms it.
        for (int i = 0; i < 8; ++i)
            scene.addLight(Qt::white, i == 0 ? 1.f : 0.f);
        scene.view.setFeature(GLStage::Multisample, multisample);
        RendererSimple renderer(&scene.view);
        // Starts as the opposite of the expected value, so the test also fails if the probe never
        // runs.
        bool enabled = !multisample;
        QVERIFY(scene.frames(&renderer, 1, [&] { enabled = glIsEnabled(GL_MULTISAMPLE); }));
        QCOMPARE(renderer.lastBatches(), 1);
        QCOMPARE(enabled, multisample);
        scene.view.setRenderer(nullptr);
    }

    // Extra batches add exactly their lights: eight black lights and a
    // white ninth draw the cube as the white light alone does.
    void batchesAddUp()
    {
        QColor single, batched;
        {
            // Each scene has a block of its own, so the first window and renderer are gone before
            // the second pair is made, and only the two colours are carried over.
            Scene scene;
            scene.addLight(Qt::white);
            RendererSimple renderer(&scene.view);
            QVERIFY(scene.frames(&renderer, 2, [&] { single = scene.centre(); }));
            scene.view.setRenderer(nullptr);
        }
        {
            Scene scene;
            // The eight black lights take up the first batch, which leaves the white one alone in
            // the second. If the second batch added the ambient term again, the cube would gain
            // about 8 (10/255 of 200) and break the tolerance of 2.
            for (int i = 0; i < 8; ++i)
                scene.addLight(Qt::white, 0.f, QVector3D(3, 1, 4 + i));
            scene.addLight(Qt::white);
            RendererSimple renderer(&scene.view);
            QVERIFY(scene.frames(&renderer, 2, [&] { batched = scene.centre(); }));
            QCOMPARE(scene.errors, QList<int>());
            scene.view.setRenderer(nullptr);
        }
        QVERIFY2(difference(single, batched) <= 2, qPrintable(single.name() + " " + batched.name()));
    }

    void traversal()
    {
        Scene scene;
        // The view's width applies to objects without a width of their own. The child of the glass
        // is expected to get 3 for both lines and points, while the probe called "lines" overrides
        // the line width with 5.
        scene.view.setLineWidth(3.f);
        auto *hidden = new Probe(QStringLiteral("hidden group"));
        hidden->visible = false;
        auto *hiddenChild = new Probe(QStringLiteral("child of hidden"));
        // The child is visible itself, so it is skipped only because the traversal stops at its
        // hidden parent.
        hidden->addChild(hiddenChild);
        auto *glass = new Probe(QStringLiteral("glass"), true);
        auto *opaqueInGlass = new Probe(QStringLiteral("opaque in glass"));
        // Parent and child belong to different passes. The opaque pass therefore has to go down
        // through a transparent object that it doesn't draw itself; otherwise the child would be
        // lost.
        glass->addChild(opaqueInGlass);
        auto *lines = new Probe(QStringLiteral("lines"));
        lines->render_mode = GL_LINE;
        lines->line_width = 5.f;
        auto *glass2 = new Probe(QStringLiteral("second glass"), true);
        for (GLObjectBase *o : {static_cast<GLObjectBase *>(hidden), static_cast<GLObjectBase *>(glass),
                                static_cast<GLObjectBase *>(lines), static_cast<GLObjectBase *>(glass2)})
            scene.view.addObject(o);
        scene.view.setProperty("renderMode", 0);
        RendererSimple renderer(&scene.view);
        QVERIFY(scene.frames(&renderer, 1));
        QCOMPARE(scene.errors, QList<int>());
        QCOMPARE(hidden->drawn + hiddenChild->drawn, 0);
        // Once a frame each: the glass in the transparent pass, its opaque
        // child in the opaque one.
        QVERIFY(glass->drawn > 0);
        QCOMPARE(glass->pass, 1);
        QCOMPARE(opaqueInGlass->pass, 0);
        // Compared with another probe's count instead of the number 1, because showing the window
        // may paint frames besides the one asked for.
        QCOMPARE(opaqueInGlass->drawn, glass->drawn);
        QCOMPARE(lines->drawn, glass->drawn);
        QCOMPARE(opaqueInGlass->polygon_mode, GLint(GL_FILL));
        QCOMPARE(opaqueInGlass->drawn_line_width, 3.f);
        QCOMPARE(opaqueInGlass->drawn_point_size, 3.f);
        QCOMPARE(lines->polygon_mode, GLint(GL_LINE));
        QCOMPARE(lines->drawn_line_width, 5.f);
        // Every transparent object sees the same mirrored texture matrix.
        QMatrix4x4 mirrored;
        // Scales all three axes by -1. Two glass objects are needed to see the matrix being reset
        // between them: if the mirroring were applied on top of itself, the second object would
        // get (-1)(-1) = 1, the identity.
        mirrored.scale(-1.f);
        QCOMPARE(glass->texture_matrix, mirrored);
        QCOMPARE(glass2->texture_matrix, mirrored);
        scene.view.setRenderer(nullptr);
    }

    void coneLight()
    {
        Scene scene;
        Light *cone = scene.addLight(Qt::white);
        cone->light_type = Light::Cone;
        cone->angle_start = 30;
        cone->angle_end = 60;
        RendererSimple renderer(&scene.view);
        GLfloat cutoff = 0, exponent = 0;
        QVERIFY(scene.frames(&renderer, 1, [&] {
            glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutoff);
            glGetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, &exponent);
        }));
        // GL measures the cutoff from the axis to the edge of the cone, so 30 describes a cone 60
        // degrees across, the same as angle_end. The exponent is compared with a tolerance because
        // it is a computed float; GL accepts values from 0 to 128 for it.
        QCOMPARE(cutoff, 30.f);
        QVERIFY2(qAbs(exponent - 64.001f) < 0.01f, qPrintable(QString::number(exponent)));
        scene.view.setRenderer(nullptr);
    }

    void secondBatchLights()
    {
        Scene scene;
        // Ten lights split into 0 to 7 and 8 to 9. The red channel carries the index, so a light
        // can be recognised by its colour: at half intensity light 8 gives 80/255 * 0.5 = 0.157
        // and light 9 gives 0.176, far further apart than the tolerance of 0.001.
        for (int i = 0; i < 10; ++i)
            scene.addLight(QColor(10 * i, 100, 200), 0.5f, QVector3D(3, 1, 4 + i));
        RendererSimple renderer(&scene.view);
        QVector<float> light0, light1, ambient;
        QList<bool> enabled;
        GLint presentFilter = 0;
        // The probe runs after the last batch, so it sees the fixed-function state that batch left
        // behind. A single frame matters here, since the list of enabled lights grows by eight
        // entries with each run.
        QVERIFY(scene.frames(&renderer, 1, [&] {
            light0 = lightVector(GL_LIGHT0, GL_DIFFUSE);
            light1 = lightVector(GL_LIGHT1, GL_DIFFUSE);
            for (int k = 0; k < 8; ++k)
                enabled << bool(glIsEnabled(GL_LIGHT0 + GLenum(k)));
            GLfloat a[4] = {-1, -1, -1, -1};
            glGetFloatv(GL_LIGHT_MODEL_AMBIENT, a);
            ambient = {a[0], a[1], a[2], a[3]};
            presentFilter = boundFilter(renderer.batchBuffer().colorTexture(0));
        }));
        QCOMPARE(scene.errors, QList<int>());
        auto expect = [](int i) {
            return QVector<float>{float(10 * i) / 255.f * 0.5f, 100.f / 255.f * 0.5f, 200.f / 255.f * 0.5f,
                                  1.f};
        };
        for (int c = 0; c < 3; ++c) {
            QVERIFY(qAbs(light0.at(c) - expect(8).at(c)) < 1e-3f);
            QVERIFY(qAbs(light1.at(c) - expect(9).at(c)) < 1e-3f);
        }
        // The first batch had all eight lights on, so the second must switch off the six it
        // doesn't fill. Lights 2 to 7 would otherwise be added to the picture twice.
        QCOMPARE(enabled, (QList<bool>{true, true, false, false, false, false, false, false}));
        // The later batch runs with a black global ambient, because the first one has already put
        // the ambient term into the sum.
        QCOMPARE(ambient, (QVector<float>{0, 0, 0, 1}));
        QCOMPARE(presentFilter, GLint(GL_NEAREST));
        scene.view.setRenderer(nullptr);
    }

    void fxaaFilter()
    {
        Scene scene;
        scene.addLight(Qt::white);
        RendererSimple renderer(&scene.view);
        QImage plain, filtered;
        const int w = scene.view.width(), h = scene.view.height();
        QVERIFY(scene.frames(&renderer, 2, [&] { plain = GLContext::pixels(0, 0, w, h); }));
        // Before the feature is on, either no filter program has been built or the frame took a
        // single batch; both are accepted.
        QVERIFY(!renderer.fxaaProgram() || renderer.lastBatches() == 1);
        scene.view.setFeature(GLStage::FXAA, true);
        GLint filter = 0;
        QVERIFY(scene.frames(&renderer, 2, [&] {
            filtered = GLContext::pixels(0, 0, w, h);
            filter = boundFilter(renderer.batchBuffer().colorTexture(0));
        }));
        QCOMPARE(scene.errors, QList<int>());
        QVERIFY(renderer.fxaaProgram());
        QVERIFY(renderer.fxaaProgram()->isLinked());
        // The filter samples between pixel centres and so relies on linear interpolation, whereas
        // the plain copy of the batch buffer uses nearest.
        QCOMPARE(filter, GLint(GL_LINEAR));
        // The filter softens the cube's outline and leaves flat areas alone.
        int changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                changed += difference(plain.pixelColor(x, y), filtered.pixelColor(x, y)) > 4;
        // The lower limit shows that the filter ran, the upper one that it kept to the edges: at
        // 160 by 120 fewer than 1920 of the 19200 pixels may change.
        QVERIFY2(changed > 10 && changed < w * h / 10, qPrintable(QString::number(changed)));
        for (const QPoint &p : {QPoint(2, 2), QPoint(w / 2, h / 2 - 15), QPoint(w / 2 - 15, h / 2 + 10)})
            QVERIFY(difference(filtered.pixelColor(p), plain.pixelColor(p)) <= 1);
        // A second build request keeps the program.
        QOpenGLShaderProgram *program = renderer.fxaaProgram();
        scene.view.reloadShaders();
        QCOMPARE(renderer.fxaaProgram(), program);
        scene.view.setRenderer(nullptr);
    }

    void shadowMap_data()
    {
        // The middle row fixes that cast_shadow has no influence on what goes into the map;
        // visibility is what takes an object out.
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("castShadow");
        QTest::addColumn<bool>("occluded");
        QTest::newRow("visible") << true << true << true;
        QTest::newRow("cast_shadow off still casts") << true << false << true;
        QTest::newRow("invisible casts none") << false << true << false;
    }

    void shadowMap()
    {
        QFETCH(bool, visible);
        QFETCH(bool, castShadow);
        QFETCH(bool, occluded);
        Scene scene;
        scene.cube->visible = visible;
        scene.cube->cast_shadow = castShadow;
        // The light stands on the z axis and looks straight down, so the cube's top at z = 0.5
        // lies 3.5 units away and covers the middle of the map.
        Light *light = scene.addLight(Qt::white, 1.f, QVector3D(0, 0, 4));
        light->light_type = Light::Cone;
        light->direction = QVector3D(0, 0, -1);
        light->angle_start = 30;
        light->angle_end = 60;
        // Its marker line runs along the axis: hidden, it stays out of the
        // map, which then shows the cube alone.
        light->visible = false;
        ShadowProbe probe(&scene.view, light);
        QVERIFY(scene.frames(&probe, 1));
        QCOMPARE(scene.errors, QList<int>());
        // The map is cleared to the far depth of 1, so a smaller value means that something was
        // drawn there, and an exact 1 that nothing was.
        if (occluded)
            QVERIFY2(probe.depth_centre < 1.f, qPrintable(QString::number(probe.depth_centre)));
        else
            QCOMPARE(probe.depth_centre, 1.f);
        // A point on the light's axis lands in the map's centre.
        for (float t : {1.f, 3.f, 10.f}) {
            // The matrix leads from world space to texture coordinates from 0 to 1, so after the
            // division by w the axis lands at 0.5 in x and y. Here t is the distance from the
            // light: t = 10 is the point z = -6, and its depth must still lie between the near and
            // far planes.
            const QVector4D p = light->shadow_matrix * QVector4D(0, 0, 4 - t, 1);
            QVERIFY(qAbs(p.x() / p.w() - 0.5f) < 1e-4f);
            QVERIFY(qAbs(p.y() / p.w() - 0.5f) < 1e-4f);
            QVERIFY(p.z() / p.w() > 0.f && p.z() / p.w() < 1.f);
        }
        scene.view.setRenderer(nullptr);
    }

    // ---- Deferred renderer ------------------------------------------------------

    void deferredResources()
    {
        Scene scene;
        scene.addLight(Qt::white);
        RendererDeferredShading renderer(&scene.view);
        QList<GLint> gFormats, postFormats;
        // One frame only, since the probe appends to both lists and a second run would double
        // their length.
        QVERIFY(scene.frames(&renderer, 1, [&] {
            for (int i = 0; i < 5; ++i)
                gFormats << internalFormat(renderer.gBuffer().colorTexture(i));
            for (int i = 0; i < 3; ++i)
                postFormats << internalFormat(renderer.postBuffer().colorTexture(i));
        }));
        QCOMPARE(scene.errors, QList<int>());
        QCOMPARE(gFormats, (QList<GLint>{GL_RGBA16F, GL_RGBA16F, GL_RGBA16F, GL_RGBA16F, GL_RGBA16F}));
        QCOMPARE(postFormats, (QList<GLint>{GL_RGBA16F, GL_RGBA16F, GL_RGBA16F}));
        // The window is 160 pixels wide, which at one texel per 16 pixels makes 10.
        // hdrInATinyWindow covers the case where this division gives 0.
        QCOMPARE(renderer.exposureBuffer().width(), 10);
        // The order is part of the comparison, so a program that is added or moved has to be
        // changed here as well.
        QCOMPARE(renderer.programNames(),
                 (QStringList{"FXAA", "dsl_pass_0", "dsl_pass_1", "hdr", "downscale", "bloom_pass_0",
                              "bloom_pass_1", "fbo_add", "motion_blur", "shadow", "ssr", "ssr_blur",
                              "ssr_merge", "ssao_blur", "ssao_merge", "dof"}));
        for (const QString &name : renderer.programNames()) {
            QVERIFY2(renderer.program(name), qPrintable(name));
            QVERIFY2(renderer.program(name)->isLinked(), qPrintable(name));
        }
        // Reloading rebuilds the same programs.
        QOpenGLShaderProgram *first = renderer.program(QStringLiteral("dsl_pass_1"));
        scene.view.reloadShaders();
        // Pointers fetched earlier must stay usable after a reload, so the program is expected to
        // be the same object and to be linked again.
        QCOMPARE(renderer.program(QStringLiteral("dsl_pass_1")), first);
        QVERIFY(first->isLinked());
        scene.view.setRenderer(nullptr);
    }

    void deferredBatches_data()
    {
        QTest::addColumn<int>("lights");
        QTest::addColumn<int>("batches");
        // The count is the number of lights divided by eight and rounded up, but at least one:
        // without lights a batch still has to bring in self-illumination and the ambient term.
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("eight") << 8 << 1;
        QTest::newRow("nine") << 9 << 2;
        QTest::newRow("seventeen") << 17 << 3;
    }

    // Self-illumination and the ambient term are counted once, however many
    // batches run; the background shows back_color; nothing is NaN.
    void deferredBatches()
    {
        QFETCH(int, lights);
        QFETCH(int, batches);
        Scene scene;
        Material glowing = coloured(QColor(200, 200, 200));
        glowing.color_self_illumination = QColor(120, 0, 0);
        scene.cube->setMaterial(glowing);
        // With all intensities at 0 only emission and ambient remain: red is 120 + 10 * 200 / 255,
        // about 128, and green and blue are about 8. An ambient term counted in a second batch
        // would give 136 and 16, both outside the limits below.
        for (int i = 0; i < lights; ++i)
            scene.addLight(Qt::white, 0.f, QVector3D(3, 1, 4 + i));
        RendererDeferredShading renderer(&scene.view);
        QColor centre, corner;
        bool finite = true;
        QVERIFY(scene.frames(&renderer, 2, [&] {
            // The exact centre shows the cube's corner, where three faces meet. Fifteen pixels
            // away the sample lies inside one face.
            centre = GLContext::pixel(scene.view.width() / 2, scene.view.height() / 2 - 15);
            corner = scene.corner();
            for (int t = 0; t < 2; ++t)
                finite = finite && allFinite(targetFloats(renderer.postBuffer(), t));
            for (int t = 0; t < 5; ++t)
                finite = finite && allFinite(targetFloats(renderer.gBuffer(), t));
        }));
        QCOMPARE(scene.errors, QList<int>());
        QCOMPARE(renderer.lastBatches(), batches);
        QVERIFY(finite);
        QCOMPARE(corner, QColor(128, 128, 128));
        // Emission 120 plus the ambient 10/255 of the diffuse 200.
        QVERIFY2(qAbs(centre.red() - 128) <= 3 && centre.green() <= 10 && centre.blue() <= 10,
                 qPrintable(centre.name()));
        scene.view.setRenderer(nullptr);
    }

    // A face lit head-on: both lighting models give diffuse plus ambient.
    void deferredMatchesForward()
    {
        QColor forward, deferred;
        for (int pass = 0; pass < 2; ++pass) {
            Scene scene;
            // From 200 units up the light reaches the top face almost parallel to its normal, so
            // the diffuse factor is practically 1 in both lighting models and differences in
            // interpolation or attenuation by angle drop out.
            scene.addLight(Qt::white, 1.f, QVector3D(0, 0, 200));
            RendererSimple simple(&scene.view);
            RendererDeferredShading deferredRenderer(&scene.view);
            GLRendererBase *renderer = pass == 0 ? static_cast<GLRendererBase *>(&simple) : &deferredRenderer;
            QColor &out = pass == 0 ? forward : deferred;
            QVERIFY(scene.frames(renderer, 2, [&] {
                out = GLContext::pixel(scene.view.width() / 2, scene.view.height() / 2 + 15);
            }));
            QCOMPARE(scene.errors, QList<int>());
            scene.view.setRenderer(nullptr);
        }
        QVERIFY2(difference(forward, deferred) <= 4, qPrintable(forward.name() + " " + deferred.name()));
        // Guards against two pictures that agree because both are dark. Full diffuse 200 plus the
        // ambient 8 should come to about 208.
        QVERIFY2(forward.red() > 180, qPrintable(forward.name()));
    }

    void deferredShadows()
    {
        Scene scene(200, 150);
        auto *floor = new GLPrimitiveCube(8, 8, 0.1f, QVector3D(0, 0, -0.6f));
        floor->setMaterial(coloured(QColor(200, 200, 200)));
        scene.view.addObject(floor);
        // Moved off the cube's axis, so the shadow leans towards negative x and positive y and
        // comes out from under the cube. The floor's top at z = -0.55 leaves a gap of 0.05 below
        // it.
        Light *cone = scene.addLight(Qt::white, 1.f, QVector3D(0.5f, -0.5f, 4));
        cone->light_type = Light::Cone;
        cone->direction = QVector3D(0, 0, -1);
        cone->angle_start = 60;
        cone->angle_end = 120;
        Light *omni = scene.addLight(QColor(30, 30, 30), 1.f, QVector3D(-3, 3, 3));
        RendererDeferredShading renderer(&scene.view);
        const int w = scene.view.width(), h = scene.view.height();
        QImage lit, shadowed;
        QVERIFY(scene.frames(&renderer, 2, [&] { lit = GLContext::pixels(0, 0, w, h); }));
        // As long as shadows are off the matrix keeps its initial identity, which is how the test
        // tells a light whose map was rendered from one whose map was not.
        QCOMPARE(cone->shadow_matrix, QMatrix4x4());
        scene.view.setFeature(GLStage::Shadows, true);
        bool finite = true;
        QVERIFY(scene.frames(&renderer, 2, [&] {
            shadowed = GLContext::pixels(0, 0, w, h);
            // The result alternates between the first two post targets from batch to batch, so the
            // parity of the count selects the one to read. Two lights make one batch, hence target
            // 1 here.
            finite = allFinite(targetFloats(renderer.postBuffer(), renderer.lastBatches() % 2));
        }));
        QCOMPARE(scene.errors, QList<int>());
        QVERIFY(finite);
        QVERIFY(cone->shadow_matrix != QMatrix4x4());
        QCOMPARE(cone->shadow_map.width(), 512);
        // The omni light's map is never rendered.
        QCOMPARE(omni->shadow_matrix, QMatrix4x4());
        // The floor behind the cube darkens; nothing gets brighter.
        QVERIFY2(darker(lit, shadowed, 30) > 100, qPrintable(QString::number(darker(lit, shadowed, 30))));
        // The images are swapped to look for brighter pixels. The limit of 6 on the sum allows a
        // rounding difference of 2 in each channel.
        QCOMPARE(darker(shadowed, lit, 6), 0);
        scene.view.setRenderer(nullptr);
    }

    // A directional light of the default 180 degrees, shadows on and off.
    void directionalShadowsStayFinite()
    {
        Scene scene;
        Light *sun = scene.addLight(Qt::white, 1.f, QVector3D(1, -1, 5));
        // Half of 180 degrees is 90, whose tangent has no finite value, so a projection computed
        // straight from this angle would spread infinities or NaN into the lit image.
        sun->light_type = Light::Directional;
        sun->direction = QVector3D(0, 0, -1);
        RendererDeferredShading renderer(&scene.view);
        bool finite = true;
        // The flag only ever goes from true to false, so one bad frame in either stage is enough
        // to fail the test.
        auto probe = [&] { finite = finite && allFinite(targetFloats(renderer.postBuffer(), 1)); };
        QVERIFY(scene.frames(&renderer, 1, probe));
        scene.view.setFeature(GLStage::Shadows, true);
        QVERIFY(scene.frames(&renderer, 2, probe));
        QCOMPARE(scene.errors, QList<int>());
        QVERIFY(finite);
        scene.view.setRenderer(nullptr);
    }

    void postEffects_data()
    {
        QTest::addColumn<Features>("features");
        QTest::addColumn<bool>("reflective");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<GLint>("filter");
        // Rows with 0 passes, 0 steps or a zero divisor are the edge cases where a loop runs empty
        // or a division could produce infinity. The filter column says how the texture drawn to
        // the window is sampled; FXAA alone needs linear.
        QTest::newRow("ambient occlusion")
            << Features{{GLStage::SSAO, true}} << false << false << GLint(GL_NEAREST);
        QTest::newRow("ambient occlusion, no blur")
            << Features{{GLStage::SSAO, true}, {GLStage::SSAOPasses, 0}} << false << false
            << GLint(GL_NEAREST);
        QTest::newRow("reflections") << Features{{GLStage::ScreenSpaceReflections, true}} << true << false
                                     << GLint(GL_NEAREST);
        QTest::newRow("reflections, no blur")
            << Features{{GLStage::ScreenSpaceReflections, true}, {GLStage::ReflectionsBlur, false}} << true
            << false << GLint(GL_NEAREST);
        QTest::newRow("depth of field")
            << Features{{GLStage::DepthOfField, true}} << false << false << GLint(GL_NEAREST);
        QTest::newRow("HDR") << Features{{GLStage::HDR, true}} << false << false << GLint(GL_NEAREST);
        QTest::newRow("HDR, zero divisor")
            << Features{{GLStage::HDR, true}, {GLStage::HDRAdaptationDivisor, 0.0}} << false << false
            << GLint(GL_NEAREST);
        QTest::newRow("motion blur") << Features{{GLStage::MotionBlur, true}} << false << true
                                     << GLint(GL_NEAREST);
        QTest::newRow("motion blur, no steps")
            << Features{{GLStage::MotionBlur, true}, {GLStage::MotionBlurSteps, 0}} << false << true
            << GLint(GL_NEAREST);
        QTest::newRow("bloom") << Features{{GLStage::Bloom, true}, {GLStage::BloomThreshold, 0.2}} << false
                               << false << GLint(GL_NEAREST);
        QTest::newRow("FXAA") << Features{{GLStage::FXAA, true}} << false << false << GLint(GL_LINEAR);
    }

    // Each effect alone changes the picture and keeps every value finite.
    void postEffects()
    {
        QFETCH(Features, features);
        QFETCH(bool, reflective);
        QFETCH(bool, moving);
        QFETCH(GLint, filter);
        Scene scene;
        auto *floor = new GLPrimitiveCube(8, 8, 0.1f, QVector3D(0, 0, -0.6f));
        Material floorMaterial = coloured(QColor(90, 120, 200));
        // Reflections need a surface that reflects, so only those rows make the floor reflective;
        // in the others it stays at 0.
        floorMaterial.reflectivity = reflective ? 0.9f : 0.f;
        floor->setMaterial(floorMaterial);
        scene.view.addObject(floor);
        scene.addLight(Qt::white);
        RendererDeferredShading renderer(&scene.view);
        const int w = scene.view.width(), h = scene.view.height();
        QImage plain, changed;
        GLint plainFilter = 0, usedFilter = 0;
        // Taken before any effect is set, as the picture that the later frames are compared with.
        QVERIFY(scene.frames(&renderer, 2, [&] {
            plain = GLContext::pixels(0, 0, w, h);
            plainFilter = outputFilter();
        }));
        for (const auto &f : features)
            scene.view.setFeature(f.first, f.second);
        bool finite = true;
        for (int i = 0; i < 3; ++i) {
            // The camera turns before each frame, because motion blur has nothing to work on while
            // successive views are equal. This is also why the frames are asked for one at a time.
            if (moving)
                scene.view.camera()->orbitZ(4.f);
            QVERIFY(scene.frames(&renderer, 1, [&] {
                changed = GLContext::pixels(0, 0, w, h);
                // Read before targetFloats() and directly after the renderer, while unit 0 still
                // holds the texture the output was drawn from.
                usedFilter = outputFilter();
                for (int t = 0; t < 3; ++t)
                    finite = finite && allFinite(targetFloats(renderer.postBuffer(), t));
            }));
        }
        QCOMPARE(scene.errors, QList<int>());
        QVERIFY(finite);
        QCOMPARE(plainFilter, GLint(GL_NEAREST));
        QCOMPARE(usedFilter, filter);
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += difference(plain.pixelColor(x, y), changed.pixelColor(x, y)) > 2;
        QVERIFY2(differing > 20, qPrintable(QString::number(differing)));
        scene.view.setRenderer(nullptr);
    }

    void bloomRadii_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<QVector<int>>("passes");
        // The radii double from 1 and the last is cut so that they add up to the radius minus one:
        // 8 gives 1 + 2 + 4 = 7, and 5 gives 1 + 2 + 1 = 4. From 2 downwards, negative values
        // included, a single pass of radius 1 remains.
        QTest::newRow("8") << 8 << QVector<int>{1, 2, 4};
        QTest::newRow("5") << 5 << QVector<int>{1, 2, 1};
        QTest::newRow("16") << 16 << QVector<int>{1, 2, 4, 8};
        QTest::newRow("2") << 2 << QVector<int>{1};
        QTest::newRow("1") << 1 << QVector<int>{1};
        QTest::newRow("0") << 0 << QVector<int>{1};
        QTest::newRow("negative") << -4 << QVector<int>{1};
    }

    void bloomRadii()
    {
        QFETCH(int, radius);
        QFETCH(QVector<int>, passes);
        Scene scene(64, 48);
        scene.view.setFeature(GLStage::Bloom, true);
        scene.view.setFeature(GLStage::BloomRadius, radius);
        RendererDeferredShading renderer(&scene.view);
        QVERIFY(scene.frames(&renderer, 1));
        QCOMPARE(scene.errors, QList<int>());
        QCOMPARE(renderer.lastBloomRadii(), passes);
        scene.view.setRenderer(nullptr);
    }

    // Under 16 pixels nothing is metered: the exposure falls, within its
    // limit per frame and never below its floor, and the image stays finite.
    void hdrInATinyWindow()
    {
        Scene scene(12, 12);
        scene.addLight(Qt::white);
        scene.view.setFeature(GLStage::HDR, true);
        RendererDeferredShading renderer(&scene.view);
        bool finite = true;
        // Taken before the window is shown, so the very first painted frame is already compared
        // with the starting value.
        float previous = renderer.exposure();
        bool stepsBounded = true;
        connect(&scene.view, &GLStage::glEndPaint, this, [&] {
            // Each frame must lower the exposure, by at most a fifth: from 1.0 the next value has
            // to lie between 0.8 and just under 1.0. The small term absorbs float rounding.
            stepsBounded = stepsBounded && renderer.exposure() < previous
                           && renderer.exposure() >= previous * 0.8f - 1e-6f;
            previous = renderer.exposure();
        });
        QVERIFY(scene.frames(&renderer, 60, [&] {
            finite = finite && allFinite(targetFloats(renderer.postBuffer(), 0))
                     && allFinite(targetFloats(renderer.postBuffer(), 1));
        }));
        QCOMPARE(scene.errors, QList<int>());
        // Twelve pixels divided by 16 give 0, so there is no metering buffer to read back and the
        // exposure must cope without a measured brightness.
        QCOMPARE(renderer.exposureBuffer().width(), 0);
        QVERIFY(finite);
        QVERIFY(stepsBounded);
        QVERIFY(renderer.exposure() >= 1e-4f);
        QVERIFY(renderer.exposureText().startsWith(QStringLiteral("exposure: ")));
        QVERIFY(renderer.exposureStepText().startsWith(QStringLiteral("d_exposure: -")));
        QVERIFY(renderer.statusPanel());
        scene.view.setRenderer(nullptr);
    }

    // One scene through both renderers, written to build/tests/glstage-shots
    // to be looked at: a selected cube with its halo on a floor under a
    // cone light.
    void screenshots_data()
    {
        QTest::addColumn<bool>("deferred");
        QTest::addColumn<Features>("features");
        // The row names become the names of the image files, so they have to stay unique and valid
        // as file names.
        QTest::newRow("forward") << false << Features{};
        QTest::newRow("forward-fxaa") << false << Features{{GLStage::FXAA, true}};
        QTest::newRow("deferred-shadows") << true << Features{{GLStage::Shadows, true}};
        QTest::newRow("deferred-post")
            << true << Features{{GLStage::Shadows, true},       {GLStage::Bloom, true},
                                {GLStage::BloomThreshold, 0.5}, {GLStage::HDR, true},
                                {GLStage::DepthOfField, true},  {GLStage::FXAA, true}};
    }

    void screenshots()
    {
        QFETCH(bool, deferred);
        QFETCH(Features, features);
        Scene scene(480, 360);
        scene.view.setMouseSelectionEnabled(true);
        auto *floor = new GLPrimitiveCube(8, 8, 0.1f, QVector3D(0, 0, -0.6f));
        floor->setMaterial(coloured(QColor(180, 180, 200)));
        floor->name = QStringLiteral("floor");
        scene.view.addObject(floor);
        scene.cube->setMaterial(coloured(QColor(220, 60, 40)));
        Light *cone = scene.addLight(Qt::white, 1.f, QVector3D(0.6f, -0.6f, 4));
        cone->light_type = Light::Cone;
        cone->direction = QVector3D(0, 0, -1);
        cone->angle_start = 60;
        cone->angle_end = 120;
        scene.addLight(QColor(60, 60, 90), 1.f, QVector3D(-4, 4, 3));
        for (const auto &f : features)
            scene.view.setFeature(f.first, f.second);
        RendererSimple simple(&scene.view);
        RendererDeferredShading deferredRenderer(&scene.view);
        GLRendererBase *renderer = deferred ? static_cast<GLRendererBase *>(&deferredRenderer) : &simple;
        QImage shot;
        // Grabbed at the end of painting instead of in a probe, so that the picture includes what
        // is drawn after the renderer. The connection stays in place, and shot is replaced with
        // every further frame.
        connect(&scene.view, &GLStage::glEndPaint, this,
                [&] { shot = GLContext::pixels(0, 0, scene.view.width(), scene.view.height()); });
        scene.cube->select();
        QVERIFY(scene.frames(renderer, 4));
        QCOMPARE(scene.errors, QList<int>());
        // Falls back to the current directory when the variable is not set. mkpath() also succeeds
        // if the directory is already there, and older pictures of the same name are overwritten.
        const QString shots = qEnvironmentVariable("TQL_BINARY_DIR", QDir::currentPath())
                              + QStringLiteral("/tests/glstage-shots");
        QVERIFY(QDir().mkpath(shots));
        QVERIFY(shot.save(shots + QStringLiteral("/%1.png").arg(QTest::currentDataTag())));
        // The halo is in the picture: it goes with the selection.
        const QImage selected = shot;
        scene.view.deselect();
        QVERIFY(scene.frames(renderer, 2));
        int halo = 0;
        // Only strong changes count, more than 30 in some channel, so slight shifts between the
        // two stages are ignored. The 300 pixels asked for are a small part of the 172800 in the
        // picture.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                halo += difference(selected.pixelColor(x, y), shot.pixelColor(x, y)) > 30;
        QVERIFY2(halo > 300, qPrintable(QString::number(halo)));
        scene.view.setRenderer(nullptr);
    }

    // A still scene: every frame's step is the one the texts show, within
    // its limits (+0.05 E, -0.2 E), and the exposure moves one way only.
    void hdrAdapts()
    {
        Scene scene;
        scene.addLight(Qt::white);
        scene.view.setFeature(GLStage::HDR, true);
        RendererDeferredShading renderer(&scene.view);
        // Starts with the value before the first frame, so the list is one longer than steps:
        // entry i is the exposure before step i and entry i + 1 the one after it.
        QList<float> exposures{renderer.exposure()};
        QList<double> steps;
        connect(&scene.view, &GLStage::glEndPaint, this, [&] {
            exposures << renderer.exposure();
            // Takes the step from the text shown to the user, which ties that text to the real
            // change. The number starts right after the label.
            steps << renderer.exposureStepText().mid(QStringLiteral("d_exposure: ").size()).toDouble();
        });
        QVERIFY(scene.frames(&renderer, 12));
        QCOMPARE(scene.errors, QList<int>());
        // At least twelve and not exactly twelve, because this connection is made before the
        // window is shown and also hears paints caused by the exposure.
        QVERIFY(steps.size() >= 12);
        for (int i = 0; i < steps.size(); ++i) {
            const double e = exposures.at(i), d = steps.at(i);
            QVERIFY2(qAbs(exposures.at(i + 1) - (e + d)) < 1e-4, qPrintable(QString::number(i)));
            // For an exposure of 1.0 the step has to lie between -0.2 and +0.05. The limits scale
            // with the exposure before the step.
            QVERIFY(d <= 0.05 * e + 1e-6 && d >= -0.2 * e - 1e-6);
            // The product with the first step is negative only if the direction turns round; a
            // step of zero is accepted.
            QVERIFY(steps.at(i) * steps.first() >= 0);
        }
        QCOMPARE(renderer.exposureText(), QStringLiteral("exposure: %1").arg(double(renderer.exposure())));
        scene.view.setRenderer(nullptr);
    }

    void autoFocusDrifts()
    {
        Scene scene;
        scene.view.setFeature(GLStage::DepthOfField, true);
        RendererDeferredShading renderer(&scene.view);
        QList<float> focus;
        // The renderer writes the focus it arrives at back into the view's feature, so it can be
        // followed from outside, frame by frame.
        connect(&scene.view, &GLStage::glEndPaint, this,
                [&] { focus << scene.view.feature(GLStage::DOFFocus).toFloat(); });
        QVERIFY(scene.frames(&renderer, 3));
        QCOMPARE(scene.errors, QList<int>());
        // The centre is the cube's nearest corner, 2.6 units away.
        const float distance = QVector3D(1.5f, 1.5f, 1.5f).length();
        // The focus starts at 1 and moves a tenth of the remaining way per frame: 0.9 * 1 + 0.1 *
        // 2.598 = 1.16, then 1.30. As each painted frame is recorded, the loop holds even if
        // exposure adds some.
        float expected = 1.f;
        for (float f : qAsConst(focus)) {
            expected = 0.9f * expected + 0.1f * distance;
            QVERIFY2(qAbs(f - expected) < 0.02f, qPrintable(QString::number(f)));
        }
        scene.view.setRenderer(nullptr);
    }
};

// Supplies main() with the application object that the windows need. The moc output is included
// after it because the test class, with its Q_OBJECT, is declared in a source file and not in a
// header.
QTEST_MAIN(tst_GLRenderers)
#include "tst_glrenderers.moc"
