// The 3D view's Qt Designer collection, loaded from the build's plug-in
// folder as Designer loads it, and the preview scene it gives the views it
// makes once Designer has started it. Runs under Xvfb (the view needs GL).

#include <common/xscreen.h>
#include <glstage/camera.h>
#include <glstage/glprimitives.h>
#include <glstage/glwidget.h>
#include <glstage/light.h>

#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <QPluginLoader>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// Loads the plug-in once, checks its metadata and the one widget it offers, then compares views
// made before and after initialize(). The loader and the interface found in initTestCase() are
// shared with previewScene(), which relies on that interface not having been initialized yet.
class tst_GLStageDesigner : public QObject
{
    Q_OBJECT

    QPluginLoader loader;
    // Owned by the plug-in. Qt Test runs no further slot when initTestCase() fails, so
    // previewScene() finds it set.
    QDesignerCustomWidgetInterface *stages = nullptr;

private slots:
    void initTestCase()
    {
        loader.setFileName(qEnvironmentVariable("TQL_BINARY_DIR")
                           + "/plugins/designer/libglstage_plugin5.so");
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        QCOMPARE(loader.metaData().value("IID").toString(), QString("kel.glstage"));
        QCOMPARE(loader.metaData().value("className").toString(), QString("GLStageDesignerPlugin"));
        QCOMPARE(loader.metaData().value("debug").toBool(true), false);
        auto *collection = qobject_cast<QDesignerCustomWidgetCollectionInterface *>(loader.instance());
        QVERIFY(collection);
        QCOMPARE(collection->customWidgets().size(), 1);
        stages = collection->customWidgets().first();
        QCOMPARE(stages->name(), QString("GLWidget"));
        QCOMPARE(stages->group(), QString("Display Widgets"));
        QCOMPARE(stages->includeFile(), QString("glwidget.h"));
        QCOMPARE(stages->toolTip(), QString());
        QCOMPARE(stages->whatsThis(), QString());
        QVERIFY(!stages->icon().isNull());
        QVERIFY(!stages->isContainer());
        QCOMPARE(stages->domXml(), QString("<widget class=\"GLWidget\" name=\"stage3d\">\n</widget>\n"));

        const QString readelf = QStandardPaths::findExecutable("readelf");
        // No QSKIP here: in initTestCase() it would skip the whole test, while a missing readelf
        // should cost this check alone.
        if (!readelf.isEmpty()) {
            QProcess p;
            p.start(readelf, {"-d", loader.fileName()});
            QVERIFY(p.waitForFinished(30000));
            const QString out = QString::fromLatin1(p.readAllStandardOutput());
            QVERIFY2(out.contains("Library runpath: [$ORIGIN:$ORIGIN/lib:$ORIGIN/../../lib]\n"),
                     qPrintable(out));
            QVERIFY(!out.contains("(RPATH)"));
        }
    }

    void previewScene()
    {
        QWidget parent;
        auto *bare = qobject_cast<GLWidget *>(stages->createWidget(&parent));
        QVERIFY(bare);
        QCOMPARE(bare->parentWidget(), &parent);
        // What a view holds of itself (its camera) before anything is added.
        const int own = bare->view()->rootObject()->childCount();
        QVERIFY(!bare->view()->isRunning());

        // From here on the interface fills the views it makes, so bare has to be made before this
        // line.
        stages->initialize(nullptr);
        auto *preview = qobject_cast<GLWidget *>(stages->createWidget(&parent));
        auto *other = qobject_cast<GLWidget *>(stages->createWidget(&parent));
        // Two views, so that a scene given just once, or shared between them, is noticed.
        for (GLWidget *w : {preview, other}) {
            GLObjectBase *root = w->view()->rootObject();
            QCOMPARE(root->childCount(), own + 1);
            GLObjectBase *axes = root->child(own);
            QCOMPARE(axes->childCount(), 3);
            const QList<QColor> colours{Qt::darkBlue, Qt::darkRed, Qt::darkGreen};
            for (int i = 0; i < 3; ++i) {
                auto *line = dynamic_cast<GLPrimitiveLine *>(axes->child(i));
                QVERIFY(line);
                QCOMPARE(line->material.color_diffuse, colours.at(i));
                QVERIFY(!line->accept_light);
                QVERIFY(!line->selectable);
            }
            // The light hangs on the camera and not on the root, which is why the root gains one
            // child and not two.
            auto *light = dynamic_cast<Light *>(w->view()->camera()->child(QStringLiteral("Camera_Light")));
            QVERIFY(light);
            QCOMPARE(light->intensity, 0.5f);
            QVERIFY(w->view()->isRunning());
            QCOMPARE(w->view()->frameInterval(), 16);
        }
        // Each view needs axes of its own, as deleting one view must not take them from another.
        QVERIFY(preview->view()->rootObject()->child(own) != other->view()->rootObject()->child(own));
        QCOMPARE(bare->view()->rootObject()->childCount(), own);
        QVERIFY(!bare->view()->isRunning());

        // The preview draws: frames come, and a picture of it is kept.
        delete other;
        // With the others gone, preview is the parent's only child and nothing covers it in the
        // picture. A deleted child leaves its parent's list, so parent does not delete it again.
        delete bare;
        preview->resize(320, 240);
        parent.resize(320, 240);
        // Set up before the window is shown, so that the first frames are counted too.
        QSignalSpy frames(preview->view(), &GLStage::glEndPaint);
        parent.show();
        // Runs the event loop while it waits, which painting needs; it goes on as soon as three
        // frames have come.
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, 20000);
        // The frames are checked by now, so skipping gives up just the picture.
        if (!XScreen::available())
            QSKIP("xwd is not installed (package x11-apps)");
        const QString shots = qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/tests/glstage-shots");
        QVERIFY(QDir().mkpath(shots));
        const QImage screen = XScreen::grab(qEnvironmentVariable("DISPLAY"));
        QVERIFY(!screen.isNull());
        // The grab covers the whole screen, so the window's rectangle is cut out in global
        // coordinates. The test requires that the picture is saved and does not judge what it
        // shows.
        QVERIFY(screen.copy(QRect(parent.mapToGlobal(QPoint()), parent.size()))
                    .save(shots + QStringLiteral("/designer-preview.png")));
    }
};

QTEST_MAIN(tst_GLStageDesigner)
#include "tst_glstagedesigner.moc"
