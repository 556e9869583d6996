// The renderers on a real X display (Xvfb, Mesa llvmpipe): the forward
// renderer's light batches, batch buffer and FXAA filter, the shadow map of
// one light, and glGetError after every frame. Pixels are read back from
// the window and from the renderers' targets and compared with each other
// or with the values the scene implies, within stated tolerances.

#include <glstage/glprimitives.h>
#include <glstage/glstage.h>
#include <glstage/glutils.h>
#include <glstage/renderersimple.h>

#include <common/glcontext.h>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QTest>

#include <GL/gl.h>

#include <cmath>
#include <functional>

namespace {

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
        view.setRenderer(renderer);
        if (!view.isVisible()) {
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                return false;
        }
        QMetaObject::Connection c;
        if (probe)
            c = QObject::connect(&view, &GLStage::glPainting, probe);
        QMetaObject::Connection e = QObject::connect(&view, &GLStage::glEndPaint, [this] {
            const GLenum error = glGetError();
            if (error != GL_NO_ERROR)
                errors << int(error);
        });
        for (int i = 0; i < count; ++i)
            view.renderNow();
        QObject::disconnect(c);
        QObject::disconnect(e);
        return view.isInitialized();
    }
    QColor centre() const { return GLContext::pixel(view.width() / 2, view.height() / 2); }
    QColor corner() const { return GLContext::pixel(2, 2); }

    GLStage view;
    GLPrimitiveCube *cube = nullptr;
    QList<int> errors;
};

int difference(const QColor &a, const QColor &b)
{
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

QVector<float> lightVector(GLenum light, GLenum what)
{
    GLfloat v[4] = {-1, -1, -1, -1};
    glGetLightfv(light, what, v);
    return {v[0], v[1], v[2], v[3]};
}

GLint boundFilter(GLuint texture)
{
    auto *f = QOpenGLContext::currentContext()->functions();
    GLint filter = 0;
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    return filter;
}

// Renders the shadow map of one light inside a frame, as the deferred
// renderer does, and nothing else.
class ShadowProbe : public GLRendererBase
{
public:
    ShadowProbe(GLStage *view, Light *light)
        : GLRendererBase(view)
        , m_light(light)
    {}
    void init(int, int) override { initializeOpenGLFunctions(); }
    void renderScene() override
    {
        m_light->shadow_map.resize(64, 64);
        m_light->shadow_map.bind();
        glClearFramebuffer(Qt::black, true);
        renderShadow(m_light, nullptr, QMatrix4x4());
        depth_centre = 0.f;
        glReadPixels(32, 32, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_centre);
        m_light->shadow_map.release();
        glResetMatrices();
    }
    float depth_centre = -1.f;

private:
    Light *m_light;
};

}  // namespace

class tst_GLRenderers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        GLContext probe;
        if (!probe.make(&error))
            QSKIP(qPrintable(error));
    }

    void simpleLitCube_data()
    {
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
        for (int i = 0; i < lights; ++i)
            scene.addLight(Qt::white, i == 0 ? 1.f : 0.f);
        scene.view.setFeature(GLStage::FXAA, fxaa);
        RendererSimple renderer(&scene.view);
        QColor centre, corner;
        QVERIFY(scene.frames(&renderer, 3, [&] {
            centre = scene.centre();
            corner = scene.corner();
        }));
        QCOMPARE(scene.errors, QList<int>());
        QCOMPARE(renderer.lastBatches(), lights > 8 ? 2 : 1);
        QCOMPARE(corner, QColor(128, 128, 128));
        // Lit, well above the ambient term alone (10 of 255 times 200/255).
        QVERIFY2(centre.red() > 60 && centre != corner, qPrintable(centre.name()));
        scene.view.setRenderer(nullptr);
    }

    // Extra batches add exactly their lights: eight black lights and a
    // white ninth draw the cube as the white light alone does.
    void batchesAddUp()
    {
        QColor single, batched;
        {
            Scene scene;
            scene.addLight(Qt::white);
            RendererSimple renderer(&scene.view);
            QVERIFY(scene.frames(&renderer, 2, [&] { single = scene.centre(); }));
            scene.view.setRenderer(nullptr);
        }
        {
            Scene scene;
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

    void secondBatchLights()
    {
        Scene scene;
        for (int i = 0; i < 10; ++i)
            scene.addLight(QColor(10 * i, 100, 200), 0.5f, QVector3D(3, 1, 4 + i));
        RendererSimple renderer(&scene.view);
        QVector<float> light0, light1, ambient;
        QList<bool> enabled;
        GLint presentFilter = 0;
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
        QCOMPARE(enabled, (QList<bool>{true, true, false, false, false, false, false, false}));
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
        QCOMPARE(filter, GLint(GL_LINEAR));
        // The filter softens the cube's outline and leaves flat areas alone.
        int changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                changed += difference(plain.pixelColor(x, y), filtered.pixelColor(x, y)) > 4;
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
        if (occluded)
            QVERIFY2(probe.depth_centre < 1.f, qPrintable(QString::number(probe.depth_centre)));
        else
            QCOMPARE(probe.depth_centre, 1.f);
        // A point on the light's axis lands in the map's centre.
        for (float t : {1.f, 3.f, 10.f}) {
            const QVector4D p = light->shadow_matrix * QVector4D(0, 0, 4 - t, 1);
            QVERIFY(qAbs(p.x() / p.w() - 0.5f) < 1e-4f);
            QVERIFY(qAbs(p.y() / p.w() - 0.5f) < 1e-4f);
            QVERIFY(p.z() / p.w() > 0.f && p.z() / p.w() < 1.f);
        }
        scene.view.setRenderer(nullptr);
    }
};

QTEST_MAIN(tst_GLRenderers)
#include "tst_glrenderers.moc"
