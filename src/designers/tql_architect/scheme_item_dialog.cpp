/*
 * Drives the modal life of a dialog that edits one item: runModal() loads it, runs the dialog and
 * forgets it, with saving in between on OK, Apply or a plug-in's action. m_changed records that
 * the item may have changed, which makes the result 1 even after Cancel.
 */
#include "scheme_item_dialog.h"

#include <QDialogButtonBox>

SchemeItemDialog::SchemeItemDialog(QWidget *parent)
    : QDialog(parent)
{}

int SchemeItemDialog::runModal()
{
    m_changed = false;
    load();
    const int result = exec();
    forget();
    // A change applied before Cancel still needs the caller's undo entry.
    return (result || m_changed) ? 1 : 0;
}

void SchemeItemDialog::accept()
{
    if (hasItem()) {
        save();
        m_changed = true;
    }
    // runModal() calls forget() again after exec(), so it has to bear a second call.
    forget();
    QDialog::accept();
}

void SchemeItemDialog::reject()
{
    forget();
    QDialog::reject();
}

void SchemeItemDialog::on_buttonBox_clicked(QAbstractButton *button)
{
    auto *box = qobject_cast<QDialogButtonBox *>(sender());
    if (!hasItem() || !box)
        return;
    const QDialogButtonBox::ButtonRole role = box->buttonRole(button);
    if (role == QDialogButtonBox::ResetRole) {
        load();
    } else if (role == QDialogButtonBox::ApplyRole) {
        save();
        m_changed = true;
    }
}

void SchemeItemDialog::on_actions__executeAction(TQPluginBase::PluginAction action)
{
    if (!hasItem())
        return;
    if (action.flags & TQPluginBase::ApplyProperties)
        save();
    runPluginAction(action);
    // The plug-in may change the item in its action.
    m_changed = true;
    if (action.flags & TQPluginBase::UpdateProperties)
        load();
    // done() bypasses accept(), so the fields are not saved over what the plug-in has just
    // changed.
    if (action.flags & TQPluginBase::CloseDialog)
        done(1);
}
