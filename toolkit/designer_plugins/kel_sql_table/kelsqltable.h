#pragma once
// The SQL table browser and the record editor in Qt Designer's group
// "Editor Widgets"; their previews bind no table and run no query.

#include <kel/designerwidgetplugin.h>

#include <QList>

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

class KELSQLTable : public QObject, public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.sql_table")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit KELSQLTable(QObject *parent = nullptr);
    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return m_widgets; }

private:
    QList<QDesignerCustomWidgetInterface *> m_widgets;
};
