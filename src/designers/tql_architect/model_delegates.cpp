/*
 * Item delegates that show a stored number or text in a cell and edit it through a combo box, or
 * through a check list for combined flags. An editor is filled from the cell in createEditor, and
 * setModelData writes back only what really changed. For combo boxes the base class provides this:
 * the current value is selected, or added with a warning icon when the list lacks it, then the
 * index is remembered and compared on commit. Thus opening and closing an editor leaves a value
 * the list does not know as it was. Values are read by display role and written by edit role, so a
 * model must answer both with the same raw value.
 */
#include "model_delegates.h"

#include "core.h"
#include <kel/keltypes.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QIcon>
#include <QListWidget>
#include <QSqlQuery>
#include <QTreeWidget>

namespace {

// Holds the index a combo box had once its editor was filled.
const char openedProperty[] = "__opened";

QString cellText(const QModelIndex &index)
{
    return index.data(Qt::DisplayRole).toString();
}

}  // namespace

// ---- ChoiceDelegate ------------------------------------------------------------

ChoiceDelegate::ChoiceDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

// The same for every cell, so long texts do not widen a column by themselves.
QSize ChoiceDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(60, 26);
}

// The entry goes last and becomes the current one, so the combo box shows the stored value instead
// of silently standing on its first entry.
void ChoiceDelegate::addUnknown(QComboBox *combo, const QString &text, const QVariant &data)
{
    combo->addItem(QIcon(QStringLiteral(":/icons/dialog-warning.png")), text, data);
    combo->setCurrentIndex(combo->count() - 1);
}

// Must be the last step of filling a combo box: an entry selected afterwards would count as the
// user's choice.
void ChoiceDelegate::markOpened(QComboBox *combo)
{
    combo->setProperty(openedProperty, combo->currentIndex());
}

// Compares positions, not values. A combo box that was never marked counts as changed, so its
// choice is written.
bool ChoiceDelegate::choiceChanged(const QComboBox *combo)
{
    const QVariant opened = combo->property(openedProperty);
    return !opened.isValid() || opened.toInt() != combo->currentIndex();
}

// The match is exact, case included, and the first of equal texts wins. An empty text finds a
// blank entry where the list offers one; otherwise it is added as unknown.
void ChoiceDelegate::selectText(QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    addUnknown(combo, text);
}

// Matches by the number kept with the entry; the text serves only to label a value that is not in
// the list, which keeps its number as data.
void ChoiceDelegate::selectData(QComboBox *combo, int value, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toInt() == value) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    addUnknown(combo, text, value);
}

// ---- FlagsDelegate --------------------------------------------------------------

FlagsDelegate::FlagsDelegate(QObject *parent)
    : ChoiceDelegate(parent)
{}

// Keys are left out by name, not by value: another key of the same value is still offered. An
// invalid enumeration offers nothing.
QVector<QPair<QString, int>> FlagsDelegate::offeredKeys() const
{
    QVector<QPair<QString, int>> keys;
    if (!enumeration.isValid())
        return keys;
    for (int i = 0; i < enumeration.keyCount(); ++i) {
        const QString name = QString::fromLatin1(enumeration.key(i));
        if (!excludedKeys.contains(name))
            keys.append({name, enumeration.value(i)});
    }
    return keys;
}

