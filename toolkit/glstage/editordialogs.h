#pragma once
// The file and folder choosers of the material editors. They default to
// Qt's dialogs; a host (or a test) may put its own in their place.
//
// Threads: GUI thread.

#include <glstage/glstage_export.h>

#include <QString>

#include <functional>

class QWidget;

struct GLSTAGE_EXPORT EditorDialogs
{
    // One existing file; empty when cancelled.
    using FileChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &start,
                                              const QString &filter)>;
    // One folder; empty when cancelled.
    using FolderChooser =
        std::function<QString(QWidget *parent, const QString &caption, const QString &start)>;

    static FileChooser openFile;
    static FolderChooser openFolder;

    // The filter of image files the editors offer.
    static QString imageFilter();
};
