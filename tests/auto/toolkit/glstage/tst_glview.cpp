// The OpenGL window and the scene view on a real X display (Xvfb, Mesa):
// context and initialisation, the surface format, the frame loop and its
// order, renderer hand-over, the scene and selection API around frames,
// GL errors, and a screenshot of the built-in primitives drawn by a small
// fixed-function renderer.

#include <glstage/glparticlessystem.h>
#include <glstage/glprimitives.h>
#include <glstage/glstage.h>
#include <glstage/glutils.h>

#include <common/glcontext.h>
#include <common/xscreen.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QOpenGLShaderProgram>
#include <QSignalSpy>
#include <QTest>

#include <GL/gl.h>

namespace {

// Draws nothing and issues no GL calls, so the counters show exactly when the base window calls
// its two hooks.
class CountingWindow : public OpenGLWindow
{
public:
    void initialize() override { ++initialized; }
    void render() override { ++rendered; }
    int initialized = 0;
    int rendered = 0;
};

// Draws every object of the view with fixed-function state, unlit, and
// records the calls the view makes.
class TestRenderer : public GLRendererBase
{
public:
    explicit TestRenderer(GLStage *view)
        : GLRendererBase(view)
    {}
    // The frame must reach this before renderScene(): the Qt function wrapper can be used only
    // after it has been initialised with a context current. The recorded text lets
    // framesAndRenderers() check both the size and the place of this call among the others.
    void init(int w, int h) override
    {
        initializeOpenGLFunctions();
        calls << QStringLiteral("init %1x%2").arg(w).arg(h);
    }
    void resize(int w, int h) override { calls << QStringLiteral("resize %1x%2").arg(w).arg(h); }
    void reloadShaders() override { calls << QStringLiteral("reloadShaders"); }
    void prepareScene() override { ++prepared; }
    // Sets the state the drawing depends on again in every frame, so nothing left over from the
    // previous frame or from the view's own painting decides the colours the screenshot test reads
    // back.
    void renderScene() override
    {
        ++frames;
        glEnableDepth();
        glClearFramebuffer(view()->backColor(), true);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glMatrixMode(GL_MODELVIEW);
        const QList<GLObjectBase *> all = view()->objects(true);
        for (GLObjectBase *o : all) {
            // Objects may be added before the window has a context, so their set-up waits until
            // they are first drawn, when a context is current.
            if (!o->is_init)
                o->init();
            o->update();
            // Column vectors are transformed from right to left: the object's own matrix places it
            // in the world, the camera offset follows, and the view matrix comes last. Changing
            // the order would move objects around the wrong origin.
            setGLMatrix(parameters.view_matrix * view()->camera()->offsetMatrix() * o->world_matrix);
            o->material.apply(nullptr);
            o->draw(nullptr, false);
        }
        // Client array switches belong to the context and outlive the frame. Turning them all off
        // here keeps an array enabled by the last object from being read by later drawing that
        // never set a pointer for it.
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    QStringList calls;
    int prepared = 0;
    int frames = 0;
};

// Reports its own lifetime through a flag owned by the test, so a deleted object can be told from
// one that was merely taken out of the view. The flag has to outlive the object, since the
// destructor writes to it.
class Tracked : public GLObjectBase
{
public:
    explicit Tracked(bool *alive)
        : m_alive(alive)
    {
        *alive = true;
    }
    ~Tracked() override { *m_alive = false; }

private:
    bool *m_alive;
};

Material coloured(const QColor &c)
{
    Material m;
    m.color_diffuse = c;
    return m;
}

}  // namespace

class tst_GLView : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy stores signal arguments as QVariant, so the pointer type carried by
    // selectionChanged has to be registered before a spy is set on it in removals().
    void initTestCase() { qRegisterMetaType<GLObjectBase *>(); }

