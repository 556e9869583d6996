// What a user does with the 3D view, on a real X display (Xvfb, Mesa
// llvmpipe): picking and hover under the cursor, click selection, the halo
// images, mouse, wheel and key navigation, the camera record, and the
// widget that embeds the view with its start, properties and full screen.

#include <glstage/glprimitives.h>
#include <glstage/glstage.h>
#include <glstage/glutils.h>
#include <glstage/glwidget.h>
#include <glstage/renderersimple.h>

#include <common/glcontext.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <kel/chunkstream.h>

#include <GL/gl.h>

#include <cmath>

// These let the types travel in a QVariant, which is how QSignalSpy stores signal arguments and
// how value() reads them back. They must stand outside any namespace; initTestCase registers the
// same types at run time.
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)
Q_DECLARE_METATYPE(QMouseEvent *)
Q_DECLARE_METATYPE(QWheelEvent *)

namespace {

// A cube in the middle of a small view drawn by the forward renderer.
struct PickScene
{
    PickScene()
    {
        view.setPosition(0, 0);
        view.resize(160, 120);
        // With navigation off, the presses and drags of the picking tests leave the camera alone,
        // so the cube stays where the tests expect it.
        view.setMouseRotateEnabled(false);
        cube = new GLPrimitiveCube(1, 1, 1, QVector3D(0, 0, 0));
        cube->name = QStringLiteral("cube");
        view.addObject(cube);
        view.setRenderer(&renderer);
    }
    // Members are destroyed in reverse order, the renderer before the view, so the view has to let
    // go of the renderer first.
    ~PickScene() { view.setRenderer(nullptr); }
    bool show()
    {
        view.show();
        // The window must be exposed before it can be drawn. The comma operator then renders one
        // frame, and only after that is the view asked whether its GL set-up succeeded.
        return QTest::qWaitForWindowExposed(&view) && (view.renderNow(), view.isInitialized());
    }
    // The cube sits at the origin and is seen here, so this is the point the tests use to hit it.
    QPoint centre() const { return QPoint(view.width() / 2, view.height() / 2); }
    // One frame: the picking pass updates the hovered object.
    void frame() { view.renderNow(); }
    // The application drops a move to where the cursor already is (as a
    // test before may have left it): a step aside first.
    void moveTo(const QPoint &p)
    {
        // Both moves are relative to the view, and only the second position matters for the next
        // picking pass.
        QTest::mouseMove(&view, p + QPoint(1, 1));
        QTest::mouseMove(&view, p);
    }

    // Must stay declared before the renderer, which takes the view's address in its initialiser.
    GLStage view;
    RendererSimple renderer{&view};
    GLPrimitiveCube *cube = nullptr;
};

// Turns the recorded arguments of a signal into one string, in their order. For hoverChanged and
// selectionChanged that is the new object and then the old one: "cube null" on entering the cube,
// "null cube" on leaving it.
QString names(const QList<QVariant> &arguments)
{
    QStringList out;
    for (const QVariant &v : arguments) {
        auto *o = v.value<GLObjectBase *>();
        out << (o ? o->name : QStringLiteral("null"));
    }
    return out.join(QLatin1Char(' '));
}

// Reads one pixel of a colour attachment of the selection framebuffer. The view's context must be
// current, so call it from a slot that runs during a frame. Rows count from the bottom, as usual
// in GL, so window positions have to be flipped by the caller.
QColor selectionPixel(GLStage &view, int target, int x, int y)
{
    QOpenGLExtraFunctions *f = QOpenGLContext::currentContext()->extraFunctions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, view.selectionFramebuffer().framebuffer());
    f->glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(target));
    const QColor c = GLContext::pixel(x, y);
    // The window's framebuffer is bound again because the rest of the frame is drawn into it; its
    // id need not be 0, so the context is asked.
    f->glBindFramebuffer(GL_FRAMEBUFFER, view.context()->defaultFramebufferObject());
    return c;
}

// The field of view is not compared; tests that care check it separately. A NaN in any vector
// makes the comparison false, so a broken camera never counts as the same.
bool sameCamera(const Camera &a, const Camera &b)
{
    auto close = [](const QVector3D &p, const QVector3D &q) { return (p - q).length() < 1e-4f; };
    return close(a.position, b.position) && close(a.aim, b.aim) && close(a.rotation, b.rotation);
}

