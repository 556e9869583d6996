/*
 * Keeps a property list as the rows of a tree, which are its only store: columns 0 to 4 hold name,
 * flags, type, value and comment. The value lives in a QVariantEdit widget placed in column 3, the
 * rest in the item's own data. addProperty() writes a row and properties() reads all of them back.
 * Code that changes rows blocks the tree's signals, so that on_treeProps_itemChanged() does not
 * take the change for a user's edit, and then announces it through propertiesChanged(). A type
 * edit takes a detour through a queued setVariantValue().
 */
#include "properties_editor.h"

#include "model_delegates.h"
#include <kel/kelutils.h>
#include <kel/qvariantedit.h>
#include <shared/tqbase.h>
#include <shared/tqlflags.h>

#include <QMetaEnum>
#include <QSet>

namespace {

constexpr int RowFlags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;  // 35

QMetaEnum propertyFlags()
{
    const QMetaObject &meta = TQL::staticMetaObject;
    return meta.enumerator(meta.indexOfEnumerator("PropertyFlags"));
}

bool contains(const QString &text, const QString &filter)
{
    return text.contains(filter, Qt::CaseInsensitive);
}

}  // namespace

QString propertyValueText(const QVariant &value)
{
    // toString() gives nothing for a list of several strings, so the parts are joined: a and b
    // become "a;b", and a filter can match either.
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(';'));
    return value.toString();
}

PropertiesEditor::PropertiesEditor(QWidget *parent)
    : QWidget(parent)
    , m_flagsDelegate(new FlagsDelegate)
    , m_typeDelegate(new VariantTypeDelegate)
    , m_pluginIcon(QStringLiteral(":/icons/plugin.png"))
{
    setupUi(this);
    m_flagsDelegate->enumeration = propertyFlags();
    m_flagsDelegate->excludedKeys = QStringList{QStringLiteral("Internal")};
    // The view does not take ownership of a column's delegate, hence the deletes in the
    // destructor.
    treeProps->setItemDelegateForColumn(1, m_flagsDelegate);
    treeProps->setItemDelegateForColumn(2, m_typeDelegate);
    const int widths[] = {150, 200, 150, 250};
    for (int i = 0; i < 4; ++i)
        treeProps->setColumnWidth(i, widths[i]);
}

PropertiesEditor::~PropertiesEditor()
{
    // The rows go before the delegates that paint them.
    treeProps->clear();
    delete m_flagsDelegate;
    delete m_typeDelegate;
}

bool PropertiesEditor::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}

QVariantEdit *PropertiesEditor::valueEditor(QTreeWidgetItem *row) const
{
    // Null for a null row and for a row whose value cell holds no editor, so callers test the
    // result.
    return row ? qobject_cast<QVariantEdit *>(treeProps->itemWidget(row, 3)) : nullptr;
}

QVariantEdit *PropertiesEditor::newValueEditor(QTreeWidgetItem *row, const QVariant &value, bool enabled)
{
    auto *editor = new QVariantEdit;
    connect(editor, &QVariantEdit::valueChanged, this, [this, editor] {
        m_editing = editor;
        emit propertiesChanged();
        m_editing = nullptr;
    });
    editor->setValue(value);
    editor->setEnabled(enabled);
    // The row must already be in the tree, since a cell widget is attached by model index. The
    // tree then owns the editor and deletes it with the row or when another editor takes its
    // place.
    treeProps->setItemWidget(row, 3, editor);
    return editor;
}

QTreeWidgetItem *PropertiesEditor::addProperty(const PropertyStorage::Property &property)
{
    // The former state is kept and put back at the end, so a caller that had already blocked the
    // tree finds it still blocked.
    const bool blocked = treeProps->blockSignals(true);
    // The flags are stored as decimal text, 5 as "5"; properties() turns them back with toInt().
    auto *row = new QTreeWidgetItem(QStringList{property.name, QString::number(property.flags)});
    row->setData(2, Qt::DisplayRole, property.value.userType());
    row->setToolTip(2, VariantTypeDelegate::typeDescription(property.value.userType()));
    row->setText(3, QString());
    row->setText(4, property.comment);
    row->setFlags(Qt::ItemFlags(RowFlags));
    if (property.flags & PluginPropertyBit)
        row->setIcon(1, m_pluginIcon);
    treeProps->addTopLevelItem(row);
    // An Internal row needs both steps: the value editor is a widget of its own and is disabled
    // separately, while the missing ItemIsEnabled flag stops selection and editing of the other
    // cells.
    const bool internal = property.flags & TQL::Internal;
    newValueEditor(row, property.value, !internal);
    if (internal)
        row->setFlags(row->flags() & ~Qt::ItemIsEnabled);
    treeProps->blockSignals(blocked);
    return row;
}

