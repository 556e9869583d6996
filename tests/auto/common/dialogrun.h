#pragma once
// Drives modal dialogs in tests (header only; the including target brings
// Qt Widgets and kel): a modal run with the test's steps played from the
// dialog's own event loop, the designer's property dialogs' action buttons
// and property row editors.

#include <kel/propertystorage.h>
#include <kel/qvariantedit.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace DialogRun {

// Runs `inside` from the event loop once the widget shows (polled every
// 10 ms for at most 5 s); a widget that never shows logs an error line
// instead of leaving the test waiting.
inline void whenShown(QWidget *widget, const std::function<void()> &inside)
{
    auto *poll = new QTimer(widget);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, widget, [=] {
        if (!widget->isVisible() && ++*tries < 500)
            return;
        poll->stop();
        poll->deleteLater();
        if (widget->isVisible())
            inside();
        else
            qWarning("[DialogRun::whenShown] Error: the widget never showed");
    });
    poll->start(10);
}

// Starts the modal run with `start` (exec(), or a dialog's own show())
// and returns its result. `inside` acts on the shown dialog and ends the
// run; when a failed check left it early, the dialog is closed with -1 so
// that the test ends.
inline int run(QDialog &dialog, const std::function<int()> &start, const std::function<void()> &inside)
{
    whenShown(&dialog, [&] {
        inside();
        if (dialog.isVisible())
            dialog.done(-1);
    });
    return start();
}

// A modal run through the dialog's own show(item) (the designer's property
// dialogs), as run() does it.
template <class Dialog, class Item>
int show(Dialog &dialog, Item *item, const std::function<void()> &inside)
{
    return run(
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

}  // namespace DialogRun
