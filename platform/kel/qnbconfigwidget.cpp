/*
 * Shows a configuration as a tree of rows and carries edited values back into it. buildTree()
 * makes the rows and stores each row's full dotted name in its first column. An edit in the tree
 * reaches itemEdited(), which notes that name in m_edited, and write() later looks up the noted
 * rows and passes their texts on. Building also raises change signals, so m_building marks the
 * time when they don't count as edits.
 */
#include "qnbconfigwidget.h"

#include "qnbconfig.h"

#include <QDebug>
#include <QHeaderView>
#include <QStyledItemDelegate>

namespace {

constexpr int FullNameRole = Qt::UserRole;

// Editors only for the value column.
class ValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The editable flag belongs to a whole row, so the limit to one column is made here: with no
    // editor returned, the other cells can't be edited.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (index.column() != QNBConfigWidget::ValueColumn)
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

}  // namespace

QNBConfigWidget::QNBConfigWidget(QWidget *parent, QNBConfig *config, bool editValues)
    : QTreeWidget(parent)
    , m_editValues(editValues)
{
    setColumnCount(4);
    setHeaderLabels({tr("Name"), tr("Value"), tr("Type"), tr("Comment")});
    setAlternatingRowColors(true);
    setItemDelegate(new ValueDelegate(this));
    setEditTriggers(editValues ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                     | QAbstractItemView::SelectedClicked
                               : QAbstractItemView::NoEditTriggers);
    setColumnHidden(TypeColumn, editValues);
    connect(this, &QTreeWidget::itemChanged, this, &QNBConfigWidget::itemEdited);
    setQNBConfig(config);
}

void QNBConfigWidget::setQNBConfig(QNBConfig *config)
{
    m_config = config;
    buildTree();
}

QStringList QNBConfigWidget::editedEntries() const
{
    QStringList names(m_edited.cbegin(), m_edited.cend());
    // QSet keeps no defined order, so the names are sorted to give callers a repeatable list.
    names.sort();
    return names;
}

void QNBConfigWidget::buildTree()
{
    m_building = true;
    clear();
    m_edited.clear();
    if (m_config) {
        // Depth-first over the entry tree, children in text order.
        struct Pending
        {
            QNBConfig::Entry entry;
            QTreeWidgetItem *parent;
        };
        QList<Pending> pending;
        for (const QNBConfig::Entry &top : m_config->root().children())
            pending.append({top, nullptr});
        QList<QTreeWidgetItem *> tops;
        // The list works as a stack: the first element is taken and its children are put in front
        // of the rest. They are prepended last to first, so with children a and b, b goes in and
        // then a before it, and a is handled next.
        while (!pending.isEmpty()) {
            const Pending next = pending.takeFirst();
            const QNBConfig::Entry &entry = next.entry;
            auto *item = new QTreeWidgetItem;
            item->setText(NameColumn, entry.name());
            item->setData(NameColumn, FullNameRole, entry.fullName());
            // A node such as "part" may exist just because "part.child" does. It has no line of
            // its own in the text, so its row shows a name and stays uneditable.
            const bool isEntry = m_config->hasEntry(entry.fullName());
            if (isEntry) {
                item->setText(ValueColumn, entry.value());
                item->setText(TypeColumn, entry.type());
                item->setText(CommentColumn, entry.comment());
                if (!entry.comment().isEmpty())
                    for (int column = 0; column < columnCount(); ++column)
                        item->setToolTip(column, entry.comment());
                if (m_editValues)
                    item->setFlags(item->flags() | Qt::ItemIsEditable);
            }
            if (next.parent)
                next.parent->addChild(item);
            else
                tops.append(item);
            const QList<QNBConfig::Entry> children = entry.children();
            for (int i = children.size() - 1; i >= 0; --i)
                pending.prepend({children.at(i), item});
        }
        addTopLevelItems(tops);
        expandAll();
    }
    m_building = false;
}

void QNBConfigWidget::itemEdited(QTreeWidgetItem *item, int column)
{
    if (m_building || column != ValueColumn)
        return;
    m_edited.insert(item->data(NameColumn, FullNameRole).toString());
}

// Values go in with writeNow off, so the file is written once at the end, and with an empty type,
// which keeps the entry's type. After a refusal or a failed write m_edited stays as it is, so the
// next call tries the same rows again. When the configuration isn't open for writing, the values
// change in memory alone.
bool QNBConfigWidget::write()
{
    if (!m_config)
        return false;
    bool ok = true;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        const QString name = (*it)->data(NameColumn, FullNameRole).toString();
        if (!m_edited.contains(name))
            continue;
        if (!m_config->setValue(name, (*it)->text(ValueColumn), QString(), false)) {
            qWarning().noquote() << "[QNBConfigWidget::write] Error: entry" << name << "refused";
            ok = false;
        }
    }
    if (m_config->isWritable() && !m_config->write()) {
        qWarning().noquote() << "[QNBConfigWidget::write] Error: can`t write" << m_config->fileName();
        return false;
    }
    if (ok)
        m_edited.clear();
    return ok;
}

bool QNBConfigWidget::parse()
{
    if (!m_config || !m_config->isOpen())
        return false;
    // open() defaults to read-only, so the current mode is worked out first; otherwise a writable
    // configuration would lose its right to write. Names in m_edited survive the reading, and a
    // later write() puts their values over the new ones.
    const QIODevice::OpenMode mode = m_config->isWritable() ? QIODevice::ReadWrite : QIODevice::ReadOnly;
    if (!m_config->open(m_config->fileName(), mode)) {
        qWarning().noquote() << "[QNBConfigWidget::parse] Error: can`t read" << m_config->fileName();
        return false;
    }
    return true;
}
