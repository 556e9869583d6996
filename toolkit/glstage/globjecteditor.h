#pragma once
// Property panel of one scene object: transform, drawing flags, render mode
// and line width, and a light's or a camera's own values in a group shown
// only for that kind. Every edit is written into the object at once and
// then changed() is emitted; filling the form writes and emits nothing.
// "Discard raw transform" replaces a raw matrix by the position, rotation
// and scale shown.
//
// Threads: GUI thread. Ownership: the object is not owned; the caller sets
// another (or none) before destroying it.

#include <glstage/glstage_export.h>

#include <QVector>
#include <QWidget>

class GLObjectBase;

namespace Ui {
class GLObjectEditor;
}

class GLSTAGE_EXPORT GLObjectEditor : public QWidget
{
    Q_OBJECT

public:
    explicit GLObjectEditor(QWidget *parent = nullptr);
    ~GLObjectEditor() override;

    void setObject(GLObjectBase *o);

signals:
    void changed();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void objectChanged();
    void on_spinLightAngleStart_valueChanged(double v);
    void on_spinLightAngleEnd_valueChanged(double v);
    void on_buttonDiscardRawMatrix_clicked();

private:
    void writeTransform();

    Ui::GLObjectEditor *ui;
    bool active = true;
    GLObjectBase *object = nullptr;
    QVector<int> rmodes;
    // A negative line width (the view's) shows as 0; it is written back
    // only once the box itself was edited.
    bool m_lineWidthEdited = false;
};
