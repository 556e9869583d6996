/*
 * Shows the fields of one scene object in a form and writes edits straight back to it. setObject
 * fills the widgets while active is false, so signals set off by the filling return early from
 * objectChanged; after a user's edit objectChanged copies the widgets to the object and emits
 * changed. The light and camera groups appear only for objects of that type. A raw matrix shields
 * the transform from edits until the discard button replaces it with the values shown.
 */
#include "globjecteditor.h"

#include "camera.h"
#include "globjectbase.h"
#include "light.h"
#include "ui_globjecteditor.h"

#include <QEvent>

GLObjectEditor::GLObjectEditor(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::GLObjectEditor)
{
    // setupUi can set off widget signals while the form is half built; the slots that test active
    // then return at once.
    active = false;
    ui->setupUi(this);
    active = true;
    // The order has to match the entries of comboRenderMode, as an index in one is used in the
    // other.
    rmodes << 0 << GL_POINT << GL_LINE << GL_FILL;
    for (QWidget *group : {static_cast<QWidget *>(ui->groupLight), static_cast<QWidget *>(ui->groupCamera)}) {
        group->setEnabled(false);
        group->hide();
    }
}

GLObjectEditor::~GLObjectEditor()
{
    delete ui;
}

void GLObjectEditor::setObject(GLObjectBase *o)
{
    object = o;
    if (!o) {
        for (QWidget *group :
             {static_cast<QWidget *>(ui->groupLight), static_cast<QWidget *>(ui->groupCamera)}) {
            group->setEnabled(false);
            group->hide();
        }
        return;
    }
    ui->buttonDiscardRawMatrix->setEnabled(o->raw_matrix);
    active = false;
    m_lineWidthEdited = false;
    ui->spinPosX->setValue(o->position.x());
    ui->spinPosY->setValue(o->position.y());
    ui->spinPosZ->setValue(o->position.z());
    ui->spinRotationX->setValue(o->rotation.x());
    ui->spinRotationY->setValue(o->rotation.y());
    ui->spinRotationZ->setValue(o->rotation.z());
    ui->spinScaleX->setValue(o->scale.x());
    ui->spinScaleY->setValue(o->scale.y());
    ui->spinScaleZ->setValue(o->scale.z());
    ui->spinLineWidth->setValue(o->line_width);
    ui->checkVisible->setChecked(o->visible);
    ui->checkAcceptLight->setChecked(o->accept_light);
    ui->checkAcceptFog->setChecked(o->accept_fog);
    ui->checkCastShadows->setChecked(o->cast_shadow);
    ui->checkReceiveShadows->setChecked(o->receive_shadow);
    // A mode missing from rmodes gives -1, which leaves the combo without a current entry.
    ui->comboRenderMode->setCurrentIndex(rmodes.indexOf(int(o->render_mode)));

    const bool isLight = o->type == GLObjectBase::TypeLight;
    ui->groupLight->setEnabled(isLight);
    ui->groupLight->setVisible(isLight);
    if (isLight) {
        // The cast relies on the type field alone, so only a Light may carry TypeLight.
        const Light *l = static_cast<const Light *>(o);
        ui->buttonLightColor->setColor(l->material.color_diffuse);
        ui->comboLightType->setCurrentIndex(l->light_type);
        ui->spinLightIntensity->setValue(l->intensity);
        ui->spinLightDecayConst->setValue(l->decay_const);
        ui->spinLightDecayLinear->setValue(l->decay_linear);
        ui->spinLightDecayQuadratic->setValue(l->decay_quadratic);
        // The start angle goes in first. Its slot may push the end box up, but the next line then
        // sets the end: going from 30 and 40 to 50 and 60, the end reads 50 for a moment, then 60.
        ui->spinLightAngleStart->setValue(l->angle_start);
        ui->spinLightAngleEnd->setValue(l->angle_end);
        ui->spinLightDirectionX->setValue(l->direction.x());
        ui->spinLightDirectionY->setValue(l->direction.y());
        ui->spinLightDirectionZ->setValue(l->direction.z());
    }
    const bool isCamera = o->type == GLObjectBase::TypeCamera;
    ui->groupCamera->setEnabled(isCamera);
    ui->groupCamera->setVisible(isCamera);
    if (isCamera) {
        const Camera *c = static_cast<const Camera *>(o);
        ui->checkCameraMirrorX->setChecked(c->mirror_x);
        ui->checkCameraMirrorY->setChecked(c->mirror_y);
        ui->spinCameraFOV->setValue(c->fov);
        ui->spinCameraDepthStart->setValue(c->depth_start);
        ui->spinCameraDepthEnd->setValue(c->depth_end);
    }
    active = true;
}

