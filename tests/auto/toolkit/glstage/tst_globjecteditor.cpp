// The scene object editor: what it shows for plain objects, lights and
// cameras, which edits reach the object (none while it fills itself, no
// transform while the object has a raw matrix), the coupled cone angles,
// the line width of the view and "Discard raw transform".

#include <glstage/camera.h>
#include <glstage/globjecteditor.h>
#include <glstage/light.h>

#include <kel/colorbutton.h>
#include <kel/spinslider.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Finds a widget by C++ type and object name. qFatal aborts the whole run when there is no match,
// so callers may use the result without a null check; a widget with the right name but another
// class counts as missing.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// Compares by distance, because rotated and normalised vectors carry rounding. The expected values
// are typed to four decimals: 0.7071 against 0.70711 is off by about 1e-5, well inside the 1e-4
// allowed.
bool near(const QVector3D &a, const QVector3D &b)
{
    return (a - b).length() < 1e-4f;
}

}  // namespace

// The tests reach the widgets by object name rather than through the editor's interface, so
// renaming a widget breaks them at run time and not at compile time. Where a spy is created
// matters: before setObject() it also counts signals sent while the form fills, after it just
// those of the edits.
class tst_GLObjectEditor : public QObject
{
    Q_OBJECT

private slots:
    // The kind column is an index into the objects array of groups(); -1 stands for a null object.
    void groups_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("light");
        QTest::addColumn<bool>("camera");
        QTest::newRow("plain") << 0 << false << false;
        QTest::newRow("light") << 1 << true << false;
        QTest::newRow("camera") << 2 << false << true;
        QTest::newRow("none") << -1 << false << false;
    }
    void groups()
    {
        QFETCH(int, kind);
        QFETCH(bool, light);
        QFETCH(bool, camera);
        GLObjectEditor e;
        Light l;
        Camera c;
        GLObjectBase o;
        e.setObject(&l);  // a group shown before, hidden again below
        // The order must match the kind numbers in groups_data(): 0 plain, 1 light, 2 camera.
        GLObjectBase *objects[3] = {&o, &l, &c};
        QSignalSpy changed(&e, &GLObjectEditor::changed);
        e.setObject(kind < 0 ? nullptr : objects[kind]);
        QCOMPARE(changed.count(), 0);
        // isVisibleTo() asks whether the group would show if the editor were shown. The editor
        // stays hidden here, so isVisible() would be false in every row.
        QCOMPARE(child<QGroupBox>(&e, "groupLight")->isVisibleTo(&e), light);
        QCOMPARE(child<QGroupBox>(&e, "groupLight")->isEnabled(), light);
        QCOMPARE(child<QGroupBox>(&e, "groupCamera")->isVisibleTo(&e), camera);
    }

    void lightShownNotWritten()
    {
        Light l;
        l.material.color_diffuse = QColor(10, 20, 30);
        l.light_type = Light::Cone;
        l.intensity = 2.5f;
        l.decay_linear = 0.123f;
        l.angle_start = 30;
        l.angle_end = 60;
        l.direction = QVector3D(1, 0, 0);
        // A position box rounds to two decimals, as writes() shows for Y, so a write during
        // filling would turn 1.234 into 1.23 and fail the check below.
        l.position = QVector3D(1.234f, 0, 0);
        GLObjectEditor e;
        // Created before setObject(), so that a signal sent while the widgets take their values
        // would be counted.
        QSignalSpy changed(&e, &GLObjectEditor::changed);
        e.setObject(&l);
        QCOMPARE(changed.count(), 0);
        // Nothing was written back (a write would round the values).
        QCOMPARE(l.decay_linear, 0.123f);
        QCOMPARE(l.position.x(), 1.234f);
        QCOMPARE(child<ColorButton>(&e, "buttonLightColor")->color(), QColor(10, 20, 30));
        // Index 2 of the type box stands for Light::Cone; lightValues() relies on index 1 being
        // Directional.
        QCOMPARE(child<QComboBox>(&e, "comboLightType")->currentIndex(), 2);
        QCOMPARE(child<SpinSlider>(&e, "spinLightIntensity")->value(), 2.5);
        QCOMPARE(child<SpinSlider>(&e, "spinLightAngleEnd")->value(), 60.0);
        QCOMPARE(child<SpinSlider>(&e, "spinLightDirectionX")->value(), 1.0);
    }

    void writes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("position") << "position";
        QTest::newRow("scale") << "scale";
        QTest::newRow("rotation") << "rotation";
        QTest::newRow("render mode") << "mode";
        QTest::newRow("flag") << "flag";
    }
    // Every row makes one edit on a fresh object and expects one signal for it, so an edit that
    // reported twice would fail as well.
    void writes()
    {
        QFETCH(QString, field);
        GLObjectBase o;
        GLObjectEditor e;
        e.setObject(&o);
        QSignalSpy changed(&e, &GLObjectEditor::changed);
        if (field == QLatin1String("position")) {
            // The box rounds before the object sees the value: 1.23456 is stored as 1.23. The
            // scale box below keeps four decimals, so 2.123456 becomes 2.1235.
            child<QDoubleSpinBox>(&e, "spinPosY")->setValue(1.23456);
            QCOMPARE(o.position, QVector3D(0, 1.23f, 0));
        } else if (field == QLatin1String("scale")) {
            child<QDoubleSpinBox>(&e, "spinScaleZ")->setValue(2.123456);
            QCOMPARE(o.scale, QVector3D(1, 1, 2.1235f));
        } else if (field == QLatin1String("rotation")) {
            child<SpinSlider>(&e, "spinRotationZ")->setValue(45);
            QCOMPARE(o.rotation.z(), 45.f);
            // Storing the angle is not enough, the world matrix has to be rebuilt too: 45 degrees
            // about Z takes the X axis to (cos 45, sin 45, 0).
            QVERIFY(near(o.world_matrix.map(QVector3D(1, 0, 0)), QVector3D(0.7071f, 0.7071f, 0)));
        } else if (field == QLatin1String("mode")) {
            child<QComboBox>(&e, "comboRenderMode")->setCurrentIndex(2);
            QCOMPARE(o.render_mode, GLenum(GL_LINE));
        } else {
            child<QCheckBox>(&e, "checkCastShadows")->setChecked(false);
            QCOMPARE(o.cast_shadow, false);
        }
        QCOMPARE(changed.count(), 1);
    }

    void rawMatrix()
    {
        GLObjectBase o;
        QMatrix4x4 m;
        m.translate(1, 2, 3);
        m.rotate(90, 0, 0, 1);
        o.setTransform(m);
        // Assigned to the field directly, because a setter such as setRotationX() would drop the
        // raw matrix. The 30 degrees have no effect until the raw matrix is discarded.
        o.rotation = QVector3D(0, 0, 30);
        GLObjectEditor e;
        e.setObject(&o);
        QPushButton *discard = child<QPushButton>(&e, "buttonDiscardRawMatrix");
        QVERIFY(discard->isEnabled());
        QSignalSpy changed(&e, &GLObjectEditor::changed);
        // The transform edit is held back from the object while the raw matrix is in force, yet
        // changed() is still sent. The box keeps its 50, which the discard further down picks up.
        child<QDoubleSpinBox>(&e, "spinPosX")->setValue(50);
        QCOMPARE(o.position, QVector3D(1, 2, 3));
        QVERIFY(o.raw_matrix);
        QCOMPARE(changed.count(), 1);
        // Only the transform is blocked by a raw matrix; a flag still goes straight to the object.
        child<QCheckBox>(&e, "checkVisible")->setChecked(false);
        QCOMPARE(o.visible, false);
        QCOMPARE(changed.count(), 2);
        // Discarding applies what the boxes show: x is the 50 typed earlier, y and z are the 2 and
        // 3 filled in from the matrix. It sends no changed() of its own.
        discard->click();
        QCOMPARE(changed.count(), 2);
        QVERIFY(!discard->isEnabled());
        QVERIFY(!o.raw_matrix);
        QCOMPARE(o.position, QVector3D(50, 2, 3));
        QCOMPARE(o.rotation, QVector3D(0, 0, 30));
        // Translate then rotate means that a point is turned first and moved second: (1, 1, 1)
        // turns to about (0.366, 1.366, 1) and lands on (50.366, 3.366, 4). The 90 degrees of the
        // raw matrix must be gone.
        QMatrix4x4 expected;
        expected.translate(50, 2, 3);
        expected.rotate(30, 0, 0, 1);
        QVERIFY(near(o.world_matrix.map(QVector3D(1, 1, 1)), expected.map(QVector3D(1, 1, 1))));
    }

    void coneAngles_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<double>("value");
        QTest::addColumn<float>("start");
        QTest::addColumn<float>("end");
        // The light starts with 30 and 60. A start of 90 passes the end, so the end is pushed up
        // to 90; likewise an end of 10 pulls the start down to 10. Edits that keep start below end
        // leave the other angle alone.
        QTest::newRow("start above end") << "spinLightAngleStart" << 90.0 << 90.f << 90.f;
        QTest::newRow("start below end") << "spinLightAngleStart" << 20.0 << 20.f << 60.f;
        QTest::newRow("end below start") << "spinLightAngleEnd" << 10.0 << 10.f << 10.f;
        QTest::newRow("end above start") << "spinLightAngleEnd" << 120.0 << 30.f << 120.f;
    }
    void coneAngles()
    {
        QFETCH(QString, slider);
        QFETCH(double, value);
        QFETCH(float, start);
        QFETCH(float, end);
        Light l;
        l.angle_start = 30;
        l.angle_end = 60;
        GLObjectEditor e;
        e.setObject(&l);
        // The temporary from toLatin1() lives until the end of this statement, so the pointer
        // stays valid during the lookup.
        child<SpinSlider>(&e, slider.toLatin1().constData())->setValue(value);
        QCOMPARE(l.angle_start, start);
        QCOMPARE(l.angle_end, end);
        // The slider that was not touched has to follow its coupled angle, or the form would
        // disagree with the light.
        QCOMPARE(child<SpinSlider>(&e, "spinLightAngleStart")->value(), double(start));
        QCOMPARE(child<SpinSlider>(&e, "spinLightAngleEnd")->value(), double(end));
    }

    void direction_data()
    {
        QTest::addColumn<QVector3D>("sliders");
        QTest::addColumn<QVector3D>("stored");
        QTest::newRow("0 1 1") << QVector3D(0, 1, 1) << QVector3D(0, 0.7071f, 0.7071f);
        // A zero vector cannot be normalised and has to be stored as zero. A NaN from dividing by
        // its length would fail near().
        QTest::newRow("all 0") << QVector3D(0, 0, 0) << QVector3D(0, 0, 0);
        QTest::newRow("-1 0 0") << QVector3D(-1, 0, 0) << QVector3D(-1, 0, 0);
    }
    void direction()
    {
        QFETCH(QVector3D, sliders);
        QFETCH(QVector3D, stored);
        Light l;
        GLObjectEditor e;
        e.setObject(&l);
        // The stored vector is normalised, but the sliders must keep the raw numbers between
        // edits. With Y at 1 the light holds (0, 0.7071, 0.7071); if Z were then combined with
        // that stored Y, the result would be (0, 0.577, 0.816) and not two equal parts.
        child<SpinSlider>(&e, "spinLightDirectionX")->setValue(sliders.x());
        child<SpinSlider>(&e, "spinLightDirectionY")->setValue(sliders.y());
        child<SpinSlider>(&e, "spinLightDirectionZ")->setValue(sliders.z());
        QVERIFY(near(l.direction, stored));
    }

    void lightValues()
    {
        Light l;
        GLObjectEditor e;
        e.setObject(&l);
        QSignalSpy changed(&e, &GLObjectEditor::changed);
        child<ColorButton>(&e, "buttonLightColor")->setColor(QColor(0, 0, 255, 100));
        QCOMPARE(l.material.color_diffuse, QColor(0, 0, 255, 100));
        // The alpha of 100 makes the light's material translucent, so the colour edit must also
        // move the object to pass 1.
        QCOMPARE(l.pass, 1);
        child<QComboBox>(&e, "comboLightType")->setCurrentIndex(1);
        QCOMPARE(l.light_type, int(Light::Directional));
        child<SpinSlider>(&e, "spinLightDecayQuadratic")->setValue(3.5);
        QCOMPARE(l.decay_quadratic, 3.5f);
        QCOMPARE(changed.count(), 3);
    }

    void cameraValues()
    {
        Camera c;
        c.fov = 45;
        c.mirror_x = true;
        GLObjectEditor e;
        e.setObject(&c);
        QCOMPARE(child<SpinSlider>(&e, "spinCameraFOV")->value(), 45.0);
        QVERIFY(child<QCheckBox>(&e, "checkCameraMirrorX")->isChecked());
        QSignalSpy changed(&e, &GLObjectEditor::changed);
        // Mirrors write on the user's click only.
        child<QCheckBox>(&e, "checkCameraMirrorY")->setChecked(true);
        QCOMPARE(changed.count(), 0);
        // The click unchecks the box that setChecked() had just checked, so false is what gets
        // written; the signal count is what shows that the click reached the editor.
        child<QCheckBox>(&e, "checkCameraMirrorY")->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.mirror_y, false);
        child<QDoubleSpinBox>(&e, "spinCameraDepthEnd")->setValue(500.123456);
        QCOMPARE(c.depth_end, 500.12346f);
        QCOMPARE(c.mirror_x, true);
    }

    void lineWidth_data()
    {
        QTest::addColumn<float>("width");
        QTest::addColumn<bool>("editBox");
        QTest::addColumn<float>("after");
        // The view's width (negative) stays until its box is edited.
        QTest::newRow("negative, other edit") << -1.f << false << -1.f;
        QTest::newRow("negative, box edited") << -1.f << true << 2.5f;
        QTest::newRow("positive, other edit") << 3.f << false << 3.f;
        QTest::newRow("positive, box edited") << 3.f << true << 2.5f;
    }
    void lineWidth()
    {
        QFETCH(float, width);
        QFETCH(bool, editBox);
        QFETCH(float, after);
        GLObjectBase o;
        o.line_width = width;
        GLObjectEditor e;
        e.setObject(&o);
        // A negative width is displayed as 0. That 0 belongs to the display and must not replace
        // the -1 when some other widget is edited.
        QCOMPARE(child<QDoubleSpinBox>(&e, "spinLineWidth")->value(), double(qMax(width, 0.f)));
        if (editBox)
            child<QDoubleSpinBox>(&e, "spinLineWidth")->setValue(2.5);
        else
            child<QCheckBox>(&e, "checkAcceptFog")->setChecked(false);
        QCOMPARE(o.line_width, after);
    }

    void unknownRenderMode()
    {
        GLObjectBase o;
        o.render_mode = 0x1234;
        GLObjectEditor e;
        e.setObject(&o);
        QCOMPARE(child<QComboBox>(&e, "comboRenderMode")->currentIndex(), -1);
        // With no entry selected, an edit elsewhere must not write the render mode back, or the
        // unlisted value would be lost.
        child<QCheckBox>(&e, "checkAcceptLight")->setChecked(false);
        QCOMPARE(o.render_mode, GLenum(0x1234));
    }

    void screenshot()
    {
        Light l;
        l.name = QStringLiteral("Lamp");
        l.light_type = Light::Cone;
        l.angle_start = 30;
        l.angle_end = 45;
        l.material.color_diffuse = QColor(255, 200, 100);
        GLObjectEditor e;
        e.setObject(&l);
        e.resize(329, 891);
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        const QString folder =
            qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/tests/glstage-shots");
        // QPixmap::save() does not create directories, so the folder has to exist first. The
        // picture is written for people to look at; the test checks that saving worked, not what
        // it shows.
        QDir().mkpath(folder);
        QVERIFY(e.grab().save(folder + QStringLiteral("/globjecteditor.png")));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included after it.
QTEST_MAIN(tst_GLObjectEditor)
#include "tst_globjecteditor.moc"
