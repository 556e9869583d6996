// The scene tree and its objects without GL: defaults, angle folding, world
// matrices, raw transforms, the view's notifications, copies, picking ids,
// lights, the camera's navigation and the built-in primitives and particle
// system. A view is made on the offscreen platform (it makes no GL call
// before it is shown).

#include <glstage/camera.h>
#include <glstage/glparticlessystem.h>
#include <glstage/glprimitives.h>
#include <glstage/glstage.h>
#include <glstage/light.h>

#include <common/messagecapture.h>

#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(QVector3D)

namespace {

// The tolerance is an absolute distance, so it suits the small coordinates used here; a test can
// pass its own eps.
bool fuzzy(const QVector3D &a, const QVector3D &b, float eps = 1e-4f)
{
    return (a - b).length() <= eps;
}

// The last column of the matrix holds the translation; its fourth component is dropped.
QVector3D translation(const QMatrix4x4 &m)
{
    return m.column(3).toVector3D();
}

// The object is on the heap because a parent deletes its children. Once it is detached, or if it
// is never added, the caller has to delete it.
GLObjectBase *named(const QString &name)
{
    auto *o = new GLObjectBase();
    o->name = name;
    return o;
}

QStringList names(const QList<GLObjectBase *> &objects)
{
    QStringList out;
    for (const GLObjectBase *o : objects)
        out << o->name;
    return out;
}

}  // namespace

