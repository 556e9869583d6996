// Frame time of the 3D view: 10,000 cubes and two lights in an 800 x 600
// window, through RendererSimple and RendererDeferredShading (features off,
// then Shadows on), each beside an empty frame (the same view, renderer and
// lights, no cubes) in the same run; all of it once with picking on (the
// default) and once with mouseSelection off.
//
//   tql_bench_glstage [--frames N] [--quick]
//
// A frame is timed from glBeforePaint to glEndPaint, the GPU finished at
// both ends (glFinish), with Mesa's llvmpipe at a fixed number of threads.
// Figures: median and p99 per case, and the ratio of the medians of the
// full and the empty frame. Without a display the program starts itself
// again under xvfb-run.

#include <common/benchstats.h>
#include <glstage/glprimitives.h>
#include <glstage/glstage.h>
#include <glstage/rendererdeferredshading.h>
#include <glstage/renderersimple.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

const QString Bench = QStringLiteral("glstage");

// Runs this program again on a private X server with software GL.
int restartUnderXvfb(int argc, char **argv)
{
    setenv("TQL_GLSTAGE_BENCH_DISPLAY", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    if (!getenv("LP_NUM_THREADS"))
        setenv("LP_NUM_THREADS", "4", 1);
    std::vector<char *> args;
    char xvfb[] = "xvfb-run", a[] = "-a", s[] = "-s", screen[] = "-screen 0 1280x1024x24 -nolisten tcp";
    args.insert(args.end(), {xvfb, a, s, screen});
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    perror("[tql_bench_glstage] xvfb-run");
    return 1;
}

QVector<double> frameTimes(GLStage &view, int frames)
{
    QVector<double> times;
    QElapsedTimer clock;
    auto begin = QObject::connect(&view, &GLStage::glBeforePaint, [&] {
        glFinish();
        clock.start();
    });
    auto end = QObject::connect(&view, &GLStage::glEndPaint, [&] {
        glFinish();
        times << double(clock.nsecsElapsed()) / 1e6;
    });
    // One frame to set the renderer up and make the buffers.
    view.renderNow();
    times.clear();
    for (int i = 0; i < frames; ++i)
        view.renderNow();
    QObject::disconnect(begin);
    QObject::disconnect(end);
    return times;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!getenv("TQL_GLSTAGE_BENCH_DISPLAY"))
        return restartUnderXvfb(argc, argv);
    QApplication app(argc, argv);
    int frames = 10;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--quick"))
            frames = 3;
        else if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = qMax(1, atoi(argv[++i]));
    }
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    fprintf(stdout, "machine: %s, LP_NUM_THREADS=%s\n", qPrintable(benchMachine()), getenv("LP_NUM_THREADS"));

    GLStage view;
    view.setPosition(0, 0);
    view.resize(800, 600);
    view.camera()->position = QVector3D(60, 60, 45);
    view.camera()->anglesFromPoints();
    view.camera()->buildTransform();
    auto *sun = new Light(QVector3D(20, -30, 60), Qt::white, 1.f);
    sun->light_type = Light::Cone;
    sun->direction = QVector3D(0, 0, -1);
    sun->angle_end = 120;
    view.addObject(sun);
    view.addObject(new Light(QVector3D(-40, 40, 30), QColor(90, 90, 120), 1.f));
    QList<GLObjectBase *> cubes;
    for (int i = 0; i < 10000; ++i) {
        auto *cube =
            new GLPrimitiveCube(0.6f, 0.6f, 0.6f, QVector3D(float(i % 100 - 50), float(i / 100 - 50), 0));
        Material m;
        m.color_diffuse = QColor::fromHsv((i * 7) % 360, 160, 220);
        cube->setMaterial(m);
        cubes << cube;
    }
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        fprintf(stderr, "[tql_bench_glstage] the window was not shown\n");
        return 1;
    }
    RendererSimple simple(&view);
    RendererDeferredShading deferred(&view);
    struct Case
    {
        QString name;
        GLRendererBase *renderer;
        bool shadows;
    };
    const QList<Case> cases{{QStringLiteral("RendererSimple"), &simple, false},
                            {QStringLiteral("RendererDeferredShading"), &deferred, false},
                            {QStringLiteral("RendererDeferredShading, Shadows"), &deferred, true}};
    for (bool picking : {true, false}) {
        view.setMouseSelectionEnabled(picking);
        const QString suffix = picking ? QString() : QStringLiteral(", mouseSelection off");
        for (const Case &c : cases) {
            view.setRenderer(c.renderer);
            view.setFeature(GLStage::Shadows, c.shadows);
            for (GLObjectBase *cube : qAsConst(cubes))
                view.removeObject(cube);
            const BenchStats empty = benchStats(frameTimes(view, frames));
            for (GLObjectBase *cube : qAsConst(cubes))
                view.addObject(cube);
            const BenchStats full = benchStats(frameTimes(view, frames));
            benchResult(Bench, c.name + QStringLiteral(": 10,000 cubes") + suffix, full,
                        QStringLiteral("ms"));
            benchResult(Bench, c.name + QStringLiteral(": empty frame") + suffix, empty,
                        QStringLiteral("ms"));
            benchValue(Bench, c.name + QStringLiteral(": cubes / empty") + suffix,
                       empty.median > 0 ? full.median / empty.median : 0, QStringLiteral("x"));
            if (glGetError() != GL_NO_ERROR)
                fprintf(stderr, "[tql_bench_glstage] GL error in %s\n", qPrintable(c.name));
        }
    }
    view.setRenderer(nullptr);
    return 0;
}