// The rotation setters clear raw_matrix, so this call gives up a raw matrix for the rotation and
// scale in the boxes; nothing is extracted from the matrix. Position and scale are written
// directly and therefore need buildTransform.
void GLObjectEditor::writeTransform()
{
    object->position.setX(float(ui->spinPosX->value()));
    object->buildTransform();
    object->position.setY(float(ui->spinPosY->value()));
    object->buildTransform();
    object->position.setZ(float(ui->spinPosZ->value()));
    object->buildTransform();
    object->setRotationX(float(ui->spinRotationX->value()));
    object->setRotationY(float(ui->spinRotationY->value()));
    object->setRotationZ(float(ui->spinRotationZ->value()));
    const float scales[3] = {float(ui->spinScaleX->value()), float(ui->spinScaleY->value()),
                             float(ui->spinScaleZ->value())};
    for (int axis = 0; axis < 3; ++axis) {
        object->scale[axis] = scales[axis];
        object->raw_matrix = false;
        object->buildTransform();
    }
}

void GLObjectEditor::objectChanged()
{
    if (!active || !object)
        return;
    if (sender() == ui->spinLineWidth)
        m_lineWidthEdited = true;
    if (!object->raw_matrix)
        writeTransform();
    // A negative width is kept until its own spin box is touched: with the default -1, an edit of
    // the position leaves -1 in place, whatever the box shows.
    if (object->line_width >= 0.f || m_lineWidthEdited)
        object->line_width = float(ui->spinLineWidth->value());
    object->visible = ui->checkVisible->isChecked();
    object->accept_light = ui->checkAcceptLight->isChecked();
    object->accept_fog = ui->checkAcceptFog->isChecked();
    object->cast_shadow = ui->checkCastShadows->isChecked();
    object->receive_shadow = ui->checkReceiveShadows->isChecked();
    // A mode the list does not hold (no entry current) stays as it is.
    const int mode = ui->comboRenderMode->currentIndex();
    if (mode >= 0 && mode < rmodes.size())
        object->render_mode = GLenum(rmodes.at(mode));
    if (object->type == GLObjectBase::TypeLight) {
        Light *l = static_cast<Light *>(object);
        l->material.color_diffuse = ui->buttonLightColor->color();
        // The colour was written past setMaterial, so the pass is worked out here; an alpha below
        // 1 puts the light in pass 1.
        l->checkPass();
        l->light_type = ui->comboLightType->currentIndex();
        l->intensity = float(ui->spinLightIntensity->value());
        l->decay_const = float(ui->spinLightDecayConst->value());
        l->decay_linear = float(ui->spinLightDecayLinear->value());
        l->decay_quadratic = float(ui->spinLightDecayQuadratic->value());
        l->angle_start = float(ui->spinLightAngleStart->value());
        l->angle_end = float(ui->spinLightAngleEnd->value());
        // Stored at unit length: (0, 0, 2) becomes (0, 0, 1), while the boxes keep their 2. A zero
        // vector stays zero.
        l->direction =
            QVector3D(float(ui->spinLightDirectionX->value()), float(ui->spinLightDirectionY->value()),
                      float(ui->spinLightDirectionZ->value()))
                .normalized();
    }
    if (object->type == GLObjectBase::TypeCamera) {
        Camera *c = static_cast<Camera *>(object);
        c->mirror_x = ui->checkCameraMirrorX->isChecked();
        c->mirror_y = ui->checkCameraMirrorY->isChecked();
        c->fov = float(ui->spinCameraFOV->value());
        c->depth_start = float(ui->spinCameraDepthStart->value());
        c->depth_end = float(ui->spinCameraDepthEnd->value());
    }
    emit changed();
}

// Keeps the start from passing the end by pushing the end along: start 60 against end 45 raises
// the end to 60. The end's slot then finds 60 > 60 false, so the exchange stops.
void GLObjectEditor::on_spinLightAngleStart_valueChanged(double v)
{
    if (v > ui->spinLightAngleEnd->value())
        ui->spinLightAngleEnd->setValue(v);
}

// The opposite case pulls the start down: end 20 against start 45 leaves both at 20.
void GLObjectEditor::on_spinLightAngleEnd_valueChanged(double v)
{
    if (ui->spinLightAngleStart->value() > v)
        ui->spinLightAngleStart->setValue(v);
}

void GLObjectEditor::on_buttonDiscardRawMatrix_clicked()
{
    if (!active || !object)
        return;
    writeTransform();
    // writeTransform has cleared raw_matrix, so there is nothing left to discard.
    ui->buttonDiscardRawMatrix->setEnabled(false);
}

void GLObjectEditor::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
