/*
 * Edits one texture map: its widgets hold the whole state, and setMap and map copy it in and out.
 * The full image path lives in the "GLpath" property of the name line, so the thumbnail, the file
 * dialog and map all read it there, never from the shown text. The active flag separates edits
 * from loading: changed() is emitted only while it is true.
 */
#include "materialmapeditor.h"

#include "editordialogs.h"
#include "ui_materialmapeditor.h"

#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QResizeEvent>

namespace {

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole name; "maps/wood.png" gives
// "wood.png".
QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

MaterialMapEditor::MaterialMapEditor(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::MaterialMapEditor)
{
    ui->setupUi(this);
    active = true;
}

MaterialMapEditor::~MaterialMapEditor()
{
    delete ui;
}

void MaterialMapEditor::setMap(const Map &map)
{
    // Setting the widgets can fire their change signals; with active false mapChanged drops them,
    // so loading a map is not reported as an edit.
    active = false;
    ui->sliderAmount->setValue(map.color_amount);
    ui->sliderOffset->setValue(map.color_offset);
    ui->spinScaleX->setValue(map.bitmap_scale.x());
    ui->spinScaleY->setValue(map.bitmap_scale.y());
    ui->linePath->setProperty("GLpath", map.bitmap_path);
    ui->linePath->setText(fileName(map.bitmap_path));
    updateIcon();
    active = true;
}

Map MaterialMapEditor::map() const
{
    Map m;
    m.color_amount = float(ui->sliderAmount->value());
    m.color_offset = float(ui->sliderOffset->value());
    m.bitmap_scale = QPointF(ui->spinScaleX->value(), ui->spinScaleY->value());
    m.bitmap_path = ui->linePath->property("GLpath").toString();
    return m;
}

void MaterialMapEditor::updateIcon()
{
    // An empty path or an unreadable image gives a null pixmap, and the icon is then cleared.
    const QPixmap image(ui->linePath->property("GLpath").toString());
    ui->iconedLabel->setIcon(image.isNull() ? QIcon() : QIcon(image));
}

void MaterialMapEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ui->iconedLabel->setFixedWidth(ui->iconedLabel->height());
    ui->iconedLabel->setIconSize(ui->iconedLabel->size());
}

void MaterialMapEditor::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void MaterialMapEditor::mapChanged()
{
    if (active)
        emit changed();
}

void MaterialMapEditor::on_buttonSelect_clicked()
{
    const QString path =
        EditorDialogs::openFile(this, QStringLiteral("Select image"),
                                ui->linePath->property("GLpath").toString(), EditorDialogs::imageFilter());
    // An empty result leaves the present image in place and emits nothing.
    if (path.isEmpty())
        return;
    ui->linePath->setProperty("GLpath", path);
    ui->linePath->setText(fileName(path));
    updateIcon();
    if (active)
        emit changed();
}

void MaterialMapEditor::on_buttonClear_clicked()
{
    ui->linePath->setText(QString());
    ui->linePath->setProperty("GLpath", QString());
    updateIcon();
    if (active)
        emit changed();
}
