/*
 * Shows a material in a form and builds a new one from the form's widgets. setMaterial fills the
 * widgets and keeps a copy, from which material() takes the values that have no widget. Edits are
 * reported through changed(), and the active flag silences materialChanged while code fills the
 * form. For the six cube faces the full path lives in the GLpath property of a line edit, whose
 * text is just the file name.
 */
#include "materialeditor.h"

#include "editordialogs.h"
#include "ui_materialeditor.h"

#include <QEvent>

MaterialEditor::MaterialEditor(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::MaterialEditor)
{
    ui->setupUi(this);
    ui->frameReflection->hide();
    active = true;
}

MaterialEditor::~MaterialEditor()
{
    // The child widgets are destroyed through Qt's parent ownership; the Ui object is a plain
    // struct outside it and needs its own delete.
    delete ui;
}

// The index is not checked and must be 0 .. 5. The order of the lines has to match the order of
// pathes in the cube texture, since both use the same face number.
QLineEdit *MaterialEditor::faceLine(int face) const
{
    QLineEdit *const lines[6] = {ui->lineReflFront, ui->lineReflBack, ui->lineReflLeft,
                                 ui->lineReflRight, ui->lineReflTop,  ui->lineReflBottom};
    return lines[face];
}

void MaterialEditor::setFace(int face, const QString &path)
{
    QLineEdit *line = faceLine(face);
    line->setProperty("GLpath", path);
    // "sky/up.png" shows as "up.png". Without a slash lastIndexOf gives -1, so the text starts at
    // 0 and is the whole path.
    line->setText(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

void MaterialEditor::setMaterial(const Material &m)
{
    // Setting widget values can raise their change signals; materialChanged drops them until
    // active is true again.
    active = false;
    m_last = m;
    ui->colorDiffuse->setColor(m.color_diffuse);
    ui->colorSpecular->setColor(m.color_specular);
    ui->colorSelfIllum->setColor(m.color_self_illumination);
    ui->checkGlass->setChecked(m.glass);
    ui->spinTransparent->setValue(m.transparency);
    ui->spinReflect->setValue(m.reflectivity);
    ui->spinIOF->setValue(m.iof);
    ui->spinDispersion->setValue(m.dispersion);
    ui->mapDiffuse->setMap(m.map_diffuse);
    ui->mapSpecular->setMap(m.map_specular);
    ui->mapSelfIllum->setMap(m.map_self_illumination);
    ui->mapSpecularity->setMap(m.map_specularity);
    ui->mapBump->setMap(m.map_normal);
    ui->mapRelief->setMap(m.map_relief);
    for (int face = 0; face < 6; ++face)
        setFace(face, m.map_reflection.pathes.value(face));
    active = true;
}

Material MaterialEditor::material() const
{
    Material m;
    // The form has no widgets for the name and the cube's size and format; without these lines an
    // edit would reset them to defaults.
    m.name = m_last.name;
    m.map_reflection.size = m_last.map_reflection.size;
    m.map_reflection.format = m_last.map_reflection.format;
    m.color_diffuse = ui->colorDiffuse->color();
    m.color_specular = ui->colorSpecular->color();
    m.color_self_illumination = ui->colorSelfIllum->color();
    m.glass = ui->checkGlass->isChecked();
    m.transparency = float(ui->spinTransparent->value());
    m.reflectivity = float(ui->spinReflect->value());
    m.iof = float(ui->spinIOF->value());
    m.dispersion = float(ui->spinDispersion->value());
    m.map_diffuse = ui->mapDiffuse->map();
    m.map_specular = ui->mapSpecular->map();
    m.map_self_illumination = ui->mapSelfIllum->map();
    m.map_specularity = ui->mapSpecularity->map();
    m.map_normal = ui->mapBump->map();
    m.map_relief = ui->mapRelief->map();
    // Read from the property because the visible text has lost its folder.
    for (int face = 0; face < 6; ++face)
        m.map_reflection.pathes[face] = faceLine(face)->property("GLpath").toString();
    return m;
}

void MaterialEditor::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void MaterialEditor::materialChanged()
{
    if (active)
        emit changed();
}

void MaterialEditor::selectFace(int face)
{
    const QString path =
        EditorDialogs::openFile(this, QStringLiteral("Select image"),
                                faceLine(face)->property("GLpath").toString(), EditorDialogs::imageFilter());
    // An empty path means nothing was chosen, so the face stays as it was.
    if (path.isEmpty())
        return;
    setFace(face, path);
    if (active)
        emit changed();
}

void MaterialEditor::clearFace(int face)
{
    faceLine(face)->setText(QString());
    faceLine(face)->setProperty("GLpath", QString());
    if (active)
        emit changed();
}

void MaterialEditor::on_buttonLoadCubeDir_clicked()
{
    const QString folder = EditorDialogs::openFolder(this, QStringLiteral("Select directory"),
                                                     ui->lineReflFront->property("GLpath").toString());
    if (folder.isEmpty())
        return;
    // A temporary that only collects the paths; they replace all six faces, including those chosen
    // one by one before.
    GLCubeTexture faces(0);
    faces.loadPathesFromDirectory(folder);
    // Silenced during the six updates, so that the folder counts as one edit with a single
    // changed() at the end.
    active = false;
    for (int face = 0; face < 6; ++face)
        setFace(face, faces.pathes.value(face));
    active = true;
    emit changed();
}
