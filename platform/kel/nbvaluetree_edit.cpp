/*
 * Shows a nested variant map as a two-column tree whose leaves are edited in place. The map itself
 * is not kept: setTree turns it into items, with an editor widget in column 1 for a leaf and child
 * items for a branch, and tree() builds a new map from those widgets. After loading, the presence
 * of an editor is what tells a leaf from a branch. Single leaves are found by their path of names,
 * through leaf and editor.
 */
#include "nbvaluetree_edit.h"

#include "nbvariant_edit.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Just a QVariantMap opens a branch; other values, lists included, get an editor.
bool isBranch(const QVariant &value)
{
    return value.userType() == QMetaType::QVariantMap;
}

// A null parent stands for the top level. An item without an editor is read as a branch, so an
// empty map comes back as an empty map.
QVariantMap entriesOf(const QTreeWidget *view, const QTreeWidgetItem *parent)
{
    QVariantMap entries;
    const int count = parent ? parent->childCount() : view->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem *item = parent ? parent->child(i) : view->topLevelItem(i);
        // itemWidget takes a non-const item although it merely looks the widget up, hence the
        // cast.
        auto *edit = qobject_cast<NBVariantEdit *>(view->itemWidget(const_cast<QTreeWidgetItem *>(item), 1));
        entries.insert(item->text(0), edit ? edit->value().toQVariant() : QVariant(entriesOf(view, item)));
    }
    return entries;
}

}  // namespace

NBValueTreeEdit::NBValueTreeEdit(QWidget *parent)
    : QWidget(parent)
    , m_view(new QTreeWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setColumnCount(2);
    m_view->setHeaderLabels({tr("Name"), tr("Value")});
    m_view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_view->header()->setStretchLastSection(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
}

void NBValueTreeEdit::setTree(const QVariantMap &tree)
{
    m_view->clear();
    addEntries(nullptr, tree, {});
    m_view->expandAll();
}

// For {"net": {"port": 80}} this makes the item "net", calls itself for the inner map and puts an
// editor with 80 beside "port"; that editor reports its changes with the path {"net", "port"}.
void NBValueTreeEdit::addEntries(QTreeWidgetItem *parent, const QVariantMap &entries, const QStringList &path)
{
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_view);
        item->setText(0, it.key());
        const QStringList here = path + QStringList{it.key()};
        if (isBranch(it.value())) {
            addEntries(item, it.value().toMap(), here);
            continue;
        }
        auto *edit = new NBVariantEdit;
        // Set before the connect, so filling the tree does not send valueChanged.
        edit->setValue(NBVariant(it.value()));
        if (m_readOnly)
            edit->setEnabled(false);
        connect(edit, &NBVariantEdit::valueChanged, this,
                [this, here](const QVariant &value) { emit valueChanged(here, value); });
        // The view takes over the editor here. The item must already be in the tree, which its
        // constructor saw to.
        m_view->setItemWidget(item, 1, edit);
    }
}

QVariantMap NBValueTreeEdit::tree() const
{
    return entriesOf(m_view, nullptr);
}

// Goes down one level per name. An unknown name, an empty path and a path that ends at a branch
// all give null, which value turns into an empty variant and the setters into false.
QTreeWidgetItem *NBValueTreeEdit::leaf(const QStringList &path) const
{
    QTreeWidgetItem *found = nullptr;
    for (const QString &key : path) {
        QTreeWidgetItem *next = nullptr;
        const int count = found ? found->childCount() : m_view->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem *item = found ? found->child(i) : m_view->topLevelItem(i);
            if (item->text(0) == key)
                next = item;
        }
        if (!next)
            return nullptr;
        found = next;
    }
    return found && m_view->itemWidget(found, 1) ? found : nullptr;
}

NBVariantEdit *NBValueTreeEdit::editor(const QStringList &path) const
{
    QTreeWidgetItem *item = leaf(path);
    return item ? qobject_cast<NBVariantEdit *>(m_view->itemWidget(item, 1)) : nullptr;
}

NBVariant NBValueTreeEdit::value(const QStringList &path) const
{
    NBVariantEdit *edit = editor(path);
    return edit ? edit->value() : NBVariant();
}

bool NBValueTreeEdit::setValue(const QStringList &path, const NBVariant &value)
{
    NBVariantEdit *edit = editor(path);
    if (!edit)
        return false;
    edit->setValue(value);
    return true;
}

bool NBValueTreeEdit::applyAttributes(const QStringList &path,
                                      const NBVariantEditorBase::Attributes &attributes)
{
    NBVariantEdit *edit = editor(path);
    if (!edit)
        return false;
    edit->applyAttributes(attributes);
    return true;
}

void NBValueTreeEdit::setReadOnly(bool readOnly)
{
    // Remembered for the editors that a later setTree creates; the present ones are switched
    // below, whatever their depth.
    m_readOnly = readOnly;
    for (NBVariantEdit *edit : m_view->findChildren<NBVariantEdit *>())
        edit->setEnabled(!readOnly);
}