void PropertiesEditor::addProperties(const PropertyStorage &storage)
{
    for (const PropertyStorage::Property &property : storage)
        addProperty(property);
    // addProperty() does not look at the filter and a new row starts visible, so the filter is
    // applied once after the last row.
    filterList();
    updateTreeLayout();
}

PropertyStorage PropertiesEditor::properties() const
{
    QList<PropertyStorage::Property> list;
    for (int i = 0; i < treeProps->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = treeProps->topLevelItem(i);
        const QVariantEdit *editor = valueEditor(row);
        // A row without an editor still yields its property, with an empty value, so its name,
        // flags and comment are kept.
        list.append(PropertyStorage::Property(row->text(0), editor ? editor->value() : QVariant(),
                                              row->text(4), row->data(1, Qt::DisplayRole).toInt()));
    }
    return PropertyStorage(list);
}

QStringList PropertiesEditor::names(const QTreeWidgetItem *except) const
{
    QStringList list;
    for (int i = 0; i < treeProps->topLevelItemCount(); ++i) {
        // A rename passes its own row as the exception; otherwise the new name, already in the
        // cell, would count as taken by itself.
        if (treeProps->topLevelItem(i) != except)
            list << treeProps->topLevelItem(i)->text(0);
    }
    return list;
}

QString PropertiesEditor::uniqueName(const QString &name) const
{
    return ::uniqueName(name, names());
}

void PropertiesEditor::reloadPlugins() {}

void PropertiesEditor::addDefaultProperties()
{
    const QStringList present = names();
    for (const PropertyStorage::Property &property : qAsConst(defaultProperties)) {
        // A property that is already there keeps its value, flags and comment, whatever the
        // default says.
        if (!present.contains(property.name))
            addProperty(property);
    }
    // Sent even when nothing was missing and no row was added.
    emit propertiesChanged();
}

void PropertiesEditor::filterList()
{
    const QString filter = lineFilter->text();
    for (int i = 0; i < treeProps->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = treeProps->topLevelItem(i);
        bool shown = filter.isEmpty();
        if (!shown) {
            const QVariantEdit *editor = valueEditor(row);
            // One matching cell is enough. Flags and type are compared in the text their delegates
            // display, not as the stored numbers.
            shown = contains(row->text(0), filter) || contains(row->text(4), filter)
                    || (editor && contains(propertyValueText(editor->value()), filter))
                    || contains(m_flagsDelegate->displayText(row->data(1, Qt::DisplayRole), locale()), filter)
                    || contains(m_typeDelegate->displayText(row->data(2, Qt::DisplayRole), locale()), filter);
        }
        row->setHidden(!shown);
    }
}

void PropertiesEditor::setVariantValue(void *ve_, int type)
{
    // The row may have gone since the call was queued: only an editor that
    // a row still holds is touched.
    QVariantEdit *editor = nullptr;
    for (int i = 0; i < treeProps->topLevelItemCount() && !editor; ++i) {
        // Only the addresses are compared; ve_ itself is never dereferenced, since it may point to
        // a deleted editor.
        if (static_cast<void *>(valueEditor(treeProps->topLevelItem(i))) == ve_)
            editor = valueEditor(treeProps->topLevelItem(i));
    }
    if (!editor)
        return;
    // QVariant(type, nullptr) holds the type's default value: 0 for an int, an empty text for a
    // QString. Type 0 means no type and gives an empty QVariant.
    editor->setValue(type > 0 ? QVariant(type, nullptr) : QVariant());
    updateTreeLayout();
    emit propertiesChanged();
}

void PropertiesEditor::updateTreeLayout()
{
    treeProps->doItemsLayout();
}

void PropertiesEditor::on_buttonPropAdd_clicked()
{
    QTreeWidgetItem *row = addProperty(
        PropertyStorage::Property(uniqueName(QStringLiteral("property")), QString(), QString(), 0));
    treeProps->setCurrentItem(row);
    emit propertiesChanged();
}

