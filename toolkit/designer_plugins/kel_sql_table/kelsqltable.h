#pragma once
// The SQL table browser and the record editor in Qt Designer's group
// "Editor Widgets"; their previews bind no table and run no query.

#include <kel/designerwidgetplugin.h>

class SQLTablePlugin : public DesignerWidgetPlugin
{
public:
    explicit SQLTablePlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class SQLRecordPlugin : public DesignerWidgetPlugin
{
public:
    explicit SQLRecordPlugin(QObject *parent);
    QWidget *createWidget(QWidget *parent) override;
};

class KELSQLTable : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.sql_table")

public:
    explicit KELSQLTable(QObject *parent = nullptr);
};