// Payloads go in as given and in the given order, which lets a test build records with unknown ids
// or values that a view would not save.
QByteArray cameraRecord(const QVector<QPair<quint32, QByteArray>> &chunks)
{
    ChunkStream record;
    for (const auto &c : chunks)
        record.addRaw(c.first, c.second);
    return record.data();
}

}  // namespace

// The picking tests build a PickScene and draw each frame themselves, so they decide when picking
// happens. The drag and wheel tests send events straight to a view that is not shown and compare
// its camera with one moved by direct calls.
class tst_GLInteraction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Must happen before the first QSignalSpy on a signal with such an argument, or the spy
        // cannot record it.
        qRegisterMetaType<GLObjectBase *>();
        qRegisterMetaType<Qt::Key>();
        qRegisterMetaType<Qt::KeyboardModifiers>();
        qRegisterMetaType<QMouseEvent *>();
        qRegisterMetaType<QWheelEvent *>();
        QString error;
        GLContext probe;
        // A skip in initTestCase skips the whole test case, so a machine without a usable GL
        // context reports a skip and not a row of failures.
        if (!probe.make(&error))
            QSKIP(qPrintable(error));
    }

    // ---- Picking ----------------------------------------------------------------

    void hoverAndClick()
    {
        PickScene s;
        QVERIFY(s.show());
        // The spies are made after the first frame, so only what the cursor does from here on is
        // counted.
        QSignalSpy hover(&s.view, &GLStage::hoverChanged);
        QSignalSpy selection(&s.view, &GLStage::selectionChanged);
        s.moveTo(s.centre());
        // The hovered object changes in the picking pass of a frame, not with the mouse move
        // itself, so each move needs a frame before its result is checked.
        s.frame();
        QCOMPARE(hover.size(), 1);
        QCOMPARE(names(hover.takeFirst()), QStringLiteral("cube null"));
        // The click takes the object that the last picking pass found, so the hover has to be in
        // place first.
        QTest::mouseClick(&s.view, Qt::LeftButton, {}, s.centre());
        QCOMPARE(selection.size(), 1);
        QCOMPARE(names(selection.takeFirst()), QStringLiteral("cube null"));
        // A second click on it changes nothing.
        QTest::mouseClick(&s.view, Qt::LeftButton, {}, s.centre());
        QCOMPARE(selection.size(), 0);
        // Empty space: hover leaves, a click there deselects.
        s.moveTo(QPoint(3, 3));
        s.frame();
        QCOMPARE(names(hover.takeFirst()), QStringLiteral("null cube"));
        QTest::mouseClick(&s.view, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(names(selection.takeFirst()), QStringLiteral("null cube"));
        // The earlier signals were taken out of the spy, so this shows that the click alone
        // reports no hover change.
        QCOMPARE(hover.size(), 0);
    }

    // The limit between a click and a drag lies between these two neighbouring distances.
    void dragSelectsNothing_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<bool>("selects");
        QTest::newRow("7 px is a click") << 7 << true;
        QTest::newRow("8 px is a drag") << 8 << false;
    }

    void dragSelectsNothing()
    {
        QFETCH(int, dx);
        QFETCH(bool, selects);
        PickScene s;
        QVERIFY(s.show());
        s.moveTo(s.centre());
        s.frame();
        // Without this check, the drag row could pass merely because nothing was under the cursor.
        QCOMPARE(s.view.hoveredObject(), static_cast<GLObjectBase *>(s.cube));
        QSignalSpy selection(&s.view, &GLStage::selectionChanged);
        QTest::mousePress(&s.view, Qt::LeftButton, {}, s.centre());
        // On the way moveTo passes one pixel further right and down. In the 7 px row that is
        // already 8 px to the side, and the release must still select, so the position of the
        // release decides.
        s.moveTo(s.centre() + QPoint(dx, 0));
        QTest::mouseRelease(&s.view, Qt::LeftButton, {}, s.centre() + QPoint(dx, 0));
        QCOMPARE(selection.size(), selects ? 1 : 0);
    }

    void selectionOff()
    {
        PickScene s;
        QVERIFY(s.show());
        s.moveTo(s.centre());
        s.frame();
        // Switched off only after the cube is hovered, to see what becomes of a hover that already
        // exists.
        s.view.setMouseSelectionEnabled(false);
        QSignalSpy hover(&s.view, &GLStage::hoverChanged);
        QSignalSpy selection(&s.view, &GLStage::selectionChanged);
        s.moveTo(QPoint(3, 3));
        s.frame();
        // The click lands on the cube, which is still the hovered object, and even so must not
        // select it.
        QTest::mouseClick(&s.view, Qt::LeftButton, {}, s.centre());
        QCOMPARE(hover.size(), 0);
        QCOMPARE(selection.size(), 0);
        // Switching off freezes the hover; it does not clear it, even though the cursor has moved
        // to empty space.
        QCOMPARE(s.view.hoveredObject(), static_cast<GLObjectBase *>(s.cube));
    }

    void leavingClearsHover()
    {
        PickScene s;
        QVERIFY(s.show());
        s.moveTo(s.centre());
        s.frame();
        QSignalSpy hover(&s.view, &GLStage::hoverChanged);
        // Sent directly, so the real cursor can stay over the cube; the hover must go all the
        // same.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&s.view, &leave);
        s.frame();
        // Exactly one signal: the frame after the leave must not report the cube again or repeat
        // the change.
        QCOMPARE(hover.size(), 1);
        QCOMPARE(names(hover.first()), QStringLiteral("null cube"));
    }

    // Both flags are tried on the cube itself and on a group above it, because a group's flags
    // have to reach its children.
    void hiddenObjectsAreNeverHit_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("viaParent");
        QTest::newRow("invisible") << false << true << false;
        QTest::newRow("unselectable") << true << false << false;
        QTest::newRow("below an invisible group") << false << true << true;
        QTest::newRow("below an unselectable group") << true << false << true;
    }

    void hiddenObjectsAreNeverHit()
    {
        QFETCH(bool, visible);
        QFETCH(bool, selectable);
        QFETCH(bool, viaParent);
        PickScene s;
        GLObjectBase *flagged = s.cube;
        if (viaParent) {
            auto *group = new GLObjectBase();
            group->name = QStringLiteral("group");
            // Taken out of the view before it goes into the group, so the cube is never in the
            // tree twice.
            s.view.removeObject(s.cube);
            group->addChild(s.cube);
            s.view.addObject(group);
            flagged = group;
        }
        // In the group rows the cube keeps its own flags untouched, so only the group can keep it
        // from being hit.
        flagged->visible = visible;
        flagged->selectable = selectable;
        QVERIFY(s.show());
        QSignalSpy hover(&s.view, &GLStage::hoverChanged);
        QSignalSpy selection(&s.view, &GLStage::selectionChanged);
        s.moveTo(s.centre());
        s.frame();
        // Neither the hover nor the click may see the cube, although the cursor is right on it.
        QTest::mouseClick(&s.view, Qt::LeftButton, {}, s.centre());
        QCOMPARE(hover.size(), 0);
        QCOMPARE(selection.size(), 0);
        QVERIFY(!s.view.hoveredObject());
    }

    // Ids count from 1 per pass: many objects are all told apart.
    void everyObjectHasItsOwnId()
    {
        PickScene s;
        // The scene's own cube has side 1 and sits at the origin, where the third small cube goes
        // (-1.2 + 0.6 * 2 = 0), and would hide it.
        s.cube->visible = false;
        QList<GLObjectBase *> cubes;
        for (int i = 0; i < 5; ++i) {
            // The centres run diagonally from (-1.2, 1.2) to (1.2, -1.2) in steps of 0.6. With
            // sides of 0.3 the cubes leave gaps between them.
            auto *c = new GLPrimitiveCube(0.3f, 0.3f, 0.3f, QVector3D(-1.2f + 0.6f * i, 1.2f - 0.6f * i, 0));
            c->name = QStringLiteral("c%1").arg(i);
            s.view.addObject(c);
            cubes << c;
        }
        QVERIFY(s.show());
        QSet<GLObjectBase *> seen;
        for (GLObjectBase *c : qAsConst(cubes)) {
            // Where the cube's centre lands on the window.
            s.view.camera()->apply(s.view.aspectRatio());
            // Read right after the camera was applied, so these are the camera's own matrices. The
            // product takes a point of the cube through world, offset and view to clip space.
            const QMatrix4x4 m = getGLMatrix(GL_PROJECTION_MATRIX) * getGLMatrix(GL_MODELVIEW_MATRIX)
                                 * s.view.camera()->offsetMatrix() * c->world_matrix;
            // Mapping a point divides by w, so the result is in the range -1 to 1 where it is
            // visible.
            const QVector3D ndc = m.map(QVector3D(0, 0, 0));
            // Window rows run downwards, hence 1 - y. In the 160 x 120 view, (0, 0) becomes pixel
            // (80, 60).
            const QPoint at(qRound((ndc.x() + 1) / 2 * s.view.width()),
                            qRound((1 - ndc.y()) / 2 * s.view.height()));
            s.moveTo(at);
            s.frame();
            QCOMPARE(s.view.hoveredObject(), c);
            seen << s.view.hoveredObject();
        }
        // The set drops duplicates, so five entries mean five different objects.
        QCOMPARE(seen.size(), 5);
    }

    void haloColours_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<float>("fill");
        // The label calls this the default, yet the test sets both values explicitly, so it does
        // not depend on what a new view starts with.
        QTest::newRow("default") << QColor(175, 255, 140) << 0.5f;
        QTest::newRow("red, full fill") << QColor(250, 20, 10) << 1.f;
    }

    void haloColours()
    {
        QFETCH(QColor, colour);
        QFETCH(float, fill);
        PickScene s;
        s.view.setSelectionHaloColor(colour);
        s.view.setSelectionHaloFillAlpha(fill);
        QVERIFY(s.show());
        // Selected by call, so this test depends on neither cursor nor picking.
        s.cube->select();
        // The outline is the full colour added to the fill, with each channel capped. For the
        // first row, red is 175 * 1.5 = 262.5, capped to 255, and blue is 140 * 1.5 = 210.
        auto edge = [&](int channel) { return qMin(255, qRound(channel * (1 + fill))); };
        const QColor outline(edge(colour.red()), edge(colour.green()), edge(colour.blue()));
        QColor inside, outside;
        int outlined = 0;
        // Runs inside the frame drawn below, where the view's context is current. The lambda
        // writes to locals by reference, and the checks read them once frame() has returned.
        connect(&s.view, &GLStage::glBeginPaint, this, [&] {
            // The window's middle row 60 is row 120 - 1 - 60 = 59 counted from the bottom.
            inside = selectionPixel(s.view, 2, s.centre().x(), s.view.height() - 1 - s.centre().y());
            outside = selectionPixel(s.view, 2, 2, 2);
            // Along the middle row: the pixels where the cube begins.
            for (int x = 0; x < s.view.width(); ++x) {
                const QColor c = selectionPixel(s.view, 2, x, s.view.height() / 2);
                // One step of slack per channel allows for rounding in the framebuffer; each
                // matching pixel adds 1.
                outlined += qAbs(c.red() - outline.red()) <= 1 && qAbs(c.green() - outline.green()) <= 1
                            && qAbs(c.blue() - outline.blue()) <= 1;
            }
        });
        s.frame();
        // Away from the object the image must be fully transparent, alpha included, so that
        // nothing is laid over the scene there.
        QCOMPARE(outside, QColor(0, 0, 0, 0));
        // Inside the object: the fill times the configured colour, channels
        // in their own order.
        auto near = [](int a, double b) { return qAbs(a - b) <= 1.5; };
        // The second row has three very different channels, 250, 20 and 10, so exchanging red and
        // blue would show up.
        QVERIFY2(near(inside.red(), colour.red() * fill) && near(inside.green(), colour.green() * fill)
                     && near(inside.blue(), colour.blue() * fill),
                 qPrintable(inside.name()));
        // The outline: both sides of the cube on the middle row.
        QVERIFY2(outlined >= 2, qPrintable(QString::number(outlined)));
        // Deselected: the halo is gone after the next pass (not composed).
        s.view.deselect();
        // Only the selection is checked here; the halo image is not read again.
        QVERIFY(!s.view.selectedObject());
    }

    // ---- Input ------------------------------------------------------------------

    void leftDrag_data()
    {
        QTest::addColumn<bool>("orbit");
        QTest::addColumn<Qt::MouseButtons>("buttons");
        QTest::newRow("orbit") << true << Qt::MouseButtons(Qt::LeftButton);
        QTest::newRow("turn") << false << Qt::MouseButtons(Qt::LeftButton);
        // With both buttons down, the expected camera is the one of the left button, so the pan of
        // the right button must not be mixed in.
        QTest::newRow("left and right: left wins")
            << true << Qt::MouseButtons(Qt::LeftButton | Qt::RightButton);
    }

    void leftDrag()
    {
        QFETCH(bool, orbit);
        QFETCH(Qt::MouseButtons, buttons);
        // Never shown: sendEvent delivers straight to the view, so no window or GL context takes
        // part.
        GLStage view;
        view.resize(100, 100);
        view.setCameraOrbit(orbit);
        // A copy of the start camera, moved by direct calls below. The test thus checks how pixels
        // become angles and not the camera's arithmetic.
        Camera expected;
        expected.assign(*view.camera());
        if (orbit) {
            // The drag goes 8 px to the right and counts as 2, a quarter per pixel; the vertical
            // part is 0.
            expected.orbitZ(2.f);
            expected.orbitXY(0.f);
        } else {
            expected.rotateZ(2.f);
            expected.rotateXY(0.f);
        }
        QSignalSpy moved(&view, &GLStage::cameraPosChanged);
        // The press sets the position from which the following move is measured.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(&view, &press);
        // A move event names no button of its own; the held ones are in the buttons argument, and
        // they choose the kind of navigation.
        QMouseEvent move(QEvent::MouseMove, QPointF(58, 50), Qt::NoButton, buttons, {});
        QCoreApplication::sendEvent(&view, &move);
        // One move gives one report, although two camera calls make up the expected result.
        QCOMPARE(moved.size(), 1);
        QVERIFY(sameCamera(*view.camera(), expected));
    }

    void rightDragPans()
    {
        GLStage view;
        view.resize(100, 100);
        Camera *camera = view.camera();
        camera->position = QVector3D(3, 0, 4);
        // The position was written directly, so the angles have to be derived from it and then the
        // transform rebuilt, in this order, before the camera is copied or dragged.
        camera->anglesFromPoints();
        camera->buildTransform();
        Camera expected;
        expected.assign(*camera);
        // A drag of 10 px pans by 0.05, that is 1/200 per pixel, and dragging right means moving
        // left, so the scene follows the cursor.
        expected.moveLeft(0.05f, true);
        expected.moveUp(0.f, false);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), Qt::RightButton, Qt::RightButton, {});
        QCoreApplication::sendEvent(&view, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 20), Qt::NoButton, Qt::RightButton, {});
        QCoreApplication::sendEvent(&view, &move);
        QVERIFY(sameCamera(*camera, expected));
        // Guards against a pan that does nothing in both cameras, which the comparison above would
        // accept.
        QVERIFY((camera->position - QVector3D(3, 0, 4)).length() > 0.01f);
    }

    void pressOutsideIsDropped()
    {
        GLStage view;
        view.resize(100, 100);
        QSignalSpy pressed(&view, &GLStage::glMousePressEvent);
        // A width of 100 has the columns 0 to 99, so x = 100 is the first position outside.
        QMouseEvent outside(QEvent::MouseButtonPress, QPointF(100, 20), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&view, &outside);
        // 99.4 rounds to column 99 and still counts as inside.
        QMouseEvent inside(QEvent::MouseButtonPress, QPointF(99.4, 20), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&view, &inside);
        QCOMPARE(pressed.size(), 1);
    }

    void wheel_data()
    {
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<int>("delta");
        QTest::addColumn<float>("closer");
        // One usual wheel notch is 120 and moves the camera 0.1 closer.
        QTest::newRow("forward") << true << 120 << 0.1f;
        QTest::newRow("back") << true << -120 << -0.1f;
        // A turn of 0 leaves the camera in place but is still reported as a camera change, unlike
        // a turn with navigation off.
        QTest::newRow("zero") << true << 0 << 0.f;
        QTest::newRow("navigation off") << false << 120 << 0.f;
    }

    void wheel()
    {
        QFETCH(bool, rotate);
        QFETCH(int, delta);
        QFETCH(float, closer);
        GLStage view;
        view.resize(100, 100);
        view.setMouseRotateEnabled(rotate);
        Camera expected;
        expected.assign(*view.camera());
        // Each direction has its own call that takes a positive amount, hence the changed sign for
        // going back.
        if (closer > 0)
            expected.flyCloser(closer);
        else if (closer < 0)
            expected.flyFarer(-closer);
        QSignalSpy moved(&view, &GLStage::cameraPosChanged);
        QSignalSpy wheeled(&view, &GLStage::glWheelEvent);
        // Only the vertical angle delta is set; the pixel delta is left empty.
        QWheelEvent e(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &e);
        // The raw wheel signal comes in every row, also with navigation off, so a program can use
        // the wheel for itself.
        QCOMPARE(wheeled.size(), 1);
        QCOMPARE(moved.size(), rotate ? 1 : 0);
        QVERIFY(sameCamera(*view.camera(), expected));
    }

    void keys()
    {
        GLStage view;
        view.resize(100, 100);
        view.setMouseSelectionEnabled(false);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QStringList order;
        connect(&view, &GLStage::glKeyPressEvent, this,
                [&](QKeyEvent *e) { order << QString::number(e->key()); });
        connect(&view, &GLStage::doubleClick, this, [&] { order << QStringLiteral("doubleClick"); });
        QTest::keyClick(&view, Qt::Key_F11);
        // The plain key signal comes first, then the doubleClick that F11 shares with the middle
        // button.
        QCOMPARE(order, (QStringList{QString::number(Qt::Key_F11), QStringLiteral("doubleClick")}));
        // Held keys are reported on every tick once the interval passed
        // since the view was made.
        QSignalSpy held(&view, &GLStage::keyEvent);
        QSignalSpy frames(&view, &GLStage::glEndPaint);
        QTest::keyPress(&view, Qt::Key_A);
        QTest::keyPress(&view, Qt::Key_B);
        view.start(5);
        // Two keys are held, so four reports mean that at least two ticks have passed.
        QTRY_VERIFY(held.size() >= 4);
        view.stop();
        // Each tick reports both keys, so an odd count would mean that one was missed.
        QCOMPARE(held.size() % 2, 0);
        QSet<int> keysSeen;
        for (const QList<QVariant> &args : qAsConst(held))
            keysSeen << args.at(0).value<Qt::Key>();
        QCOMPARE(keysSeen, (QSet<int>{Qt::Key_A, Qt::Key_B}));
        // Released and focus lost: nothing is held, frames go on silently.
        QTest::keyRelease(&view, Qt::Key_A);
        // Only A was released, so it is the loss of focus that has to drop B. Otherwise a key let
        // go in another window would stay held for good.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(&view, &out);
        // Cleared after the focus is gone, so that only reports made from here on count.
        held.clear();
        frames.clear();
        view.start(5);
        // Waiting for frames shows that ticks really happened; without it, the zero below would
        // hold simply because nothing had run yet.
        QTRY_VERIFY(frames.size() >= 3);
        view.stop();
        QCOMPARE(held.size(), 0);
    }

    // Only the middle button may raise the signal; a left double click belongs to selecting and
    // turning.
    void middleDoubleClick_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("expected");
        QTest::newRow("middle") << int(Qt::MiddleButton) << 1;
        QTest::newRow("left") << int(Qt::LeftButton) << 0;
    }

    void middleDoubleClick()
    {
        QFETCH(int, button);
        QFETCH(int, expected);
        GLStage view;
        view.resize(100, 100);
        QSignalSpy doubled(&view, &GLStage::doubleClick);
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::MouseButton(button),
                      Qt::MouseButton(button), {});
        QCoreApplication::sendEvent(&view, &e);
        QCOMPARE(doubled.size(), expected);
    }

    void grabMode()
    {
        GLStage view;
        // Odd sizes give a true middle pixel: (50, 40) in a view of 101 x 81.
        view.resize(101, 81);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QList<QPoint> reported;
        connect(&view, &GLStage::glMouseMoveEvent, this, [&](QMouseEvent *e) { reported << e->pos(); });
        view.setGrabMouseEnabled(true);
        auto move = [&](const QPoint &p) {
            QMouseEvent e(QEvent::MouseMove, QPointF(p), Qt::NoButton, Qt::NoButton, {});
            QCoreApplication::sendEvent(&view, &e);
        };
        // There is no earlier position to measure from, so this move only starts the grab and
        // reports nothing.
        move(QPoint(10, 10));  // the first move of the grab
        // This is exactly the centre. Reporting it would feed the view's own re-centring back as
        // user movement.
        move(QPoint(50, 40));  // the move the re-centring causes
        QVERIFY(reported.isEmpty());
        // While grabbed, the event carries the distance from the centre: 57 - 50 = 7 and 37 - 40 =
        // -3.
        move(QPoint(57, 37));
        QCOMPARE(reported, QList<QPoint>{QPoint(7, -3)});
        view.setGrabMouseEnabled(false);
        // After the grab, positions are reported as they are again.
        move(QPoint(20, 20));
        QCOMPARE(reported.last(), QPoint(20, 20));
    }

    // ---- Camera record ----------------------------------------------------------

    void cameraRecordRoundTrip()
    {
        GLStage fresh;
        const QByteArray record = fresh.saveCamera();
        GLStage other;
        // The second view is moved away first, so the restore has real work to do and cannot pass
        // by doing nothing.
        other.camera()->orbitZ(40.f);
        other.camera()->flyCloser(0.5f);
        other.setFOV(30.f);
        other.restoreCamera(record);
        QVERIFY(sameCamera(*other.camera(), *fresh.camera()));
        // A fixed value as well, so that two cameras which are wrong in the same way do not pass.
        QCOMPARE(other.camera()->position, QVector3D(2, 2, 2));
        QCOMPARE(other.FOV(), fresh.FOV());
        // Moved and back again.
        fresh.camera()->orbitXY(15.f);
        fresh.setFOV(50.f);
        // The second trip uses values that differ from the defaults, which a restore that merely
        // resets the view would miss.
        other.restoreCamera(fresh.saveCamera());
        QVERIFY(sameCamera(*other.camera(), *fresh.camera()));
        QCOMPARE(other.FOV(), 50.f);
    }

    void cameraRecordDamage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("changes");
        QVector<QPair<quint32, QByteArray>> whole;
        // Each id carries its own number as payload, so a value that lands in the wrong field is
        // noticed. Ids 4 to 6 must arrive as the aim and id 10 as the field of view.
        for (quint32 id = 1; id <= 10; ++id)
            whole.append({id, ChunkStream::encode(id == 10 ? 45.f : float(id))});
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("whole") << cameraRecord(whole) << true;
        QVector<QPair<quint32, QByteArray>> unknown = whole;
        // Foreign ids stand both before and after the known ones, and one has a payload of another
        // type; neither may stop the rest from being read.
        unknown.prepend({99, QByteArray("junk")});
        unknown.append({0, ChunkStream::encode(7.0)});
        QTest::newRow("unknown ids skipped") << cameraRecord(unknown) << true;
        QTest::newRow("wrong lead byte") << QByteArray::fromHex("8101083ff0000000000000") << false;
        QTest::newRow("length past the end") << QByteArray::fromHex("82010a3ff0") << false;
        QTest::newRow("cut payload") << QByteArray::fromHex("8201043ff00000") << false;
        QVector<QPair<quint32, QByteArray>> nan = whole;
        // Index 2 is id 3. One bad number refuses the whole record, although the other nine chunks
        // are sound.
        nan[2].second = ChunkStream::encode(float(std::nan("")));
        QTest::newRow("not a number") << cameraRecord(nan) << false;
        QVector<QPair<quint32, QByteArray>> inf = whole;
        // Index 9 is id 10, the field of view, so the camera vectors must also stay as they were
        // when only this value is bad.
        inf[9].second = ChunkStream::encode(float(INFINITY));
        QTest::newRow("infinite field of view") << cameraRecord(inf) << false;
    }

    void cameraRecordDamage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, changes);
        GLStage view;
        Camera before;
        before.assign(*view.camera());
        const float fov = view.FOV();
        view.restoreCamera(bytes);
        // A NaN or an infinity that got through would count as a change too, because it never
        // compares equal to the old values.
        QCOMPARE(!sameCamera(*view.camera(), before) || view.FOV() != fov, changes);
        if (changes) {
            // Rows that change must take over the actual values, not just differ from the start.
            QCOMPARE(view.camera()->aim, QVector3D(4, 5, 6));
            QCOMPARE(view.FOV(), 45.f);
        }
    }

    // ---- Widget -----------------------------------------------------------------

    void widgetStart()
    {
        GLWidget widget;
        QVERIFY(!widget.view()->renderer());
        widget.start();
        // A QPointer turns null when its object is deleted, which is how the test sees who deletes
        // which renderer.
        QPointer<GLRendererBase> first = widget.view()->renderer();
        QVERIFY(qobject_cast<RendererSimple *>(first.data()));
        // Whole milliseconds: 16 fits 60 frames a second (1000 / 60 = 16.67, fraction dropped),
        // and below 30 gives 33.
        QCOMPARE(widget.view()->frameInterval(), 16);
        widget.start(30);
        // Starting again without a renderer deletes the one the widget made before and makes a new
        // one.
        QVERIFY(!first);
        QVERIFY(qobject_cast<RendererSimple *>(widget.view()->renderer()));
        QCOMPARE(widget.view()->frameInterval(), 33);
        QPointer<GLRendererBase> second = widget.view()->renderer();
        auto *mine = new RendererSimple(widget.view());
        widget.start(60, mine);
        // The widget's own renderer is deleted as well when the caller's takes its place.
        QVERIFY(!second);
        // Passing the same renderer again must keep it; replacing it as above would delete the one
        // just handed in.
        widget.start(60, mine);
        QCOMPARE(widget.view()->renderer(), static_cast<GLRendererBase *>(mine));
        widget.stop();
        QVERIFY(!widget.view()->isRunning());
        // The test made this renderer and deletes it itself, so the view has to let go of it
        // first.
        widget.view()->setRenderer(nullptr);
        delete mine;
    }

    // Each property exists under the same name on the widget and on the view, and the widget
    // passes it on.
    void widgetProperties_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("lineWidth") << QByteArray("lineWidth") << QVariant(2.5);
        QTest::newRow("FOV") << QByteArray("FOV") << QVariant(45.0);
        QTest::newRow("depthStart") << QByteArray("depthStart") << QVariant(0.25);
        QTest::newRow("backColor") << QByteArray("backColor") << QVariant(QColor(1, 2, 3));
        QTest::newRow("selectionHaloFillAlpha") << QByteArray("selectionHaloFillAlpha") << QVariant(0.75);
        QTest::newRow("mouseSelection") << QByteArray("mouseSelection") << QVariant(false);
        QTest::newRow("grabMouse") << QByteArray("grabMouse") << QVariant(true);
    }

    void widgetProperties()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        GLWidget widget;
        // setProperty returns false for a name that is not declared, so a misspelt or removed
        // property fails here.
        QVERIFY(widget.setProperty(property.constData(), value));
        QCOMPARE(widget.property(property.constData()), value);
        const QVariant inView = widget.view()->property(property.constData());
        // The view may hold the number as a float where the widget has a double, so both are
        // compared as floats. The values used, such as 2.5 and 0.25, are exact in either type.
        if (value.type() == QVariant::Double)
            QCOMPARE(inView.toFloat(), value.toFloat());
        else
            QCOMPARE(inView, value);
        // The field of view has to reach the camera too, not only the view's property.
        if (property == "FOV")
            QCOMPARE(widget.view()->camera()->fov, 45.f);
    }

    void widgetFullScreen()
    {
        GLWidget widget;
        widget.resize(200, 150);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        GLStage *view = widget.view();
        // Embedded means that the view's window has a parent; the checks below use this to tell
        // the two states apart.
        QVERIFY(view->parent());
        // Started with its default renderer, the embedded view draws.
        QSignalSpy frames(view, &GLStage::glEndPaint);
        widget.start();
        // Drawing is checked before the toggles, so a failure here is not blamed on full screen.
        QTRY_VERIFY(frames.size() >= 2);
        widget.stop();
        // The event goes to the view and not to the widget, since the view is a window of its own
        // that gets the input.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::MiddleButton, Qt::MiddleButton, {});
        QCoreApplication::sendEvent(view, &dbl);
        QVERIFY(view->windowStates() & Qt::WindowFullScreen);
        // The view leaves its container for full screen and becomes a top-level window.
        QVERIFY(!view->parent());
        QCoreApplication::sendEvent(view, &dbl);
        QVERIFY(!(view->windowStates() & Qt::WindowFullScreen));
        QVERIFY(view->parent());
        // Coming back must also put the container into the widget again, not just end full screen.
        QCOMPARE(widget.container()->parentWidget(), &widget);
        // F11 asks for the same toggle.
        QTest::keyClick(view, Qt::Key_F11);
        QVERIFY(view->windowStates() & Qt::WindowFullScreen);
        QTest::keyClick(view, Qt::Key_F11);
        QVERIFY(view->parent());
        // The renderer that start() made is detached and then deleted while the view still exists,
        // the same order as in the test of start().
        GLRendererBase *renderer = view->renderer();
        view->setRenderer(nullptr);
        delete renderer;
    }
};

// Widgets need a full QApplication, so this test has to have a display, unlike the geometry test.
QTEST_MAIN(tst_GLInteraction)
#include "tst_glinteraction.moc"
