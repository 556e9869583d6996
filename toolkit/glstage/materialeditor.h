#pragma once
// Editor of a material: its three colours, six texture slots, the glass
// flag, transparency, reflectivity, index of refraction and dispersion, and
// the six face images of its reflection cube (in the frame
// "frameReflection", hidden until a host shows it). Face paths are held in
// the "GLpath" property of their lines, which show the file names. Every
// edit emits changed() at once; setMaterial emits nothing.
//
// Threads: GUI thread.

#include <glstage/glstage_export.h>
#include <glstage/material.h>

#include <QWidget>

class QLineEdit;

namespace Ui {
class MaterialEditor;
}

class GLSTAGE_EXPORT MaterialEditor : public QWidget
{
    Q_OBJECT

public:
    explicit MaterialEditor(QWidget *parent = nullptr);
    ~MaterialEditor() override;

    void setMaterial(const Material &m);
    // A material of the widgets' values. The name and the cube's size and
    // format, which the editor does not show, are those of the material
    // last set (a default material's before any).
    Material material() const;

signals:
    void changed();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void materialChanged();
    void on_buttonReflFrontSelect_clicked() { selectFace(0); }
    void on_buttonReflFrontClear_clicked() { clearFace(0); }
    void on_buttonReflBackSelect_clicked() { selectFace(1); }
    void on_buttonReflBackClear_clicked() { clearFace(1); }
    void on_buttonReflLeftSelect_clicked() { selectFace(2); }
    void on_buttonReflLeftClear_clicked() { clearFace(2); }
    void on_buttonReflRightSelect_clicked() { selectFace(3); }
    void on_buttonReflRightClear_clicked() { clearFace(3); }
    void on_buttonReflTopSelect_clicked() { selectFace(4); }
    void on_buttonReflTopClear_clicked() { clearFace(4); }
    void on_buttonReflBottomSelect_clicked() { selectFace(5); }
    void on_buttonReflBottomClear_clicked() { clearFace(5); }
    void on_buttonLoadCubeDir_clicked();

private:
    QLineEdit *faceLine(int face) const;
    void setFace(int face, const QString &path);
    void selectFace(int face);
    void clearFace(int face);

    Ui::MaterialEditor *ui;
    Material m_last;
    bool active = false;
};
