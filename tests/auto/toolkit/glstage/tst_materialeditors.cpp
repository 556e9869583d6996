// The texture slot and material editors: what they show of a map or a
// material, what they give back, which edits emit changed() and how often,
// the reflection faces from a folder, and the file choosers put in place
// of Qt's dialogs.

#include <glstage/editordialogs.h>
#include <glstage/materialeditor.h>
#include <glstage/materialmapeditor.h>

#include <common/testfiles.h>
#include <kel/colorbutton.h>
#include <kel/iconedlabel.h>
#include <kel/spinslider.h>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Answers the editors' file and folder questions with a given text, and
// counts them.
struct Chooser
{
    // Installs the answers for both the file and the folder question at once. The lambdas capture
    // this, so a Chooser has to stay where it was built and be alive whenever a button under test
    // is clicked. Each test that clicks a select or load button therefore builds one before the
    // click.
    explicit Chooser(const QString &answer)
    {
        EditorDialogs::openFile = [this, answer](QWidget *, const QString &caption, const QString &start,
                                                 const QString &filter) {
            ++asked;
            lastCaption = caption;
            lastStart = start;
            lastFilter = filter;
            return answer;
        };
        // A folder question has no filter, so lastFilter keeps whatever the last file question
        // left in it.
        EditorDialogs::openFolder = [this, answer](QWidget *, const QString &caption, const QString &start) {
            ++asked;
            lastCaption = caption;
            lastStart = start;
            return answer;
        };
    }
    ~Chooser()
    {
        // The hooks hold a pointer to this object, so they have to be replaced before it goes.
        // What was installed before the constructor ran is not put back: from here on both
        // questions are answered with an empty string, which the editors take as a cancelled
        // dialog.
        EditorDialogs::openFile = [](QWidget *, const QString &, const QString &, const QString &) {
            return QString();
        };
        EditorDialogs::openFolder = [](QWidget *, const QString &, const QString &) { return QString(); };
    }
    int asked = 0;
    QString lastCaption, lastStart, lastFilter;
};

// Finds a widget by its object name and its type, at any depth below w. A widget of the right name
// but another type is not found either. qFatal ends the whole test program, so callers use the
// result without a null check.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// A map with a telling value in every field set here, so that a test can tell what the editor
// carries through from what it drops. The amount has three decimals on purpose: 0.123 comes back
// from the editor as 0.12.
Map sampleMap()
{
    Map m;
    m.bitmap_path = QStringLiteral("/data/tex/wood.png");
    m.bitmap_id = 7;
    m.color_amount = 0.123f;
    m.color_offset = -0.5f;
    m.bitmap_scale = QPointF(2.5, 3);
    m.bitmap_offset = QPointF(4, 4);
    m.reserved_text = QStringLiteral("kept?");
    m.reserved_value = 9;
    return m;
}

