/*
 * Describes the SQL table and SQL record widgets to Qt Designer through one shared helper, and
 * creates them on request with nothing but a parent. The collection's constructor lists both
 * plug-ins.
 */
#include "kelsqltable.h"

#include <kel_sql_table/sqlrecordwidget.h>
#include <kel_sql_table/sqltablewidget.h>

namespace {

// Fixes the group and the icon, so that the two widgets appear together under the same picture;
// only class name, header and object name vary.
DesignerWidgetPlugin::Description sql(const QString &name, const QString &header, const QString &objectName)
{
    return DesignerWidgetPlugin::describe(name, QStringLiteral("Editor Widgets"), header,
                                          QStringLiteral(":/icons/sql_table.png"), objectName);
}

}  // namespace

SQLTablePlugin::SQLTablePlugin(QObject *parent)
    : DesignerWidgetPlugin(
        sql(QStringLiteral("SQLTableWidget"), QStringLiteral("sql_table_widget"), QStringLiteral("tableSQL")),
        parent)
{}

QWidget *SQLTablePlugin::createWidget(QWidget *parent)
{
    return new SQLTableWidget(parent);
}

SQLRecordPlugin::SQLRecordPlugin(QObject *parent)
    : DesignerWidgetPlugin(sql(QStringLiteral("SQLRecordWidget"), QStringLiteral("sql_record_widget"),
                               QStringLiteral("recordSQL")),
                           parent)
{}

QWidget *SQLRecordPlugin::createWidget(QWidget *parent)
{
    return new SQLRecordWidget(parent);
}

KELSQLTable::KELSQLTable(QObject *parent)
    : DesignerWidgetCollection(parent)
{
    m_widgets << new SQLTablePlugin(this) << new SQLRecordPlugin(this);
}