// Roots are local variables while children come from the heap, since deleting a parent deletes its
// subtree. Keep to that when adding a test: a local object handed to addChild() would be destroyed
// twice.
class tst_GLObjectTree : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy stores signal arguments as QVariant, so the pointer type must be registered
    // before addedOrder() can read objects back from objectAdded.
    void initTestCase() { qRegisterMetaType<GLObjectBase *>(); }

    void defaults()
    {
        const GLObjectBase o;
        QCOMPARE(o.world_matrix, QMatrix4x4());
        QCOMPARE(o.scale, QVector3D(1, 1, 1));
        // A negative width means that the view's own line width applies.
        QCOMPARE(o.line_width, -1.f);
        QCOMPARE(o.primitive, GLenum(GL_TRIANGLES));
        QCOMPARE(o.render_mode, GLenum(0));
        QCOMPARE(o.pass, 0);
        QCOMPARE(o.type, int(GLObjectBase::TypeObject));
        for (bool flag :
             {o.accept_light, o.accept_fog, o.visible, o.cast_shadow, o.receive_shadow, o.selectable})
            QVERIFY(flag);
        QVERIFY(!o.selected);
        QVERIFY(!o.raw_matrix);
        QVERIFY(!o.is_init);
        QCOMPARE(o.vbo.usage, GLenum(GL_DYNAMIC_DRAW));
        QVERIFY(!o.parent);
        QCOMPARE(o.childCount(), 0);
    }

    // Folding starts beyond a full turn and keeps the sign: 725 - 720 = 5 and -725 + 720 = -5,
    // while exactly 360 or -360 is left as it is.
    void angleFolding_data()
    {
        QTest::addColumn<float>("angle");
        QTest::addColumn<float>("stored");
        QTest::newRow("725") << 725.f << 5.f;
        QTest::newRow("-725") << -725.f << -5.f;
        QTest::newRow("360 stays") << 360.f << 360.f;
        QTest::newRow("-360 stays") << -360.f << -360.f;
        QTest::newRow("361") << 361.f << 1.f;
    }

    void angleFolding()
    {
        QFETCH(float, angle);
        QFETCH(float, stored);
        GLObjectBase o;
        o.setRotationZ(angle);
        QCOMPARE(o.rotation.z(), stored);
        GLObjectBase r;
        // Starting from angle 0, the relative turn has to give the same result as the setter, so
        // both ways are held to the same folding.
        r.rotateZ(angle);
        QCOMPARE(r.rotation.z(), stored);
        // X and Y are never folded.
        GLObjectBase x;
        // 350 + 20 stays 370; folding would have made it 10.
        x.setRotationX(350);
        x.rotateX(20);
        QCOMPARE(x.rotation.x(), 370.f);
    }

    void worldMatrices()
    {
        GLObjectBase parent;
        parent.position = QVector3D(1, 0, 0);
        // Assigning position leaves the world matrix as it was; buildTransform() brings it up to
        // date.
        parent.buildTransform();
        GLObjectBase *child = named("child");
        child->position = QVector3D(0, 2, 0);
        // The child's buildTransform() is not called here: adding it computes its world matrix
        // from the parent's, (1, 0, 0) + (0, 2, 0).
        parent.addChild(child);
        QCOMPARE(translation(child->world_matrix), QVector3D(1, 2, 0));
        parent.position = QVector3D(5, 0, 0);
        // Rebuilding the parent also rebuilds the children, so the child moves to x = 5 without
        // being touched.
        parent.buildTransform();
        QCOMPARE(translation(child->world_matrix), QVector3D(5, 2, 0));
        // Rotation Z, then Y, then X, then scale: (1, 0, 0) scaled by 2 and
        // turned 90 degrees about Z lands on (0, 2, 0).
        GLObjectBase turned;
        // The scale is a plain assignment and takes effect through the rebuild that setRotation()
        // does next, so it has to come first.
        turned.scale = QVector3D(2, 2, 2);
        turned.setRotation(QVector3D(0, 0, 90));
        QVERIFY(fuzzy(turned.world_matrix.map(QVector3D(1, 0, 0)), QVector3D(0, 2, 0)));
        QVERIFY(fuzzy(turned.worldMatrix(QMatrix4x4()).map(QVector3D(1, 0, 0)), QVector3D(0, 2, 0)));
        // worldMatrix computes without touching the object.
        QMatrix4x4 p;
        p.translate(10, 0, 0);
        // The matrix passed in takes the place of the real parent's: x is 10 from p, not 5 from
        // the parent, and y is the child's own 2.
        QCOMPARE(translation(child->worldMatrix(p)), QVector3D(10, 2, 0));
        QCOMPARE(translation(child->world_matrix), QVector3D(5, 2, 0));
    }

    void rawTransform()
    {
        GLObjectBase o;
        QMatrix4x4 m;
        m.translate(3, 4, 5);
        m.rotate(90, 0, 0, 1);
        // The matrix is split: its translation goes to position, and raw_transform keeps the rest
        // with an empty last column. Leaving the translation in both would apply it twice.
        o.setTransform(m);
        QVERIFY(o.raw_matrix);
        QCOMPARE(o.position, QVector3D(3, 4, 5));
        QCOMPARE(o.raw_transform.column(3), QVector4D(0, 0, 0, 1));
        // The 90 degree turn takes (1, 0, 0) to (0, 1, 0), and adding (3, 4, 5) gives (3, 5, 5).
        QVERIFY(fuzzy(o.world_matrix.map(QVector3D(1, 0, 0)), QVector3D(3, 5, 5)));
        // Setting an angle returns the object to position, rotation and scale, so the raw matrix
        // no longer counts.
        o.setRotationX(10);
        QVERIFY(!o.raw_matrix);
    }

    void treeEdits()
    {
        GLObjectBase root;
        GLObjectBase *a = named("a");
        GLObjectBase *b = named("b");
        root.addChild(a);
        root.addChild(b);
        root.addChild(&root);  // itself: nothing
        QCOMPARE(root.childCount(), 2);
        // Indexes outside the list, and an object that is not a child, are ignored without
        // changing the tree.
        root.removeChild(5);
        root.removeChild(-1);
        root.removeChild(&root);
        QCOMPARE(root.childCount(), 2);
        QCOMPARE(root.child(1), b);
        QVERIFY(!root.child(2));
        QCOMPARE(root.child(QStringLiteral("a")), a);
        // Lookup by name is case sensitive.
        QVERIFY(!root.child(QStringLiteral("A")));
        // Moving an object takes it from its previous parent.
        a->addChild(b);
        QCOMPARE(root.children(), QList<GLObjectBase *>{a});
        QCOMPARE(b->parent, a);
        // removeChild() detaches without deleting, so the test owns the object again and deletes
        // it below.
        root.removeChild(a);
        QVERIFY(!a->parent);
        QCOMPARE(root.childCount(), 0);
        delete a;  // takes b with it
    }

    // Putting an ancestor below its own descendant would close a loop, and any walk through the
    // tree, deletion included, would not end.
    void ancestorRefused()
    {
        GLObjectBase root;
        GLObjectBase *a = named("a");
        GLObjectBase *b = named("b");
        root.addChild(a);
        a->addChild(b);
        MessageCapture log(MessageCapture::Quiet);
        b->addChild(&root);
        a->addChild(a);
        b->addChild(a);
        // Three calls but two messages: adding an object to itself is ignored silently, while the
        // two attempts to add an ancestor are reported.
        QCOMPARE(log.matching(QStringLiteral("[GLObjectBase::addChild] refused")).size(), 2);
        QCOMPARE(root.children(true), (QList<GLObjectBase *>{a, b}));
        QCOMPARE(b->childCount(), 0);
    }

    // The subtree is assembled before the view knows it, so a single addObject() has to announce
    // every object in it. The descendants come first, in the pre-order of children(true), and the
    // added object itself comes last.
    void addedOrder()
    {
        GLStage view;
        QSignalSpy added(&view, &GLStage::objectAdded);
        GLObjectBase *group = named("group");
        GLObjectBase *first = named("first");
        first->addChild(named("grandchild"));
        group->addChild(first);
        group->addChild(named("second"));
        view.addObject(group);
        QStringList order;
        for (const QList<QVariant> &args : qAsConst(added))
            order << args.at(0).value<GLObjectBase *>()->name;
        QCOMPARE(order, (QStringList{"first", "grandchild", "second", "group"}));
        QCOMPARE(names(group->children(true)), (QStringList{"first", "grandchild", "second"}));
        for (GLObjectBase *o : group->children(true))
            QCOMPARE(o->view, &view);
    }

    void clearWithoutDeleting()
    {
        GLObjectBase root;
        GLObjectBase *a = named("a");
        GLObjectBase *a1 = named("a1");
        a->addChild(a1);
        root.addChild(a);
        // With false nothing is deleted, but the whole subtree is taken apart: a1 loses its parent
        // as well. Every object is then on its own, hence the two deletes at the end.
        root.clearChildren(false);
        QCOMPARE(root.childCount(), 0);
        QVERIFY(!a->parent);
        QCOMPARE(a->childCount(), 0);
        QVERIFY(!a1->parent);
        delete a;
        delete a1;
    }

    // The pass follows from the material: either a transparency above 0 or a diffuse alpha below
    // 255 is enough for pass 1. The rows vary one of them at a time so that neither can hide the
    // other.
    void passes_data()
    {
        QTest::addColumn<int>("alpha");
        QTest::addColumn<float>("transparency");
        QTest::addColumn<int>("pass");
        QTest::newRow("opaque") << 255 << 0.f << 0;
        QTest::newRow("transparency 0.5") << 255 << 0.5f << 1;
        QTest::newRow("alpha 0.5") << 128 << 0.f << 1;
    }

    void passes()
    {
        QFETCH(int, alpha);
        QFETCH(float, transparency);
        QFETCH(int, pass);
        GLObjectBase o;
        Material m;
        m.color_diffuse.setAlpha(alpha);
        m.transparency = transparency;
        o.setMaterial(m);
        QCOMPARE(o.pass, pass);
    }

    // A clone takes over position, vertex arrays, properties and the name with "_copy" added.
    // Shadow flag, line width and primitive fall back to their defaults, so code that needs them
    // on the copy has to set them again.
    void cloneRules()
    {
        GLObjectBase box;
        box.name = QStringLiteral("box");
        box.cast_shadow = false;
        box.line_width = 4;
        box.primitive = GL_QUADS;
        box.position = QVector3D(1, 2, 3);
        box.vbo.vertices = {1, 2, 3};
        box.setProperty(QStringLiteral("k"), 1);
        box.addChild(named("inner"));
        // The caller owns the clone, which has no parent; the unique_ptr deletes it together with
        // its children.
        std::unique_ptr<GLObjectBase> flat(box.clone(false));
        QCOMPARE(flat->name, QStringLiteral("box_copy"));
        QCOMPARE(flat->childCount(), 0);
        QVERIFY(flat->cast_shadow);
        QCOMPARE(flat->line_width, -1.f);
        QCOMPARE(flat->primitive, GLenum(GL_TRIANGLES));
        QCOMPARE(flat->position, QVector3D(1, 2, 3));
        QCOMPARE(flat->vbo.vertices, box.vbo.vertices);
        QCOMPARE(flat->property(QStringLiteral("k")), QVariant(1));
        QVERIFY(!flat->parent && !flat->is_init);
        std::unique_ptr<GLObjectBase> deep(box.clone(true));
        // The name suffix is added on every level, not just at the top.
        QCOMPARE(names(deep->children(true)), QStringList{"inner_copy"});
        // Lights and cameras copy as such, also inside a tree.
        GLObjectBase group;
        auto *lamp = new Light(QVector3D(1, 2, 3), Qt::red, 0.5f);
        lamp->name = QStringLiteral("lamp");
        lamp->light_type = Light::Cone;
        group.addChild(lamp);
        auto *eye = new Camera();
        eye->aim = QVector3D(4, 5, 6);
        eye->name = QStringLiteral("eye");
        group.addChild(eye);
        std::unique_ptr<GLObjectBase> copy(group.clone(true));
        // The casts below check the dynamic type: a plain GLObjectBase in place of the light or
        // the camera would lose fields such as light_type and aim.
        auto *lampCopy = dynamic_cast<Light *>(copy->child(0));
        auto *eyeCopy = dynamic_cast<Camera *>(copy->child(1));
        QVERIFY(lampCopy && eyeCopy);
        QCOMPARE(lampCopy->name, QStringLiteral("lamp_copy"));
        QCOMPARE(lampCopy->light_type, int(Light::Cone));
        QCOMPARE(lampCopy->intensity, 0.5f);
        QCOMPARE(lampCopy->shadow_map.framebuffer(), GLuint(0));
        QCOMPARE(eyeCopy->aim, QVector3D(4, 5, 6));
    }

    void renderIds()
    {
        // Root > A (> A1), B hidden (> B1): ids in pre-order of the visible.
        GLObjectBase root;
        GLObjectBase *a = named("A");
        GLObjectBase *b = named("B");
        a->addChild(named("A1"));
        b->addChild(named("B1"));
        // Hiding B takes its whole subtree out: B1 is still marked visible, yet it gets no id and
        // does not advance the counter.
        b->visible = false;
        root.addChild(a);
        root.addChild(b);
        int counter = 0;
        QMap<int, GLObjectBase *> ids;
        // The counter is raised before an id is given out, so the root gets 1 and 0 is not used.
        // Afterwards it equals the number of objects drawn.
        root.render(&counter, ids, 0);
        QCOMPARE(counter, 3);
        QCOMPARE(ids.value(1), &root);
        QCOMPARE(ids.value(2), a);
        QCOMPARE(ids.value(3)->name, QStringLiteral("A1"));
        QCOMPARE(ids.size(), 3);
    }

    void propertiesAndTextures()
    {
        GLObjectBase o;
        // Starts as true so that the check below proves the lookup wrote false, instead of passing
        // on an untouched variable.
        bool exists = true;
        QVERIFY(!o.property(QStringLiteral("x"), &exists).isValid());
        QVERIFY(!exists);
        o.setProperty(QStringLiteral("x"), 5);
        QCOMPARE(o.property(QStringLiteral("x"), &exists), QVariant(5));
        QVERIFY(exists);
        o.removeProperty(QStringLiteral("x"));
        QVERIFY(!o.hasProperty(QStringLiteral("x")));
        // Without a view there is no texture manager: nothing loads, the
        // object still counts as loaded.
        o.material.map_diffuse.bitmap_path = QStringLiteral("nowhere.png");
        o.loadTextures(true);
        QVERIFY(o.is_tex_loaded);
        QCOMPARE(o.material.map_diffuse.bitmap_id, GLuint(0));
    }

    void boundingBox()
    {
        GLObjectBase root;
        root.vbo.vertices = {0, 0, 0, 1, 1, 1};
        GLObjectBase *far = named("far");
        far->vbo.vertices = {0, 0, 0, 1, 1, 1};
        // Set before addChild(), which then builds the world matrix with it; no separate
        // buildTransform() is needed.
        far->position = QVector3D(10, 0, 0);
        root.addChild(far);
        // One call on the root fills the bounds of the whole tree. The root spans its own 0 to 1
        // and the child's 10 to 11, so its length is 11. The child's bound starts at 10 and not at
        // 0, so its position is included.
        root.calculateBoundingBox();
        QCOMPARE(root.bound.x, 0.f);
        QCOMPARE(root.bound.length, 11.f);
        QCOMPARE(far->bound.x, 10.f);
    }

    void lights()
    {
        const Light plain;
        QCOMPARE(plain.type, int(GLObjectBase::TypeLight));
        QCOMPARE(plain.light_type, int(Light::Omni));
        QCOMPARE(plain.intensity, 1.f);
        QCOMPARE(plain.angle_start, 180.f);
        QCOMPARE(plain.angle_end, 180.f);
        // The three decay factors are packed into a vector just to compare them in one go:
        // constant 1, linear and quadratic 0, which means no falloff with distance.
        QCOMPARE(QVector3D(plain.decay_const, plain.decay_linear, plain.decay_quadratic), QVector3D(1, 0, 0));
        QCOMPARE(plain.decay_start, 0.f);
        QCOMPARE(plain.decay_end, 1.f);
        QCOMPARE(plain.direction, QVector3D(0, 0, 1));
        const Light red(QVector3D(1, 2, 3), Qt::red, 0.5f);
        QCOMPARE(red.position, QVector3D(1, 2, 3));
        QCOMPARE(red.material.color_diffuse, QColor(Qt::red));
        QCOMPARE(red.intensity, 0.5f);
        // The constructor stores the position but does not build the world matrix, which stays the
        // identity at first.
        QCOMPARE(red.world_matrix, QMatrix4x4());
    }

    void viewLights()
    {
        GLStage view;
        auto *first = new Light();
        first->name = QStringLiteral("first");
        auto *second = new Light();
        second->name = QStringLiteral("second");
        GLObjectBase *group = named("group");
        // The second light sits inside a group, so the view has to search added subtrees for
        // lights and not just look at the object it is given.
        group->addChild(second);
        view.addObject(first);
        view.addObject(group);
        QCOMPARE(view.lightsCount(), 2);
        QCOMPARE(view.light(QStringLiteral("second")), second);
        MessageCapture log(MessageCapture::Quiet);
        // An index outside the list yields null and a message. removeLight() further down gets an
        // index past the end too and leaves the list as it was.
        QVERIFY(!view.light(2));
        QVERIFY(!view.light(-1));
        QCOMPARE(log.matching(QStringLiteral("[GLStage::light]")).size(), 2);
        view.removeLight(5);
        QCOMPARE(view.lightsCount(), 2);
        // Removing takes the light out of the scene without deleting it, so the test has to delete
        // it. The following light moves down to index 0.
        view.removeLight(0);
        QCOMPARE(view.lightsCount(), 1);
        QCOMPARE(view.light(0), second);
        QVERIFY(!first->parent);
        QVERIFY(view.objects(true).contains(second));
        delete first;
        delete second;  // leaves the view's list through objectDeleted
        QCOMPARE(view.lightsCount(), 0);
    }

    void cameraDefaults()
    {
        const Camera c;
        QCOMPARE(c.type, int(GLObjectBase::TypeCamera));
        // An elevation of 270 looks along the horizon: cameraTurns() gets the same angle for an
        // aim level with the camera, and 180 for one straight above.
        QCOMPARE(c.rotation.y(), 270.f);
        QCOMPARE(c.rotation.z(), 0.f);
        QCOMPARE(c.fov, 60.f);
        QCOMPARE(c.depth_start, 0.1f);
        QCOMPARE(c.depth_end, 1000.f);
        QCOMPARE(c.angle_limit_lower_xy, 0.f);
        QCOMPARE(c.angle_limit_upper_xy, 360.f);
    }

    void cameraTurns()
    {
        Camera c;
        c.aim = QVector3D(0, 10, 0);
        // Position and aim are assigned as plain fields here, so the angles have to be derived
        // from them before a turn starts from those angles.
        c.anglesFromPoints();
        QVERIFY(qAbs(c.rotation.z()) < 1e-4f);
        QVERIFY(qAbs(c.rotation.y() - 270.f) < 1e-4f);
        Camera turned;
        turned.assign(c);
        // Rotating keeps the position and swings the aim around it. A positive angle turns
        // clockwise seen from above: the aim goes from (0, 10, 0) to (10, 0, 0).
        turned.rotateZ(90);
        QVERIFY(fuzzy(turned.aim, QVector3D(10, 0, 0)));
        QCOMPARE(turned.position, QVector3D());
        Camera orbit;
        orbit.assign(c);
        // Orbiting is the counterpart: the aim stays and the position swings around it, from the
        // origin to (-10, 10, 0). The camera looks along +X afterwards, just as after rotateZ(90).
        orbit.orbitZ(90);
        QVERIFY(fuzzy(orbit.position, QVector3D(-10, 10, 0)));
        QCOMPARE(orbit.aim, QVector3D(0, 10, 0));
        // Aim straight above: azimuth 0, elevation 180.
        Camera up;
        up.aim = QVector3D(0, 0, 5);
        up.anglesFromPoints();
        // Looking straight up leaves no horizontal direction to take an azimuth from, so a fixed 0
        // is expected.
        QCOMPARE(up.rotation.z(), 0.f);
        QVERIFY(qAbs(up.rotation.y() - 180.f) < 1e-4f);
    }

    void cameraFlights_data()
    {
        QTest::addColumn<int>("kind");  // 0 closer, 1 farther, 2 to distance
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("distance");
        QTest::newRow("flyCloser(1) halves") << 0 << 1.f << 5.f;
        QTest::newRow("flyFarer(1) doubles") << 1 << 1.f << 20.f;
        QTest::newRow("flyToDistance(5)") << 2 << 5.f << 5.f;
    }

    void cameraFlights()
    {
        QFETCH(int, kind);
        QFETCH(float, value);
        QFETCH(float, distance);
        Camera c;
        // The camera starts 10 away from its aim, so halving gives 5 and doubling gives 20. The
        // flights move the position along the line of sight and leave the aim in place.
        c.position = QVector3D(0, -10, 0);
        c.aim = QVector3D(0, 0, 0);
        c.anglesFromPoints();
        if (kind == 0)
            c.flyCloser(value);
        else if (kind == 1)
            c.flyFarer(value);
        else
            c.flyToDistance(value);
        QCOMPARE(c.aim, QVector3D());
        QVERIFY2(qAbs((c.aim - c.position).length() - distance) < 1e-4f,
                 qPrintable(QString::number((c.aim - c.position).length())));
        // A camera on its aim stays there.
        Camera still;
        // With position and aim equal, the distance is 0 and there is no direction to fly in; the
        // result must be the same point and not NaN.
        still.flyCloser(1);
        still.flyFarer(1);
        QCOMPARE(still.position, still.aim);
    }

    void cameraMoves()
    {
        Camera c;
        c.setRotation(QVector3D(0, 200, 30));
        // With false the move stays horizontal although the camera is tilted to an elevation of
        // 200. The step still has its full length of 1, so it is not shortened by the tilt.
        c.moveForward(1, false);
        QVERIFY(qAbs(c.position.z()) < 1e-6f);
        QVERIFY(qAbs(QVector2D(c.position).length() - 1.f) < 1e-5f);
        Camera z;
        z.setRotation(QVector3D(0, 200, 30));
        // With true the step follows the tilted line of sight. The aim travels along with the
        // position, and since both began at the origin they are still equal.
        z.moveForward(1, true);
        QVERIFY(fuzzy(z.position, z.viewDirection()));
        QCOMPARE(z.aim, z.position);
        Camera up;
        up.moveUp(2, true);
        QCOMPARE(up.position, QVector3D(0, 0, 2));
    }

    void cameraLimits_data()
    {
        QTest::addColumn<float>("turn");
        QTest::addColumn<bool>("set");
        QTest::addColumn<float>("elevation");
        // A new camera has an elevation of 270. Adding 100 gives 370, which is held at 350;
        // subtracting 100 gives 170, which is held at 190; 270 + 20 = 290 lies between the limits
        // and passes unchanged.
        QTest::newRow("up by 100 stops at 350") << 100.f << false << 350.f;
        QTest::newRow("down by 100 stops at 190") << -100.f << false << 190.f;
        QTest::newRow("within") << 20.f << false << 290.f;
        QTest::newRow("setAngleXY is not clamped") << 100.f << true << 100.f;
    }

    void cameraLimits()
    {
        QFETCH(float, turn);
        QFETCH(bool, set);
        QFETCH(float, elevation);
        Camera c;
        c.aim = QVector3D(0, 10, 0);
        c.angle_limit_lower_xy = 190;
        c.angle_limit_upper_xy = 350;
        // The setter takes the angle as given, even outside the limits; only the relative turns
        // clamp.
        if (set)
            c.setAngleXY(turn);
        else
            c.rotateXY(turn);
        QCOMPARE(c.rotation.y(), elevation);
        Camera o;
        o.aim = QVector3D(0, 10, 0);
        o.angle_limit_lower_xy = 190;
        o.angle_limit_upper_xy = 350;
        // orbitXY() has to obey the same limits as rotateXY(). A second camera is used because the
        // first one has already been turned, and the row for the setter is left out since it makes
        // no relative turn.
        if (!set) {
            o.orbitXY(turn);
            QCOMPARE(o.rotation.y(), elevation);
        }
    }

    void cameraOffsetAndAssign()
    {
        Camera c;
        c.aim = QVector3D(1, 2, 3);
        // Without a parent the matrix moves the world by the negated aim, which brings the aim to
        // the origin.
        QCOMPARE(translation(c.offsetMatrix()), QVector3D(-1, -2, -3));
        c.name = QStringLiteral("source");
        c.angle_limit_lower_xy = 190;
        c.mirror_x = true;
        c.fov = 30;
        Camera other;
        other.assign(c);
        QCOMPARE(other.angle_limit_lower_xy, 190.f);
        QVERIFY(other.mirror_x);
        QCOMPARE(other.fov, 30.f);
        // assign() copies the camera's settings, limits and mirrors included, but the target keeps
        // its own name.
        QVERIFY(other.name.isEmpty());
        // With a parent the offset is the parent's translation.
        GLObjectBase holder;
        holder.position = QVector3D(7, 0, 0);
        holder.buildTransform();
        auto *child = new Camera();
        holder.addChild(child);
        child->offset = QVector3D(7, 0, 0);
        QCOMPARE(translation(child->offsetMatrix()), QVector3D(-7, 0, 0));
    }

    void cube()
    {
        GLPrimitiveCube cube(2, 4, 6, QVector3D());
        QCOMPARE(cube.primitive, GLenum(GL_QUADS));
        cube.init();
        // Six faces with four corners each: corners are not shared between faces, because each
        // face needs its own normal. That makes 24 vertices of 3 floats, and 24 pairs of texture
        // coordinates.
        QCOMPARE(cube.vbo.vertices.size(), 24 * 3);
        QSet<float> xs, ys, zs;
        QSet<QString> normals;
        for (int i = 0; i < 24; ++i) {
            xs << cube.vbo.vertices.at(3 * i);
            ys << cube.vbo.vertices.at(3 * i + 1);
            zs << cube.vbo.vertices.at(3 * i + 2);
            normals << QStringLiteral("%1 %2 %3")
                           .arg(cube.vbo.normals.at(3 * i))
                           .arg(cube.vbo.normals.at(3 * i + 1))
                           .arg(cube.vbo.normals.at(3 * i + 2));
        }
        // The sizes are full edge lengths around the centre, so 2, 4 and 6 reach from -1 to 1, -2
        // to 2 and -3 to 3.
        QCOMPARE(xs, (QSet<float>{-1, 1}));
        QCOMPARE(ys, (QSet<float>{-2, 2}));
        QCOMPARE(zs, (QSet<float>{-3, 3}));
        // The normals are collected as strings in a set, so six different entries mean one
        // direction per face.
        QCOMPARE(normals.size(), 6);
        QCOMPARE(cube.vbo.texcoords.size(), 48);
        QVERIFY(cube.is_init);
        // A copy is a plain object with the cube's arrays.
        std::unique_ptr<GLObjectBase> copy(cube.clone(false));
        QVERIFY(!dynamic_cast<GLPrimitiveCube *>(copy.get()));
        QCOMPARE(copy->vbo.vertices, cube.vbo.vertices);
    }

    void ellipsoid()
    {
        // The sizes do not go to the axes in the order the cube uses: the points below show that 2
        // is the extent along Y, 4 along X and 6 along Z.
        GLPrimitiveEllipsoid e(2, 4, 6, 1, 1, QVector3D());
        e.init();
        QCOMPARE(e.vbo.vertices.size(), 24 * 3);  // 8 triangles
        QCOMPARE(e.vbo.normals.size(), 24 * 3);
        QSet<QString> points;
        // Coordinates are rounded to thousandths as integers, so that a tiny remainder from sine
        // or cosine, or a negative zero, does not count as another point. The 24 vertices then
        // reduce to the six tips of an octahedron.
        for (int i = 0; i < 24; ++i)
            points << QStringLiteral("%1 %2 %3")
                          .arg(qRound(e.vbo.vertices.at(3 * i) * 1000))
                          .arg(qRound(e.vbo.vertices.at(3 * i + 1) * 1000))
                          .arg(qRound(e.vbo.vertices.at(3 * i + 2) * 1000));
        QCOMPARE(points,
                 (QSet<QString>{"0 0 -3000", "0 0 3000", "2000 0 0", "0 1000 0", "-2000 0 0", "0 -1000 0"}));
        // No ring to close the poles with: refused, no geometry.
        MessageCapture log(MessageCapture::Quiet);
        GLPrimitiveEllipsoid flat(2, 4, 6, 1, 0, QVector3D());
        flat.init();
        QVERIFY(flat.vbo.vertices.isEmpty());
        QCOMPARE(log.matching(QStringLiteral("[GLPrimitiveEllipsoid::init] refused")).size(), 1);
    }

    void particleTiming()
    {
        GLParticlesSystem ps;
        ps.setLifeDuration(2);
        ps.update();
        // The accumulator starts at -1 and gains 0.25 per update. A particle is born when it
        // reaches 1, which takes 2 / 0.25 = 8 updates.
        QCOMPARE(ps.birth_accumulator, -0.75f);
        QCOMPARE(ps.particles.size(), 0);
        int firstBirth = 1;
        // The limit of 100 keeps the test from hanging if no particle is ever born.
        while (ps.particles.isEmpty() && firstBirth < 100) {
            ps.update();
            ++firstBirth;
        }
        QCOMPARE(firstBirth, 8);
        // After that one particle is born every 4 updates.
        int births = 0;
        for (int i = 0; i < 16; ++i) {
            // Counting births by the change in size works because nothing dies meanwhile: a life
            // of 2 s lasts about 80 updates, far more than the ones made here.
            const int before = ps.particles.size();
            ps.update();
            births += ps.particles.size() - before;
        }
        QCOMPARE(births, 4);
    }

    void particleLifetime()
    {
        // Born (and advanced once) at its first update, a particle of life
        // 2 s lives through 80 updates and is removed at its 81st: its age,
        // summed in single precision, is just under 2 after 80 steps.
        GLParticlesSystem ps;
        ps.setLifeDuration(2);
        // Sets the accumulator one step short of 1, so that the very first update gives birth and
        // the count of updates starts with the particle.
        ps.birth_accumulator = 1.f - ps.births_per_tick;
        ps.update();
        QCOMPARE(ps.particles.size(), 1);
        // Without this, new particles would keep arriving and the list would not become empty when
        // the first one dies.
        ps.setBirthEnabled(false);
        int updates = 1;
        while (!ps.particles.isEmpty() && updates < 200) {
            if (updates == 80)
                QVERIFY2(ps.particles.first().age < 2.f && ps.particles.first().age > 1.99f,
                         qPrintable(QString::number(double(ps.particles.first().age), 'g', 9)));
            ps.update();
            ++updates;
        }
        QCOMPARE(updates, 81);
    }

    void particleProperties()
    {
        GLParticlesSystem ps(QVector3D(1, 2, 3));
        QCOMPARE(ps.pass, 1);
        QCOMPARE(ps.emitterPosition(), QVector3D(1, 2, 3));
        QVERIFY(ps.setProperty("birthRate", 40.f));
        // An update stands for 1/40 s, so 40 births per second come to one per update.
        QCOMPARE(ps.births_per_tick, 1.f);
        ps.setEmitterDirection(QVector3D(0, 0, 5));
        // The direction is stored normalised: (0, 0, 5) reads back as (0, 0, 1).
        QCOMPARE(ps.property("emitterDirection").value<QVector3D>(), QVector3D(0, 0, 1));
        // Speed decay 1 halves the speed at every tick.
        GLParticlesSystem slow;
        slow.setSpeedDecay(1);
        slow.setBirthRate(40);
        // Replaces the starting value of -1; with one birth per update the accumulator then
        // reaches 1 at once.
        slow.birth_accumulator = 0;
        slow.update();
        QCOMPARE(slow.particles.size(), 1);
        const float speed = slow.particles.first().speed.length();
        // Keeps first() on the same particle, and the count at one, while its speed is compared
        // before and after a tick.
        slow.setBirthEnabled(false);
        slow.update();
        QCOMPARE(slow.particles.first().speed.length(), speed / 2.f);
        // Inactive: frozen.
        slow.setActive(false);
        const QVector3D at = slow.particles.first().pos;
        slow.update();
        QCOMPARE(slow.particles.first().pos, at);
    }

    void particleDrawArrays()
    {
        // Farthest from the camera first, and fading in the last fadeTime
        // seconds of a particle's life.
        GLStage view;
        // The camera looks along +Y, so a particle's y coordinate is also its distance from the
        // camera.
        view.camera()->position = QVector3D(0, 0, 0);
        view.camera()->aim = QVector3D(0, 10, 0);
        view.camera()->anglesFromPoints();
        auto *ps = new GLParticlesSystem();
        view.addObject(ps);
        // The particles are added at 1, 5 and 3, neither ascending nor descending, so the order 5,
        // 3, 1 found in the arrays can come only from sorting. Blended particles need the far ones
        // drawn first.
        for (float at : {1.f, 5.f, 3.f}) {
            GLParticlesSystem::Particle p(2.f);
            p.pos = QVector3D(0, at, 0);
            // The middle particle is 1.75 s into a life of 2 s: 0.25 s left over a fade time of
            // 0.5 s gives an alpha of 0.5. The others are new and stay opaque.
            p.age = at == 3.f ? 1.75f : 0.f;  // 0.25 s left, fade time 0.5
            ps->particles.append(p);
        }
        ps->draw(nullptr, false);
        // Each particle becomes a quad: 4 corners with 3 coordinates and 4 colour components, that
        // is 12 floats in vertices and 16 in colors per particle.
        QCOMPARE(ps->vertices.size(), 3 * 4 * 3);
        QCOMPARE(ps->colors.size(), 3 * 4 * 4);
        // Index 1 is the y of the first corner. The quad faces the camera, which looks along Y, so
        // the corner has the same y as the particle's centre.
        QCOMPARE(ps->vertices.at(1), 5.f);
        QCOMPARE(ps->vertices.at(12 + 1), 3.f);
        QCOMPARE(ps->vertices.at(24 + 1), 1.f);
        QCOMPARE(ps->colors.at(3), 1.f);
        // Skips the first particle's 16 colour floats; index 3 after that is the alpha of the
        // second particle's first corner.
        QCOMPARE(ps->colors.at(16 + 3), 0.5f);
        QCOMPARE(ps->colors.at(32 + 3), 1.f);
    }

    void particleLogIsOff()
    {
        MessageCapture log(MessageCapture::Quiet);
        GLParticlesSystem ps;
        // Twenty updates reach past the first birth, which comes at the eighth, so the birth of a
        // particle has to be silent too.
        for (int i = 0; i < 20; ++i)
            ps.update();
        QVERIFY(log.matching(QStringLiteral("update")).isEmpty());
    }
};

// Creates the application object before the test slots run; the tests that build a GLStage depend
// on it.
QTEST_MAIN(tst_GLObjectTree)
#include "tst_globjecttree.moc"