// Saves a picture of the widget as a PNG under the folder named by TQL_BINARY_DIR, overwriting an
// earlier one. The result of save() is not looked at, so a picture that can't be written does not
// fail the test.
void shot(QWidget *w, const QString &name)
{
    const QString folder = qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/tests/glstage-shots");
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace

// Each test builds its own editor, so no state passes from one to the next. A slot whose name ends
// in _data only fills the table for the slot of the same name without the ending, which Qt Test
// then runs once per row.
class tst_MaterialEditors : public QObject
{
    Q_OBJECT

private slots:
    void mapShown()
    {
        MaterialMapEditor e;
        // The spy is attached before setMap(), so that the count of 0 below proves that loading a
        // map is silent. Otherwise an owner that calls setMap() would be told of an edit nobody
        // made.
        QSignalSpy changed(&e, &MaterialMapEditor::changed);
        e.setMap(sampleMap());
        QCOMPARE(changed.count(), 0);
        QLineEdit *line = child<QLineEdit>(&e, "linePath");
        QCOMPARE(line->text(), QStringLiteral("wood.png"));
        // The line shows the file name only. The full path travels in the dynamic property GLpath,
        // and map() has to give back that one and not the visible text.
        QCOMPARE(line->property("GLpath").toString(), QStringLiteral("/data/tex/wood.png"));
        // The path changes through the buttons only.
        QVERIFY(line->isReadOnly());
        const Map m = e.map();
        QCOMPARE(m.bitmap_path, QStringLiteral("/data/tex/wood.png"));
        // The amount passes through a widget with two decimals, so 0.123 returns as 0.12. The
        // offset -0.5 and the scale fit and return unchanged.
        QCOMPARE(m.color_amount, 0.12f);
        QCOMPARE(m.color_offset, -0.5f);
        QCOMPARE(m.bitmap_scale, QPointF(2.5, 3));
        // These fields are not edited here, so map() returns them with default values, not with
        // the 7, (4, 4), "kept?" and 9 that went in. A caller who needs the old values must keep
        // them itself.
        QCOMPARE(m.bitmap_id, GLuint(0));
        QCOMPARE(m.bitmap_offset, QPointF(0, 0));
        QCOMPARE(m.reserved_text, QString());
        QCOMPARE(m.reserved_value, -1.f);
    }

    // An editor that was never given a map must still return a neutral one: amount 1, offset 0,
    // scale 1 and no path.
    void mapDefaults()
    {
        MaterialMapEditor e;
        const Map m = e.map();
        QCOMPARE(m.color_amount, 1.f);
        QCOMPARE(m.color_offset, 0.f);
        QCOMPARE(m.bitmap_scale, QPointF(1, 1));
        QCOMPARE(m.bitmap_path, QString());
    }

    void mapAmountBeyondSlider()
    {
        MaterialMapEditor e;
        QSignalSpy changed(&e, &MaterialMapEditor::changed);
        // The value is entered in the spin box inside the slider widget, and map() must return the
        // 5 unclipped. Box and slider form one control, so the edit may emit changed() only once.
        child<SpinSlider>(&e, "sliderAmount")->spinBox()->setValue(5);
        QCOMPARE(e.map().color_amount, 5.f);
        QCOMPARE(changed.count(), 1);
        child<QDoubleSpinBox>(&e, "spinScaleY")->setValue(0.5);
        QCOMPARE(e.map().bitmap_scale, QPointF(1, 0.5));
        // The spy counts from its creation, so 2 means one more signal for the scale edit.
        QCOMPARE(changed.count(), 2);
    }

    // The emitted column fits a simple sum: one signal when the shown file name changes, and one
    // for the button's own action. Going from wood.png to stone.png gives 2, while another folder
    // with the same wood.png gives 1.
    void mapButtons_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("emitted");
        QTest::newRow("pick, new name") << "/data/tex/wood.png"
                                        << "/other/stone.png"
                                        << "buttonSelect"
                                        << "/other/stone.png" << 2;
        QTest::newRow("pick, same name") << "/data/tex/wood.png"
                                         << "/other/wood.png"
                                         << "buttonSelect"
                                         << "/other/wood.png" << 1;
        // An empty answer is how the chooser reports a cancelled dialog. The old path has to stay,
        // and nothing may be emitted.
        QTest::newRow("pick cancelled") << "/data/tex/wood.png"
                                        << ""
                                        << "buttonSelect"
                                        << "/data/tex/wood.png" << 0;
        QTest::newRow("clear") << "/data/tex/wood.png"
                               << ""
                               << "buttonClear"
                               << "" << 2;
        // The text does not change here, as it was empty before, but the button still emits its
        // own signal, hence 1 and not 0.
        QTest::newRow("clear an empty slot") << ""
                                             << ""
                                             << "buttonClear"
                                             << "" << 1;
    }
    void mapButtons()
    {
        QFETCH(QString, start);
        QFETCH(QString, answer);
        QFETCH(QString, button);
        QFETCH(QString, path);
        QFETCH(int, emitted);
        // The chooser must be in place before the click, as the select button asks its question
        // during click().
        Chooser chooser(answer);
        MaterialMapEditor e;
        Map m;
        m.bitmap_path = start;
        e.setMap(m);
        // The spy is created after setMap(), so it counts only what the click causes.
        QSignalSpy changed(&e, &MaterialMapEditor::changed);
        // The temporary byte array lives until the end of the full expression, so the name pointer
        // stays valid while child() searches.
        child<QToolButton>(&e, button.toLatin1().constData())->click();
        QCOMPARE(changed.count(), emitted);
        QCOMPARE(e.map().bitmap_path, path);
        if (button == QLatin1String("buttonSelect")) {
            QCOMPARE(chooser.asked, 1);
            QCOMPARE(chooser.lastCaption, QStringLiteral("Select image"));
            // The dialog has to open at the current path, so the full path is passed on and not
            // just the shown file name.
            QCOMPARE(chooser.lastStart, start);
            QCOMPARE(chooser.lastFilter,
                     QStringLiteral("Images(*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.tga);;All files(*)"));
        }
    }

    void mapThumbnail()
    {
        // The folder and the image in it are removed when dir goes out of scope, so nothing here
        // may rely on the file after the test.
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("red.png"));
        QImage i(8, 8, QImage::Format_RGB32);
        i.fill(Qt::red);
        QVERIFY(i.save(image));
        MaterialMapEditor e;
        Map m;
        m.bitmap_path = image;
        e.setMap(m);
        IconedLabel *label = child<IconedLabel>(&e, "iconedLabel");
        // The thumbnail is loaded by setMap() itself, before the editor has been shown.
        QVERIFY(!label->icon().isNull());
        e.resize(400, 100);
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        // The label gets its size while layout events are processed, so the comparison is retried
        // until it holds or times out. Once the label is square, the icon size must have followed
        // it.
        QTRY_COMPARE(label->width(), label->height());
        QCOMPARE(label->iconSize(), label->size());
        child<QToolButton>(&e, "buttonClear")->click();
        QVERIFY(label->icon().isNull());
        // No such file was written. The icon must become null, but the path must survive: a
        // missing image is no reason to lose the user's setting.
        m.bitmap_path = dir.filePath(QStringLiteral("none.png"));
        e.setMap(m);
        QVERIFY(label->icon().isNull());
        QCOMPARE(e.map().bitmap_path, m.bitmap_path);
    }

    void mapSquareAt100()
    {
        MaterialMapEditor e;
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        IconedLabel *label = child<IconedLabel>(&e, "iconedLabel");
        // Equal minimum and maximum heights pin the label to 100, so the layout can't choose the
        // height and only the width is left to follow. With a 500 wide editor, a label that did
        // not keep itself square would not be expected to end at 100.
        label->setMinimumHeight(100);
        label->setMaximumHeight(100);
        e.resize(500, 100);
        QTRY_COMPARE(label->height(), 100);
        QTRY_COMPARE(label->width(), 100);
        QCOMPARE(label->iconSize(), QSize(100, 100));
    }

    // Sends a material through the editor and compares what comes back. Each map slot gets a value
    // of its own, so that two slots swapped in loading or reading would show up.
    void materialRoundTrip()
    {
        Material in;
        in.name = QStringLiteral("brick");
        // The alpha of 128 is part of the check, as QColor compares it too: a colour button that
        // dropped it would fail here.
        in.color_diffuse = QColor(200, 100, 50, 128);
        in.color_specular = QColor(10, 20, 30);
        in.color_self_illumination = QColor(1, 2, 3);
        in.glass = true;
        in.transparency = 0.25f;
        in.reflectivity = 0.5f;
        in.iof = 1.33f;
        in.dispersion = 0.07f;
        in.map_diffuse = sampleMap();
        in.map_normal.bitmap_path = QStringLiteral("/t/bump.png");
        in.map_normal.color_amount = 0.5f;
        in.map_relief.bitmap_path = QStringLiteral("/t/relief.png");
        in.map_specularity.color_amount = 0.75f;
        in.map_self_illumination.bitmap_path = QStringLiteral("glow.png");
        in.map_specular.bitmap_scale = QPointF(4, 5);
        in.map_reflection.size = 256;
        in.map_reflection.format = GL_RGB8;
        // Each face has its number in the path, so a mix-up of two faces can't go unnoticed.
        for (int f = 0; f < 6; ++f)
            in.map_reflection.pathes[f] = QStringLiteral("/sky/face%1.png").arg(f);
        MaterialEditor e;
        QSignalSpy changed(&e, &MaterialEditor::changed);
        e.setMaterial(in);
        QCOMPARE(changed.count(), 0);
        // Face index 4 is the top one, so its line must show face4.png, the name without the /sky
        // folder.
        QCOMPARE(child<QLineEdit>(&e, "lineReflTop")->text(), QStringLiteral("face4.png"));
        const Material out = e.material();
        QCOMPARE(out.name, in.name);
        QCOMPARE(out.map_reflection.size, 256);
        QCOMPARE(out.map_reflection.format, GLenum(GL_RGB8));
        QCOMPARE(out.color_diffuse, in.color_diffuse);
        QCOMPARE(out.color_specular, in.color_specular);
        QCOMPARE(out.color_self_illumination, in.color_self_illumination);
        QCOMPARE(out.glass, true);
        QCOMPARE(out.transparency, 0.25f);
        QCOMPARE(out.reflectivity, 0.5f);
        QCOMPARE(out.iof, 1.33f);
        QCOMPARE(out.dispersion, 0.07f);
        QCOMPARE(out.map_diffuse.bitmap_path, in.map_diffuse.bitmap_path);
        // The nested map editor rounds 0.123 just as it does when used alone, and it also returns
        // the texture id as 0 instead of 7.
        QCOMPARE(out.map_diffuse.color_amount, 0.12f);
        QCOMPARE(out.map_diffuse.bitmap_id, GLuint(0));
        QCOMPARE(out.map_normal.bitmap_path, QStringLiteral("/t/bump.png"));
        QCOMPARE(out.map_normal.color_amount, 0.5f);
        QCOMPARE(out.map_relief.bitmap_path, QStringLiteral("/t/relief.png"));
        QCOMPARE(out.map_specularity.color_amount, 0.75f);
        QCOMPARE(out.map_self_illumination.bitmap_path, QStringLiteral("glow.png"));
        QCOMPARE(out.map_specular.bitmap_scale, QPointF(4, 5));
        QCOMPARE(out.map_reflection.pathes, in.map_reflection.pathes);
        QCOMPARE(out.map_reflection.id, GLuint(0));
        // The editor is never shown in this test, so isVisible() would be false for every child.
        // isVisibleTo() asks whether the frame would appear if the editor were shown, which proves
        // that it starts hidden.
        QVERIFY(!child<QFrame>(&e, "frameReflection")->isVisibleTo(&e));
    }

    // The values of an editor that never received a material: a refraction of 1 and a dispersion
    // of 0.1, both taken from its widgets.
    void materialDefaults()
    {
        MaterialEditor e;
        const Material m = e.material();
        QCOMPARE(m.iof, 1.f);
        QCOMPARE(m.dispersion, 0.1f);
        QCOMPARE(m.name, QString());
    }

    // Each row names one kind of control; the test picks the widget and the edit from that text. A
    // row with an unknown name would fall into the last branch and test the transparency again.
    void materialEdits_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("diffuse amount") << "amount";
        QTest::newRow("glass") << "glass";
        QTest::newRow("colour") << "colour";
        QTest::newRow("transparency") << "transparency";
    }
    void materialEdits()
    {
        QFETCH(QString, what);
        MaterialEditor e;
        e.setMaterial(Material());
        QSignalSpy changed(&e, &MaterialEditor::changed);
        // Three edits in a row, each to a value other than the one before: 0.1, 0.2, 0.3 for the
        // sliders, a new red part for the colour, a flip for the check box. This catches a control
        // that emits twice as well as one that falls silent after its first edit.
        for (int step = 1; step <= 3; ++step) {
            // The slider is looked up inside mapDiffuse and not from the editor itself, as the map
            // editors use the same child names and the search could end in another slot. The
            // nested changed() must be passed on by the material editor.
            if (what == QLatin1String("amount"))
                child<SpinSlider>(child<MaterialMapEditor>(&e, "mapDiffuse"), "sliderAmount")
                    ->setValue(step / 10.0);
            else if (what == QLatin1String("glass"))
                child<QCheckBox>(&e, "checkGlass")->toggle();
            else if (what == QLatin1String("colour"))
                child<ColorButton>(&e, "colorSpecular")->setColor(QColor(step, 0, 0));
            else
                child<SpinSlider>(&e, "spinTransparent")->setValue(step / 10.0);
            // The spy is never cleared, so after step 3 the total must be 3.
            QCOMPARE(changed.count(), step);
        }
    }

    void cubeFolder()
    {
        QTemporaryDir dir;
        // The files hold only an x, so faces are matched by name and not by content. Back.jpg
        // checks that case does not matter, and frontal.png that a name which merely starts with a
        // face's name is not taken for it.
        for (const char *name : {"front.png", "Back.jpg", "top.tga", "frontal.png", "notes.txt"})
            QVERIFY(TestFiles::writeFile(dir.filePath(QLatin1String(name)), "x"));
        // A folder whose name looks like a file for the left face. It must be passed over, which
        // the empty face 2 below confirms.
        QDir().mkpath(dir.filePath(QStringLiteral("left.d")));
        Chooser chooser(dir.path());
        MaterialEditor e;
        Material m;
        // All six faces start with a path, so the test can tell a face that was emptied from one
        // that was never set.
        for (int f = 0; f < 6; ++f)
            m.map_reflection.pathes[f] = QStringLiteral("/old/%1.png").arg(f);
        e.setMaterial(m);
        QSignalSpy changed(&e, &MaterialEditor::changed);
        child<QPushButton>(&e, "buttonLoadCubeDir")->click();
        // Several faces change at once, but the owner is told a single time, after one click.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(chooser.lastCaption, QStringLiteral("Select directory"));
        // The folder question starts from the path of face 0, passed on as it is with the file
        // name.
        QCOMPARE(chooser.lastStart, QStringLiteral("/old/0.png"));
        const QVector<QString> faces = e.material().map_reflection.pathes;
        QCOMPARE(faces.at(0), dir.filePath(QStringLiteral("front.png")));
        QCOMPARE(faces.at(1), dir.filePath(QStringLiteral("Back.jpg")));
        // Faces without a matching file are cleared: left, right and bottom must not keep their
        // old pictures beside the new ones.
        QCOMPARE(faces.at(2), QString());
        QCOMPARE(faces.at(3), QString());
        QCOMPARE(faces.at(4), dir.filePath(QStringLiteral("top.tga")));
        QCOMPARE(faces.at(5), QString());
        QCOMPARE(child<QLineEdit>(&e, "lineReflBack")->text(), QStringLiteral("Back.jpg"));
    }

    void cubeFolderCancelled()
    {
        // The braces matter: with round brackets this line would declare a function, and no
        // chooser would be installed.
        Chooser chooser{QString()};
        MaterialEditor e;
        QSignalSpy changed(&e, &MaterialEditor::changed);
        child<QPushButton>(&e, "buttonLoadCubeDir")->click();
        QCOMPARE(chooser.asked, 1);
        QCOMPARE(changed.count(), 0);
    }

    // The face column is the index into pathes that the named button must act on: front 0, left 2,
    // right 3, top 4, bottom 5. Unlike the buttons of a map slot, a changed face emits one signal.
    void faceButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("face");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("emitted");
        QTest::newRow("select front") << "buttonReflFrontSelect"
                                      << "/sky/f.png" << 0 << "/sky/f.png" << 1;
        QTest::newRow("select bottom") << "buttonReflBottomSelect"
                                       << "/sky/b.png" << 5 << "/sky/b.png" << 1;
        // With an empty answer the face must keep the /old/2.png it was loaded with, and nothing
        // is emitted.
        QTest::newRow("select cancelled") << "buttonReflLeftSelect"
                                          << "" << 2 << "/old/2.png" << 0;
        QTest::newRow("clear right") << "buttonReflRightClear"
                                     << "" << 3 << "" << 1;
        QTest::newRow("clear top") << "buttonReflTopClear"
                                   << "" << 4 << "" << 1;
    }
    void faceButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(int, face);
        QFETCH(QString, path);
        QFETCH(int, emitted);
        // Installed for the clear rows too, though their empty answer plays no part in the
        // expected result.
        Chooser chooser(answer);
        MaterialEditor e;
        Material m;
        for (int f = 0; f < 6; ++f)
            m.map_reflection.pathes[f] = QStringLiteral("/old/%1.png").arg(f);
        e.setMaterial(m);
        QSignalSpy changed(&e, &MaterialEditor::changed);
        child<QToolButton>(&e, button.toLatin1().constData())->click();
        QCOMPARE(changed.count(), emitted);
        QCOMPARE(e.material().map_reflection.pathes.at(face), path);
    }

    // Writes pictures for a person to look at. Nothing is compared with a stored image, so the
    // test fails only if a window does not appear or a child is missing.
    void screenshots()
    {
        MaterialEditor e;
        Material m;
        m.color_diffuse = QColor(200, 80, 40, 160);
        m.map_diffuse.bitmap_path = QStringLiteral("/textures/brick.png");
        e.setMaterial(m);
        // The reflection frame is hidden in a new editor, so it has to be shown by hand to get
        // into the picture.
        child<QFrame>(&e, "frameReflection")->show();
        e.resize(470, 1100);
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        shot(&e, QStringLiteral("materialeditor"));
        MaterialMapEditor map;
        map.setMap(m.map_diffuse);
        map.resize(587, 138);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        shot(&map, QStringLiteral("materialmapeditor"));
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below it
// because the test class is declared in this source file and not in a header.
QTEST_MAIN(tst_MaterialEditors)
#include "tst_materialeditors.moc"