// Makes one of two editors, and setModelData must look for the same kind: a combo box when one key
// is to be chosen whole, else a list with a check box per key.
QWidget *FlagsDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const int v = index.data(Qt::DisplayRole).toInt();
    const QVector<QPair<QString, int>> keys = offeredKeys();
    if (singleChoice) {
        auto *combo = new QComboBox(parent);
        int current = -1;
        for (const auto &key : keys) {
            combo->addItem(key.first, key.second);
            combo->setItemData(combo->count() - 1, keyToolTips.value(key.second), Qt::ToolTipRole);
            // Of several keys with the same value the first is selected.
            if (key.second == v && current < 0)
                current = combo->count() - 1;
        }
        // A value that equals no offered key, such as a combination or an excluded key, gets its
        // own entry labelled as the cell shows it.
        if (current >= 0)
            combo->setCurrentIndex(current);
        else
            addUnknown(combo, displayText(v, QLocale()), v);
        markOpened(combo);
        combo->setGeometry(option.rect);
        return combo;
    }
    auto *list = new QListWidget(parent);
    for (const auto &key : keys) {
        auto *entry = new QListWidgetItem(key.first, list);
        entry->setData(Qt::UserRole, key.second);
        entry->setToolTip(keyToolTips.value(key.second));
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        // A key of several bits is checked only when all are set: with value 5, key 4 is checked
        // and key 6 is not.
        entry->setCheckState((v & key.second) == key.second ? Qt::Checked : Qt::Unchecked);
    }
    list->setGeometry(option.rect);
    const int rowHeight = list->count() ? list->sizeHintForRow(0) : 0;
    // One row more than the entries, so 4 rows of 20 pixels ask for 100. updateEditorGeometry
    // takes its height from here; an empty list asks for 0.
    list->setMinimumHeight((list->count() + 1) * rowHeight);
    return list;
}

// The view calls this to place the editor, so the list's larger height has to be applied here
// again; the cell's rectangle alone would squeeze it into one row. The combo box keeps the
// standard placement.
void FlagsDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    auto *list = qobject_cast<QListWidget *>(editor);
    if (!list) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    QRect rect = option.rect;
    rect.setHeight(qMax(rect.height(), list->minimumHeight()));
    // Inside the view: a list that would reach below it ends at its bottom.
    if (QWidget *view = list->parentWidget()) {
        // In a view 200 high, a list 100 high starting at 150 would end at 249; it is moved up to
        // start at 101. The top is checked second, so a list taller than the view starts at the
        // view's top edge.
        if (rect.bottom() > view->height())
            rect.moveBottom(view->height());
        if (rect.top() < 0)
            rect.moveTop(0);
    }
    list->setGeometry(rect);
}

// A combo box choice replaces the whole value, while the list changes only the bits its entries
// cover.
void FlagsDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const int old = index.data(Qt::DisplayRole).toInt();
    if (singleChoice) {
        auto *combo = qobject_cast<QComboBox *>(editor);
        if (combo && choiceChanged(combo))
            model->setData(index, combo->currentData().toInt(), Qt::EditRole);
        return;
    }
    auto *list = qobject_cast<QListWidget *>(editor);
    if (!list)
        return;
    // Bits that no offered key covers (a plug-in's mark, an excluded key)
    // are not the list's to change.
    int offered = 0;
    int checked = 0;
    for (int i = 0; i < list->count(); ++i) {
        const int bits = list->item(i)->data(Qt::UserRole).toInt();
        offered |= bits;
        if (list->item(i)->checkState() == Qt::Checked)
            checked |= bits;
    }
    // With old 0x13, offered 0x7 and only 0x4 checked, 0x10 is kept and the result is 0x14. An
    // unchanged result is not written, so the model reports no edit.
    const int value = (old & ~offered) | checked;
    if (value != old)
        model->setData(index, value, Qt::EditRole);
}

// Goes through all keys, the excluded ones too, so a bit that the editor does not offer is still
// named in the cell. Bits without a key leave no trace in the text.
QString FlagsDelegate::displayText(const QVariant &value, const QLocale &) const
{
    if (!enumeration.isValid())
        return QString();
    const int v = value.toInt();
    QStringList names;
    for (int i = 0; i < enumeration.keyCount(); ++i) {
        const int bits = enumeration.value(i);
        if ((v & bits) == bits)
            names << QString::fromLatin1(enumeration.key(i));
    }
    return names.join(QStringLiteral(" | "));
}

// ---- VariantTypeDelegate -----------------------------------------------------------

VariantTypeDelegate::VariantTypeDelegate(QObject *parent)
    : ChoiceDelegate(parent)
{}

