#pragma once
// Cell editing of a table widget: a combo box of the related table's rows
// for a relation column (committing the chosen row's key), the widget's
// display formats for date and time editors and texts, and no editor at
// all while the widget is read-only.
//
// GUI thread only. Reads the widget's columns, column map and read-only
// flag through references; keeps the connection name it was made with.

#include "columnproperties.h"

#include <kel_sql_table/kel_sql_table_export.h>

#include <QStyledItemDelegate>
#include <QVector>

class KEL_SQL_TABLE_EXPORT SQLItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    SQLItemDelegate(QList<ColumnProperties> &columns, const QVector<int> &columnMap, const bool &readOnly,
                    const QString &conn_name, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    QList<ColumnProperties> &m_columns;
    const QVector<int> &m_columnMap;
    const bool &m_readOnly;
    QString m_connectionName;
};
