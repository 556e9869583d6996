#pragma once
// Editor of one texture slot of a material: a square thumbnail, the image's
// file name with buttons that pick or clear it, amount and offset, and the
// scale along X and Y. The full path is held in the "GLpath" property of
// the name line, which shows only the file name and is read-only: the path
// changes through the buttons alone. Every edit emits changed() at once;
// setMap emits nothing.
//
// Threads: GUI thread.

#include <glstage/glstage_export.h>
#include <glstage/material.h>

#include <QWidget>

namespace Ui {
class MaterialMapEditor;
}

class GLSTAGE_EXPORT MaterialMapEditor : public QWidget
{
    Q_OBJECT

public:
    explicit MaterialMapEditor(QWidget *parent = nullptr);
    ~MaterialMapEditor() override;

    void setMap(const Map &map);
    // A new Map of the widgets' values; the fields not shown at their
    // defaults.
    Map map() const;
    // The thumbnail of the image "GLpath" names (empty when none loads).
    void updateIcon();

signals:
    void changed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void mapChanged();
    void on_buttonSelect_clicked();
    void on_buttonClear_clicked();

private:
    Ui::MaterialMapEditor *ui;
    bool active = false;
};