    void windowInitialisesOnce()
    {
        CountingWindow window;
        window.renderNow();  // not exposed: nothing
        QCOMPARE(window.initialized, 0);
        // The missing context shows that the early call returned before any GL set-up, not just
        // before initialize().
        QVERIFY(!window.context());
        window.resize(64, 64);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exposure and the first frame arrive through the event loop, hence the polling
        // comparison.
        QTRY_COMPARE(window.initialized, 1);
        // Showing the window may already have drawn any number of frames, so the count is taken
        // relative to this point. No events are processed between the two direct calls, which
        // makes the difference exactly 2.
        const int before = window.rendered;
        window.renderNow();
        window.renderNow();
        QCOMPARE(window.initialized, 1);
        QCOMPARE(window.rendered, before + 2);
        QVERIFY(window.context());
        // As the context's QObject parent, the window deletes it along with itself.
        QCOMPARE(window.context()->parent(), &window);
    }

    // Looks at requested formats only. No window is shown, so the result does not depend on how
    // many samples or which version the driver would really grant.
    void formatStaysWithTheWindow()
    {
        const QSurfaceFormat before = QSurfaceFormat::defaultFormat();
        OpenGLWindow window;
        QCOMPARE(window.requestedFormat().depthBufferSize(), 24);
        QCOMPARE(window.requestedFormat().samples(), 8);
        QCOMPARE(window.requestedFormat().majorVersion(), 2);
        QCOMPARE(window.requestedFormat().profile(), QSurfaceFormat::NoProfile);
        QVERIFY(window.flags() & Qt::FramelessWindowHint);
        // Another window of the process keeps the process's format.
        QCOMPARE(QSurfaceFormat::defaultFormat(), before);
        QWindow other;
        other.setSurfaceType(QWindow::OpenGLSurface);
        QCOMPARE(other.requestedFormat().samples(), before.samples());
    }

