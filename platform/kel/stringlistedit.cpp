/*
 * Keeps the texts in the rows of a QListWidget and nowhere else: value reads them from the items
 * and setValue builds the items anew. The buttons act on the current row, and updateButtons
 * enables them from that row and the row count. It runs when the current row changes and again
 * after edits that change the count.
 */
#include "stringlistedit.h"

#include "toolbutton_p.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QListWidgetItem *editableItem(const QString &text)
{
    auto *item = new QListWidgetItem(text);
    // List items are not editable by default; without this flag neither the edit triggers nor
    // editItem would open an editor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

}  // namespace

StringListEdit::StringListEdit(QWidget *parent)
    : QWidget(parent)
    , m_list(new QListWidget(this))
{
    m_list->setObjectName(QStringLiteral("_q_list"));
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::SelectedClicked);
    QStyle *s = style();
    m_add = flatToolButton(this, tr("Add"), s->standardIcon(QStyle::SP_FileDialogNewFolder),
                           QStringLiteral("_q_add"));
    m_remove = flatToolButton(this, tr("Remove"), s->standardIcon(QStyle::SP_TrashIcon),
                              QStringLiteral("_q_remove"));
    m_up = flatToolButton(this, tr("Up"), s->standardIcon(QStyle::SP_ArrowUp), QStringLiteral("_q_up"));
    m_down =
        flatToolButton(this, tr("Down"), s->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("_q_down"));
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(0);
    for (QToolButton *b : {m_add, m_remove, m_up, m_down})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    setFocusProxy(m_list);

    connect(m_add, &QToolButton::clicked, this, &StringListEdit::addRow);
    connect(m_remove, &QToolButton::clicked, this, &StringListEdit::removeRow);
    connect(m_up, &QToolButton::clicked, this, [this] { moveRow(-1); });
    connect(m_down, &QToolButton::clicked, this, [this] { moveRow(1); });
    connect(m_list, &QListWidget::currentRowChanged, this, &StringListEdit::updateButtons);
    updateButtons();
}

QStringList StringListEdit::value() const
{
    QStringList texts;
    texts.reserve(m_list->count());
    for (int i = 0; i < m_list->count(); ++i)
        texts << m_list->item(i)->text();
    return texts;
}

void StringListEdit::setValue(const QStringList &value)
{
    m_list->clear();
    for (const QString &text : value)
        m_list->addItem(editableItem(text));
    updateButtons();
}

void StringListEdit::addRow()
{
    const int row = m_list->currentRow() + 1;
    QListWidgetItem *item = editableItem(QString());
    // With current row 1 of 4 the new row goes in at 2. With no current row currentRow is -1, so
    // row is 0 and the item is appended.
    m_list->insertItem(row > 0 ? row : m_list->count(), item);
    m_list->setCurrentItem(item);
    m_list->editItem(item);
    updateButtons();
}

void StringListEdit::removeRow()
{
    // takeItem hands the item over to the caller, hence the delete; without a current row it gives
    // null, and deleting null does nothing.
    delete m_list->takeItem(m_list->currentRow());
    updateButtons();
}

void StringListEdit::moveRow(int step)
{
    const int row = m_list->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= m_list->count())
        return;
    // Taking the item out first makes target the right index both ways: moving A down in A, B, C
    // leaves B, C, and inserting at 1 gives B, A, C.
    QListWidgetItem *item = m_list->takeItem(row);
    m_list->insertItem(target, item);
    // The taken item is no longer current, so this selects it again and, through
    // currentRowChanged, refreshes the buttons.
    m_list->setCurrentRow(target);
}

void StringListEdit::updateButtons()
{
    const int row = m_list->currentRow();
    m_remove->setEnabled(row >= 0);
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row + 1 < m_list->count());
}
