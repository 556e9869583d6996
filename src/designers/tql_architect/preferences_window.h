#pragma once
// The designer's preferences: the per-user file "tql_architect" with the
// projects and databases folders, the four default property lists, three
// scheme view options and the history limit. The dialog edits the values
// of that file as a tree (names, types and comments stay); OK writes it,
// Cancel drops the edits.
//
// complete() and applyToCore() are the part of applying the preferences
// that does not depend on the main window's widgets.

#include "ui_preferences_window.h"

#include <QDialog>

class QNBConfig;

class TQDesignerPreferences : public QDialog, public Ui::TQDesignerPreferences
{
    Q_OBJECT

public:
    explicit TQDesignerPreferences(QWidget *parent = nullptr);

    // Adds every missing entry with its default, writing the file at once;
    // entries that exist keep their values, empty ones too.
    static void complete(QNBConfig &config);
    // Folders and default property lists into the designer core, replacing
    // the lists it had; then the core's cloud entries of a project.
    static void applyToCore(const QNBConfig &config);

    void accept() override;
    void reject() override;

protected:
    // Neither Escape nor Enter ends the dialog: only its buttons and the
    // window's close button do.
    void keyPressEvent(QKeyEvent *event) override;
};