// The order here is the order in the combo box. The ids of the KEL types are given out at run
// time, so the table is built on first use, and code choosing by type has to compare them with if,
// not as case labels.
const QVector<int> &VariantTypeDelegate::types()
{
    static const QVector<int> table{
        QMetaType::Bool,          QMetaType::Int,           QMetaType::Double,
        QMetaType::QString,       QMetaType::QStringList,   QMetaType::QColor,
        qMetaTypeId<KEL::Enum>(), qMetaTypeId<KEL::File>(), qMetaTypeId<KEL::Dir>()};
    return table;
}

// Types without a name of their own here show Qt's type name, such as "double". Zero and negative
// ids give an empty text.
QString VariantTypeDelegate::typeText(int type)
{
    if (type == QMetaType::QString)
        return tr("String");
    if (type == qMetaTypeId<KEL::Enum>())
        return tr("Enum");
    if (type == qMetaTypeId<KEL::File>())
        return tr("File");
    if (type == qMetaTypeId<KEL::Dir>())
        return tr("Directory");
    if (type <= 0)
        return QString();
    return QString::fromLatin1(QVariant::typeToName(type));
}

QString VariantTypeDelegate::typeDescription(int type)
{
    switch (type) {
    case QMetaType::Bool:
        return tr("Yes or no");
    case QMetaType::Int:
        return tr("A whole number");
    case QMetaType::Double:
        return tr("A number with decimals");
    case QMetaType::QString:
        return tr("A text");
    case QMetaType::QStringList:
        return tr("A list of texts");
    case QMetaType::QColor:
        return tr("A colour");
    default:
        break;
    }
    if (type == qMetaTypeId<KEL::Enum>())
        return tr("One choice out of a list of names");
    if (type == qMetaTypeId<KEL::File>())
        return tr("A file");
    if (type == qMetaTypeId<KEL::Dir>())
        return tr("A folder");
    return QString();
}

QString VariantTypeDelegate::displayText(const QVariant &value, const QLocale &) const
{
    return typeText(value.toInt());
}

// A stored type outside the table is added with whatever text typeText gives it, which may be
// empty; its id is kept as the entry's data.
QWidget *VariantTypeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                           const QModelIndex &index) const
{
    auto *combo = new QComboBox(parent);
    for (int type : types()) {
        combo->addItem(typeText(type), type);
        combo->setItemData(combo->count() - 1, typeDescription(type), Qt::ToolTipRole);
    }
    const int current = index.data(Qt::DisplayRole).toInt();
    selectData(combo, current, typeText(current));
    markOpened(combo);
    return combo;
}

void VariantTypeDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                       const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (combo && choiceChanged(combo))
        model->setData(index, combo->currentData().toInt(), Qt::EditRole);
}

// ---- PinBusDelegate -------------------------------------------------------------------

PinBusDelegate::PinBusDelegate(QObject *parent)
    : ChoiceDelegate(parent)
{}

// Cells and editors use this copy and do not query the database, so it has to be refreshed after
// the bus types change or another database is opened. It is cleared first: with no open database
// or a failed query the list is empty and ids show as unknown, rather than under names from
// before.
void PinBusDelegate::updateDB()
{
    busTypes.clear();
    if (!TQDesignerCore::isDefaultDBOpened())
        return;
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("SELECT id,name FROM bus_types")))
        return;
    while (query.next())
        busTypes.append(
            {query.value(QStringLiteral("id")).toInt(), query.value(QStringLiteral("name")).toString()});
}

QString PinBusDelegate::displayText(const QVariant &value, const QLocale &) const
{
    const int id = value.toInt();
    for (const auto &bus : busTypes) {
        if (bus.first == id)
            return bus.second;
    }
    return tr("unknown");
}

// An id that is not in the list is shown with its number, as in "unknown (7)", so that it can be
// told apart while editing; the cell itself says just "unknown".
QWidget *PinBusDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                      const QModelIndex &index) const
{
    auto *combo = new QComboBox(parent);
    for (const auto &bus : busTypes)
        combo->addItem(bus.second, bus.first);
    const int current = index.data(Qt::DisplayRole).toInt();
    selectData(combo, current, tr("unknown (%1)").arg(current));
    markOpened(combo);
    return combo;
}

void PinBusDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (combo && choiceChanged(combo))
        model->setData(index, combo->currentData().toInt(), Qt::EditRole);
}