void PropertiesEditor::on_buttonPropDup_clicked()
{
    QTreeWidgetItem *current = treeProps->currentItem();
    if (!current)
        return;
    const bool blocked = treeProps->blockSignals(true);
    // clone() copies the item's data but not the widget in its value cell, so the copy needs an
    // editor of its own, made once it is in the tree.
    QTreeWidgetItem *copy = current->clone();
    // The copy is not in the tree yet, so its name is compared with the existing rows only, the
    // source among them.
    copy->setText(0, uniqueName(current->text(0)));
    // Full flags whatever the source has, so the copy of a greyed row can be edited.
    copy->setFlags(Qt::ItemFlags(RowFlags));
    treeProps->addTopLevelItem(copy);
    // The copy starts from its type's default value, not the source's.
    QVariantEdit *editor = newValueEditor(copy, QVariant(), true);
    const int type = current->data(2, Qt::DisplayRole).toInt();
    editor->setValue(type > 0 ? QVariant(type, nullptr) : QVariant());
    treeProps->setCurrentItem(copy);
    treeProps->blockSignals(blocked);
    updateTreeLayout();
    emit propertiesChanged();
}

void PropertiesEditor::on_buttonPropDefault_clicked()
{
    addDefaultProperties();
}

void PropertiesEditor::on_buttonPropDelete_clicked()
{
    const bool blocked = treeProps->blockSignals(true);
    // Deleting an item takes it out of the tree; selectedItems() returned a separate list, so the
    // walk is not disturbed.
    qDeleteAll(treeProps->selectedItems());
    treeProps->blockSignals(blocked);
    emit propertiesChanged();
}

void PropertiesEditor::on_buttonPropClear_clicked()
{
    const bool blocked = treeProps->blockSignals(true);
    treeProps->clear();
    treeProps->blockSignals(blocked);
    emit propertiesChanged();
}

// Moves each selected row by one place. With rows A B C D, B and C selected and step 1, C goes
// first, giving A B D C, then B, giving A D B C. A row at the edge stays, and so does a selected
// row right behind it, because its target is in the set; the block keeps its order.
void PropertiesEditor::moveSelected(int step)
{
    QList<QTreeWidgetItem *> selected = treeProps->selectedItems();
    const QSet<QTreeWidgetItem *> set(selected.begin(), selected.end());
    treeProps->clearSelection();
    const bool blocked = treeProps->blockSignals(true);
    const int n = treeProps->topLevelItemCount();
    const int count = selected.size();
    for (int k = 0; k < count; ++k) {
        // Up from the selection's first entry, down from its last, so that a
        // range moves as a whole.
        QTreeWidgetItem *row = selected.at(step < 0 ? k : count - 1 - k);
        const int i = treeProps->indexOfTopLevelItem(row);
        const int target = i + step;
        if (i < 0 || target < 0 || target >= n || set.contains(treeProps->topLevelItem(target)))
            continue;
        QVariantEdit *old = valueEditor(row);
        // Read before the row is taken out, because the tree drops the cell's editor along with
        // the row's index.
        const QVariant value = old ? old->value() : QVariant();
        treeProps->takeTopLevelItem(i);
        treeProps->insertTopLevelItem(target, row);
        // The editor follows the row's own flag, so that of an Internal row stays disabled after a
        // move.
        newValueEditor(row, value, row->flags() & Qt::ItemIsEnabled);
    }
    treeProps->blockSignals(blocked);
    for (QTreeWidgetItem *row : qAsConst(selected))
        row->setSelected(true);
    updateTreeLayout();
    emit propertiesChanged();
}

void PropertiesEditor::on_buttonPropUp_clicked()
{
    moveSelected(-1);
}

void PropertiesEditor::on_buttonPropDown_clicked()
{
    moveSelected(1);
}

void PropertiesEditor::on_treeProps_itemChanged(QTreeWidgetItem *item, int column)
{
    if (column == 2) {
        const int type = item->data(2, Qt::DisplayRole).toInt();
        const bool blocked = treeProps->blockSignals(true);
        item->setData(2, Qt::DisplayRole, type);
        item->setToolTip(2, VariantTypeDelegate::typeDescription(type));
        treeProps->blockSignals(blocked);
        // Queued, so the value changes only after this cell edit has been handled. The slot is
        // found by name: its name and parameter types must match what is written here.
        if (QVariantEdit *editor = valueEditor(item))
            QMetaObject::invokeMethod(this, "setVariantValue", Qt::QueuedConnection,
                                      Q_ARG(void *, static_cast<void *>(editor)), Q_ARG(int, type));
        // No propertiesChanged() yet: setVariantValue() sends it once the value has the new type.
        return;
    }
    if (column == 0) {
        // A list holds one property per name: a taken name gets a variant.
        const QString unique = ::uniqueName(item->text(0), names(item));
        // The corrected name is written with signals blocked, or the change would enter this slot
        // again.
        if (unique != item->text(0)) {
            const bool blocked = treeProps->blockSignals(true);
            item->setText(0, unique);
            treeProps->blockSignals(blocked);
        }
    }
    emit propertiesChanged();
}
