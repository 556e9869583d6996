/*
 * Gives the two replaceable choosers their default behaviour, Qt's static file dialogs, and
 * supplies the image filter.
 */
#include "editordialogs.h"

#include <QFileDialog>

EditorDialogs::FileChooser EditorDialogs::openFile = [](QWidget *parent, const QString &caption,
                                                        const QString &start, const QString &filter) {
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
};

// ShowDirsOnly keeps files out of the listing; on cancel Qt returns a null string, which tests as
// empty.
EditorDialogs::FolderChooser EditorDialogs::openFolder = [](QWidget *parent, const QString &caption,
                                                            const QString &start) {
    return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
};

QString EditorDialogs::imageFilter()
{
    return QStringLiteral("Images(*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.tga);;All files(*)");
}
