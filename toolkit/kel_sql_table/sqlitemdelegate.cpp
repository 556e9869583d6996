/*
 * Maps a cell's view column to a table column with SQLQueryModel::columnOf and lets that column
 * decide how the cell is edited. createEditor fills a combo box with keys and texts for a relation
 * column and otherwise adjusts the base delegate's editor. setModelData later hands the chosen
 * key, or the base editor's value, to the model. The columns, map and read-only flag belong to the
 * owner and must outlive the delegate.
 */
#include "sqlitemdelegate.h"

#include "sqlquerymodel.h"
#include "sqltablewidget.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QTimeEdit>

SQLItemDelegate::SQLItemDelegate(QList<ColumnProperties> &columns, const QVector<int> &columnMap,
                                 const bool &readOnly, const QString &conn_name, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_columns(columns)
    , m_columnMap(columnMap)
    , m_readOnly(readOnly)
    , m_connectionName(conn_name)
{}

QWidget *SQLItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    if (m_readOnly)
        return nullptr;
    const int c = SQLQueryModel::columnOf(index.column(), m_columnMap, m_columns.size());
    if (c >= 0 && m_columns.at(c).hasRelation()) {
        ColumnProperties &column = m_columns[c];
        // Reading the related table at each opening lets the box list its present rows. The result
        // also lands in the shared column entry, which a const method can change because m_columns
        // is a reference.
        column.relationValues = SQLTableWidget::getColumnValues(column.relationTable, column.relationKey,
                                                                column.relationColumn, m_connectionName);
        auto *box = new QComboBox(parent);
        box->setGeometry(option.rect);
        const QString shown = index.data(Qt::DisplayRole).toString();
        for (const auto &v : qAsConst(column.relationValues)) {
            box->addItem(v.second, v.first);
            if (v.second == shown)
                box->setCurrentIndex(box->count() - 1);
        }
        return box;
    }
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // QTimeEdit and QDateEdit both derive from QDateTimeEdit, so the general cast comes last;
    // placed first, it would catch them too.
    if (auto *time = qobject_cast<QTimeEdit *>(editor)) {
        time->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    } else if (auto *date = qobject_cast<QDateEdit *>(editor)) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    } else if (auto *dateTime = qobject_cast<QDateTimeEdit *>(editor)) {
        dateTime->setCalendarPopup(true);
        dateTime->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    return editor;
}

void SQLItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const int c = SQLQueryModel::columnOf(index.column(), m_columnMap, m_columns.size());
    auto *box = qobject_cast<QComboBox *>(editor);
    // The base delegate edits booleans in a combo box as well, so the cast alone does not prove a
    // relation. For a relation the base would commit the visible text, where the column needs the
    // key.
    if (box && c >= 0 && m_columns.at(c).hasRelation()) {
        // An empty box commits an invalid value, which the model ignores.
        model->setData(index, box->currentData(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

QString SQLItemDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    // Matches the editors' formats: 2024-03-05 appears as 05.03.2024. Only the shown text changes,
    // not the value.
    switch (value.type()) {
    case QVariant::Date:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QVariant::Time:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QVariant::DateTime:
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    default:
        return QStyledItemDelegate::displayText(value, locale);
    }
}