    void freshView()
    {
        GLStage view;
        // The camera is itself an object of the view, so an untouched view counts 1 and not 0.
        // Tests that count objects have to allow for it.
        QCOMPARE(view.objectsCount(false), 1);
        QCOMPARE(view.objectsCount(true), 1);
        const Camera *camera = view.camera();
        QCOMPARE(view.objects().first(), static_cast<GLObjectBase *>(view.camera()));
        QCOMPARE(camera->name, QStringLiteral("Camera"));
        QCOMPARE(camera->position, QVector3D(2, 2, 2));
        QCOMPARE(camera->aim, QVector3D(0, 0, 0));
        QCOMPARE(view.backColor(), QColor(128, 128, 128));
        QCOMPARE(view.ambientColor(), QColor(10, 10, 10));
        QVERIFY(!view.fogColor().isValid());
        QCOMPARE(view.renderMode(), GL_FILL);
        QCOMPARE(view.hoverHaloColor(), QColor(195, 140, 255, 96));
        QCOMPARE(view.selectionHaloColor(), QColor(175, 255, 140, 255));
        QCOMPARE(view.fogMode(), GLStage::Exp);
        QCOMPARE(view.FOV(), 60.f);
        QVERIFY(!view.icon().isNull());
        // Goes through the meta-object by name, which ties the declared property to the same value
        // the plain getter returns.
        QCOMPARE(view.property("renderMode").toInt(), GL_FILL);
        QVERIFY(view.setProperty("renderMode", GL_LINE));
        QCOMPARE(view.renderMode(), GL_LINE);
        const QMetaObject *meta = view.metaObject();
        // Subtracting the offset leaves out the properties inherited from the base classes. Adding
        // or removing a property in GLStage means changing this number, as it does for the signal
        // count below.
        QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 26);
        int signalCount = 0;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            signalCount += meta->method(i).methodType() == QMetaMethod::Signal;
        QCOMPARE(signalCount, 19);
    }

    // The expected interval is 1000 / fps cut down to whole milliseconds: 1000 / 60 = 16.67 gives
    // 16 and 1000 / 30 = 33.3 gives 33. Zero and negative rates give 0 instead of a division by
    // zero or a negative interval.
    void frameTimer_data()
    {
        QTest::addColumn<float>("fps");
        QTest::addColumn<int>("interval");
        QTest::newRow("60") << 60.f << 16;
        QTest::newRow("30") << 30.f << 33;
        QTest::newRow("0") << 0.f << 0;
        QTest::newRow("-5") << -5.f << 0;
    }

    void frameTimer()
    {
        QFETCH(float, fps);
        QFETCH(int, interval);
        GLStage view;
        QVERIFY(!view.isRunning());
        // Starting twice checks that the later rate replaces the earlier one: had the first call
        // stuck, the interval would be 40 in every row.
        view.start(25);
        view.start(fps);
        QVERIFY(view.isRunning());
        QCOMPARE(view.frameInterval(), interval);
        view.stop();
        QVERIFY(!view.isRunning());
    }

    // One view is taken through no renderer, a first one, the same one again and then a second.
    // The counters run on from step to step, so a frame added or moved here changes the numbers
    // expected further down.
    void framesAndRenderers()
    {
        GLStage view;
        QStringList order;
        connect(&view, &GLStage::glBeforePaint, this, [&] { order << "before"; });
        connect(&view, &GLStage::glBeginPaint, this, [&] { order << "begin"; });
        connect(&view, &GLStage::glPainting, this, [&] { order << "painting"; });
        connect(&view, &GLStage::glEndPaint, this, [&] { order << "end"; });
        int errors = 0;
        // Read at the end of the frame, after the painting and with the context still current.
        // glGetError() hands back one recorded error and clears it.
        connect(&view, &GLStage::glEndPaint, this, [&] { errors += glGetError() != GL_NO_ERROR; });
        QSignalSpy initialised(&view, &GLStage::glInitializeDone);
        QSignalSpy resized(&view, &GLStage::glResize);
        view.resize(160, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.isInitialized());
        QCOMPARE(initialised.size(), 1);
        QVERIFY(view.shadersSupported());
        QVERIFY(view.selectionProgram()->isLinked());
        QVERIFY(view.haloProgram()->isLinked());
        // Without a renderer frames still run with all four order.
        view.start(0);
        // An interval of 0 fires whenever the event loop is idle. Twelve entries are three whole
        // frames of four signals.
        QTRY_VERIFY(order.size() >= 12);
        view.stop();
        // A remainder would mean that a frame had been left halfway through its signals.
        QCOMPARE(order.size() % 4, 0);
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(order.at(i), (QStringList{"before", "begin", "painting", "end"}).at(i % 4));
        // Many frames have run by now, yet the size was reported once: the signal follows a change
        // of size, not a frame.
        QCOMPARE(resized.size(), 1);
        QCOMPARE(resized.first(), (QList<QVariant>{160, 120}));
        // A new renderer is set up once, at the next frame, in this order.
        TestRenderer first(&view);
        // Starts out non-null on purpose, so that the null written by setRenderer() for a view
        // without a renderer can be told from a pointer left untouched.
        GLRendererBase *previous = &first;
        view.setRenderer(&first, &previous);
        QVERIFY(!previous);
        // Handing the renderer over calls nothing on it; the set-up waits for the next frame,
        // where a context is current.
        QVERIFY(first.calls.isEmpty());
        view.renderNow();
        view.renderNow();
        QCOMPARE(first.calls, (QStringList{"init 160x120", "resize 160x120", "reloadShaders"}));
        QCOMPARE(first.frames, 2);
        QCOMPARE(first.prepared, 2);
        // Setting the renderer that is already in place must not set it up again: its calls stay
        // at three while its frame count goes from 2 to 3.
        view.setRenderer(&first);
        view.renderNow();
        QCOMPARE(first.calls.size(), 3);
        TestRenderer second(&view);
        // The replaced renderer comes back through the second argument and is not deleted. It
        // lives on the stack here, and its counters are still read below.
        view.setRenderer(&second, &previous);
        QCOMPARE(previous, static_cast<GLRendererBase *>(&first));
        view.renderNow();
        QCOMPARE(second.calls.size(), 3);
        // Still the 3 frames from before the hand-over: the frame just drawn went to the second
        // renderer alone.
        QCOMPARE(first.frames, 3);
        // A size change reaches the renderer and the signal once.
        view.resize(200, 100);
        // The second report, after the one for 160x120. The new size comes back from the X server
        // as an event, so it has to be waited for.
        QTRY_COMPARE(resized.size(), 2);
        view.renderNow();
        QCOMPARE(resized.size(), 2);
        QCOMPARE(second.calls.last(), QStringLiteral("resize 200x100"));
        QCOMPARE(errors, 0);
        // Locals are destroyed in reverse order, so both renderers go before the view. Dropping
        // the pointer first keeps the view from holding a dead renderer during its own
        // destruction.
        view.setRenderer(nullptr);
    }

    // Listeners may still look at the previous object while handling selectionChanged, so the
    // signal has to come before the deletion.
    void clearObjectsReportsSelectionFirst()
    {
        GLStage view;
        bool alive = false;
        auto *object = new Tracked(&alive);
        object->name = QStringLiteral("tracked");
        view.addObject(object);
        object->select();
        QCOMPARE(view.selectedObject(), static_cast<GLObjectBase *>(object));
        QStringList seen;
        // The previous object is compared by address and never read through, and the flag is
        // sampled at the moment of the signal. The handler therefore gives a proper answer even if
        // the object were already gone.
        connect(&view, &GLStage::selectionChanged, this, [&](GLObjectBase *cur, GLObjectBase *prev) {
            seen << QStringLiteral("%1 %2 %3")
                        .arg(cur ? cur->name : QStringLiteral("null"))
                        .arg(prev == object ? QStringLiteral("tracked") : QStringLiteral("other"))
                        .arg(alive ? QStringLiteral("alive") : QStringLiteral("gone"));
        });
        view.clearObjects(true);
        // A single entry also shows that the deselection is reported once, not again when the
        // object is deleted.
        QCOMPARE(seen, QStringList{"null tracked alive"});
        QVERIFY(!alive);
        QCOMPARE(view.objectsCount(true), 1);
        QCOMPARE(view.objects().first()->name, QStringLiteral("Camera"));
        QVERIFY(!view.selectedObject());
    }

    // Removing takes an object out of the view without deleting it: the test deletes the two
    // removed ones itself and leaves the group, still in the tree, to the view.
    void removals()
    {
        GLStage view;
        GLObjectBase *group = new GLObjectBase();
        GLObjectBase *deep = new GLObjectBase();
        GLObjectBase *kept = new GLObjectBase();
        group->addChild(deep);
        view.addObject(group);
        view.addObject(kept);
        kept->select();
        // Nested below the root's children: only the whole-tree search finds it.
        view.removeObject(deep, false);
        QCOMPARE(deep->parent, group);
        view.removeObject(deep, true);
        // Both links back have to be cleared, since the object now lives apart from the tree and
        // is deleted separately below.
        QVERIFY(!deep->parent);
        QVERIFY(!deep->view);
        QCOMPARE(view.selectedObject(), kept);
        QSignalSpy changed(&view, &GLStage::selectionChanged);
        view.removeObject(kept);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!view.selectedObject());
        delete deep;
        delete kept;
        // Nothing is selected and the object selected last has been deleted; deselecting in that
        // state has to be harmless.
        view.deselect();
    }

    // Checks the picture twice: in the framebuffer while a frame is painted, and on the X screen,
    // where it arrives only after the swap.
    void primitivesScreenshot()
    {
        GLStage view;
        view.setPosition(0, 0);
        view.resize(640, 480);
        TestRenderer renderer(&view);
        view.setRenderer(&renderer);
        view.setMouseSelectionEnabled(false);
        auto *cube = new GLPrimitiveCube(1, 1, 1, QVector3D(0, 0, 0));
        cube->setMaterial(coloured(QColor(220, 40, 40)));
        view.addObject(cube);
        auto *ellipsoid = new GLPrimitiveEllipsoid(0.6f, 0.6f, 0.9f, 8, 6, QVector3D(0.9f, -0.9f, 0));
        ellipsoid->setMaterial(coloured(QColor(40, 60, 220)));
        view.addObject(ellipsoid);
        auto *axis = new GLPrimitiveAxis();
        // The scale is a plain field, so buildTransform() has to follow to carry it into the
        // matrix used for drawing. The same goes for the point's position below.
        axis->scale = QVector3D(1.6f, 1.6f, 1.6f);
        axis->buildTransform();
        view.addObject(axis);
        auto *line = new GLPrimitiveLine(QVector3D(-1, 1, 0.8f), QVector3D(1, 1, 0.8f));
        line->setMaterial(coloured(QColor(250, 220, 0)));
        view.addObject(line);
        auto *point = new GLPrimitivePoint(12);
        point->position = QVector3D(-0.9f, 0.9f, 0.2f);
        point->buildTransform();
        point->setMaterial(coloured(Qt::white));
        view.addObject(point);
        auto *light = new Light(QVector3D(-1.2f, 1.2f, 0.6f), Qt::white, 1);
        // The test renderer switches lighting off, so this light does not shade the colours
        // compared below.
        light->light_type = Light::Directional;
        light->direction = QVector3D(0, 0, -0.08f);
        view.addObject(light);
        QCOMPARE(view.lightsCount(), 1);
        int errors = 0;
        QColor centre, corner;
        // Pixels can be read only while the context is current, so this happens inside the frame.
        // Each frame overwrites the values, and the ones checked are those of the last frame
        // before stop().
        connect(&view, &GLStage::glPainting, this, [&] {
            centre = GLContext::pixel(view.width() / 2, view.height() / 2);
            corner = GLContext::pixel(2, 2);
        });
        connect(&view, &GLStage::glEndPaint, this, [&] { errors += glGetError() != GL_NO_ERROR; });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.start(60);
        QTRY_VERIFY(renderer.frames >= 5);
        view.stop();
        QCOMPARE(errors, 0);
        QCOMPARE(corner, QColor(128, 128, 128));
        // The camera at (2, 2, 2) aims at the origin, where the cube stands, so the middle pixel
        // must be the cube's red. The limits leave room around its exact (220, 40, 40).
        QVERIFY2(centre.red() > 150 && centre.green() < 80 && centre.blue() < 80, qPrintable(centre.name()));
        const QString shots = qEnvironmentVariable("TQL_BINARY_DIR", QDir::currentPath())
                              + QStringLiteral("/tests/glstage-shots");
        QVERIFY(QDir().mkpath(shots));
        // Skipping leaves the function here; the framebuffer checks above have already counted by
        // then.
        if (!XScreen::available())
            QSKIP("xwd is not installed (package x11-apps)");
        // The screen shows the last swapped frame once the X server has
        // drawn it: polled with a deadline.
        QImage shot;
        int red = 0, blue = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            const QImage screen = XScreen::grab(qEnvironmentVariable("DISPLAY"));
            QVERIFY(!screen.isNull());
            shot = screen.copy(view.geometry());
            // Every grab is counted afresh. Without the reset, small counts from several polls
            // would add up to a false pass.
            red = blue = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // The cube's (220, 40, 40) counts as red and the ellipsoid's (40, 60, 220) as
                    // blue. The yellow line (250, 220, 0) fails on green and the white point fails
                    // both tests, so neither adds to the counts.
                    red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
                    blue += c.blue() > 180 && c.red() < 80 && c.green() < 100;
                }
            // These are the limits checked after the loop, so leaving early means that both checks
            // pass. At the deadline the last grab is kept and judged instead.
            if (red > 2000 && blue > 500)
                break;
            QTest::qWait(50);
        }
        // Saved before the colour checks, so that a failing run still leaves its picture to look
        // at.
        QVERIFY(shot.save(shots + QStringLiteral("/primitives.png")));
        QVERIFY2(red > 2000, qPrintable(QString::number(red)));
        QVERIFY2(blue > 500, qPrintable(QString::number(blue)));
        view.setRenderer(nullptr);
    }
};

QTEST_MAIN(tst_GLView)
#include "tst_glview.moc"
