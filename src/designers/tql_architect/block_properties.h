#pragma once
// Modal dialog of one scheme block: where its device type comes from, its
// user properties and its pins' ones, the configuration bytes of its
// plug-in's editor (edited in the block editor dialog, imported from and
// exported to files as they are), the plug-in's actions, a jump to the
// type in the device database and a reset to the type.
//
// Edits reach the block only when the dialog saves (OK, Apply, an action
// that applies properties); "Reset to default" and the plug-in's actions
// change it at once. show() returns 1 whenever the block was changed, also
// by Apply or a reset before Cancel, so that the caller records every
// change for undo. The main window keeps one dialog for every block.

#include "block_editor_dialog.h"
#include "core.h"
#include "scheme_item_dialog.h"
#include "ui_block_properties.h"

#include <QByteArray>
#include <QString>

class BlockItem;

class BlockProperties : public SchemeItemDialog, public Ui::BlockProperties
{
    Q_OBJECT

public:
    explicit BlockProperties(QWidget *parent = nullptr);
    ~BlockProperties() override;

    // Loads the block and runs the dialog; 1 when it was accepted or the
    // block changed, 0 otherwise and for a null block. With Control held
    // the plug-in's "edit" action runs instead, and the result is 1.
    int show(BlockItem *block);

    // The dialog that hosts the plug-in's editor on "Edit ...".
    BlockEditorDialog *editorDialog() const { return m_editorDialog; }
    // The working copy of the configuration bytes (saved into the block as
    // "__configuration__").
    QByteArray configuration() const { return m_configuration; }

signals:
    void editDatabaseBlock(int id);

private slots:
    void on_buttonRecreate_clicked();
    void on_buttonEditDB_clicked();
    void on_buttonEdit_clicked();
    void on_buttonExport_clicked();
    void on_buttonImport_clicked();
    void on_properties_resetStorageRequest(PropertyStorage *defaults);
    void on_actions__checkRequest(TQPluginBase::PluginAction action, bool *enabled);

private:
    bool hasItem() const override { return m_block != nullptr; }
    void load() override;
    void save() override;
    // Also empties the editors, which point into the block.
    void forget() override;
    void runPluginAction(const TQPluginBase::PluginAction &action) override;
    // A path from a file dialog (export: a save dialog); empty without an
    // editor or when cancelled.
    QString askFile(bool forExport);
    TQPluginBaseBlock *plugin() const;

    BlockItem *m_block = nullptr;
    TQDesignerCore::Editor *m_editor = nullptr;
    QByteArray m_configuration;
    QString m_lastFilePath;
    BlockEditorDialog *m_editorDialog;
};
