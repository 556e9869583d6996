#include "block_editor_dialog.h"

#include <shared/tqblockwidgetbase.h>

#include <QAction>
#include <QIcon>
#include <QMainWindow>

BlockEditorDialog::BlockEditorDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
}

BlockEditorDialog::~BlockEditorDialog() = default;

void BlockEditorDialog::show(TQDesignerCore::Editor *editor)
{
    if (!editor || m_editor)
        return;
    m_editor = editor;
    if (m_reopen)
        widgetDevice->open();

    // An editor without a widget still gets its session calls and device
    // events; there is just nothing to show.
    QWidget *shown = editor->central ? editor->central : editor->widget;
    if (shown)
        layoutEditor->addWidget(shown);
    for (QAction *action : qAsConst(editor->actions)) {
        // The editor's icons do not fit the dialog's plain menu bar.
        action->setIcon(QIcon());
        menuBar->addAction(action);
    }
    if (shown)
        shown->show();
    if (editor->base)
        editor->base->loadSession();

    exec();

    if (editor->base)
        editor->base->saveSession();
    if (shown) {
        shown->hide();
        layoutEditor->removeWidget(shown);
        handBack(editor, shown);
    }
    for (QAction *action : qAsConst(editor->actions))
        menuBar->removeAction(action);

    // A device on a server is not opened again unasked: another client may
    // have taken it meanwhile.
    m_reopen = widgetDevice->isOpened() && widgetDevice->isLocalDevice();
    widgetDevice->close();
    m_editor = nullptr;
}

void BlockEditorDialog::handBack(TQDesignerCore::Editor *editor, QWidget *shown)
{
    // Between runs the widget goes back where it came from, so the dialog
    // and the editor record may be deleted in either order.
    auto *window = qobject_cast<QMainWindow *>(editor->widget);
    if (window && shown != editor->widget)
        window->setCentralWidget(shown);
    else
        shown->setParent(nullptr);
}

void BlockEditorDialog::on_widgetDevice_opened()
{
    if (m_editor && m_editor->base)
        m_editor->base->deviceOpened();
}

void BlockEditorDialog::on_widgetDevice_closed()
{
    if (m_editor && m_editor->base)
        m_editor->base->deviceClosed();
}

void BlockEditorDialog::on_widgetDevice_readed(QByteArray data)
{
    if (m_editor && m_editor->base)
        m_editor->base->deviceReaded(data);
}
