#pragma once
// Modal window in which the designer runs a block plug-in's editor for one
// block: the editor's widget and menu actions are borrowed for the run, a
// device connection widget sits underneath and its events go to the
// editor. The editor's session is loaded before and saved after each run.
//
// The dialog never deletes what it borrows: widget, actions and interface
// belong to the core's editor record. Between runs the widget is handed
// back (a main window's central widget to its window, any other to no
// parent), so the dialog may go before or after the editors.

#include "core.h"
#include "ui_block_editor_dialog.h"

#include <QDialog>

class BlockEditorDialog : public QDialog, public Ui::BlockEditorDialog
{
    Q_OBJECT

public:
    explicit BlockEditorDialog(QWidget *parent = nullptr);
    ~BlockEditorDialog() override;

    // Runs the editor modally; returns when the dialog closes. A null
    // editor does nothing. A run that ends with a local device open makes
    // the next run open the selected device on entry.
    void show(TQDesignerCore::Editor *editor);

    // The editor of the run in progress; null between runs.
    TQDesignerCore::Editor *currentEditor() const { return m_editor; }

private slots:
    void on_widgetDevice_opened();
    void on_widgetDevice_closed();
    void on_widgetDevice_readed(QByteArray data);

private:
    static void handBack(TQDesignerCore::Editor *editor, QWidget *shown);

    TQDesignerCore::Editor *m_editor = nullptr;
    bool m_reopen = false;
};
