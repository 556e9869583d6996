#pragma once
// The parts of the designer's property dialogs that tests press and fill
// (header only; the including target brings Qt Widgets and kel): a modal
// run through the dialog's own show(item), its standard and plug-in action
// buttons and its property row editors.

#include <common/dialogdriver.h>
#include <kel/propertystorage.h>
#include <kel/qvariantedit.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>

#include <functional>

namespace PropertyDialog {

// A modal run through the dialog's own show(item), with `inside` played on
// the shown dialog as DialogDriver<Dialog>::run() plays it.
template <class Dialog, class Item>
int show(Dialog &dialog, Item *item, const std::function<void()> &inside)
{
    return DialogDriver<Dialog>::run(
        dialog, [&] { return dialog.show(item); }, inside);
}

// A standard button of a dialog's `buttonBox`.
template <class Dialog>
QPushButton *boxButton(Dialog &dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.buttonBox->button(which);
}

// The button of a plug-in action (its "action_name") in a dialog's
// `actions_` widget; null without one.
template <class Dialog>
QPushButton *actionButton(Dialog &dialog, const QString &name)
{
    for (QPushButton *b : dialog.actions_->template findChildren<QPushButton *>())
        if (b->property("action_name").toString() == name)
            return b;
    return nullptr;
}

// The row editor of a property of `storage` in a dialog's `properties`
// editor; null when the property has no row.
template <class Dialog>
QVariantEdit *rowEditor(Dialog &dialog, const PropertyStorage &storage, const QString &name)
{
    const int index = storage.indexOf(name);
    for (QVariantEdit *e : dialog.properties->template findChildren<QVariantEdit *>())
        if (index >= 0 && e->property("prop_index").toInt() == index)
            return e;
    return nullptr;
}

}  // namespace PropertyDialog