// ---- Text-valued delegates ------------------------------------------------------------

namespace {

// Commits for the delegates whose cells hold a name, not a number: the entry's text is the value,
// so the entries need no data.
void setText(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index)
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (combo && ChoiceDelegate::choiceChanged(combo))
        model->setData(index, combo->currentText(), Qt::EditRole);
}

}  // namespace

PinPluginDelegate::PinPluginDelegate(QObject *parent)
    : ChoiceDelegate(parent)
{}

QWidget *PinPluginDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                         const QModelIndex &index) const
{
    auto *combo = new QComboBox(parent);
    // The blank entry lets the user clear the cell, and an empty cell selects it instead of being
    // marked unknown.
    combo->addItem(QString());
    const auto plugins = TQDesignerCore::instance()->pluginsLoader.getPlugins(TQPluginBase::Packet);
    for (const TQPluginsLoader::PluginInfo &info : plugins)
        combo->addItem(info.plugin->name());
    selectText(combo, cellText(index));
    markOpened(combo);
    return combo;
}

void PinPluginDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                     const QModelIndex &index) const
{
    setText(editor, model, index);
}

PacketPinDelegate::PacketPinDelegate(QObject *parent)
    : ChoiceDelegate(parent)
{}

// Reads the names from the tree each time an editor opens, so renamed pins appear at once. Only
// the second level is offered, since the top level holds groups. Without a tree the cell's own
// text is the sole entry.
QWidget *PacketPinDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                         const QModelIndex &index) const
{
    auto *combo = new QComboBox(parent);
    if (tree) {
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            const QTreeWidgetItem *group = tree->topLevelItem(g);
            for (int p = 0; p < group->childCount(); ++p)
                combo->addItem(group->child(p)->text(0));
        }
    }
    selectText(combo, cellText(index));
    markOpened(combo);
    return combo;
}

void PacketPinDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                     const QModelIndex &index) const
{
    setText(editor, model, index);
}

PacketReplyByDelegate::PacketReplyByDelegate(QObject *parent)
    : ChoiceDelegate(parent)
{}

// Unlike the pin list this takes the top-level items, and it starts with a blank entry for a cell
// that names nothing.
QWidget *PacketReplyByDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                             const QModelIndex &index) const
{
    auto *combo = new QComboBox(parent);
    combo->addItem(QString());
    if (tree) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            combo->addItem(tree->topLevelItem(i)->text(0));
    }
    selectText(combo, cellText(index));
    markOpened(combo);
    return combo;
}

void PacketReplyByDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                         const QModelIndex &index) const
{
    setText(editor, model, index);
}

// ---- PinAlignDelegate ------------------------------------------------------------------

PinAlignDelegate::PinAlignDelegate(QObject *parent)
    : ChoiceDelegate(parent)
{}

// Knows single sides only: left and top combined, 0x1 | 0x20 = 33, is shown as unknown.
QString PinAlignDelegate::displayText(const QVariant &value, const QLocale &) const
{
    switch (value.toInt()) {
    case Qt::AlignLeft:
        return tr("Left");
    case Qt::AlignRight:
        return tr("Right");
    case Qt::AlignTop:
        return tr("Top");
    case Qt::AlignBottom:
        return tr("Bottom");
    default:
        return tr("unknown");
    }
}

QWidget *PinAlignDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    auto *combo = new QComboBox(parent);
    // The labels come from displayText, so the editor and the cell use the same words for a side.
    for (int side : {int(Qt::AlignLeft), int(Qt::AlignRight), int(Qt::AlignTop), int(Qt::AlignBottom)})
        combo->addItem(displayText(side, QLocale()), side);
    const int current = index.data(Qt::DisplayRole).toInt();
    // Any other stored alignment stays selectable under "unknown" with its number as data, and is
    // replaced only when the user picks a side.
    selectData(combo, current, displayText(current, QLocale()));
    markOpened(combo);
    combo->setGeometry(option.rect);
    return combo;
}

void PinAlignDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (combo && choiceChanged(combo))
        model->setData(index, combo->currentData().toInt(), Qt::EditRole);
}
