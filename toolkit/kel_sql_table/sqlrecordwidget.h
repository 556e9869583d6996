#pragma once
// A form of one record: for every field a label and a typed editor (check
// box, spin box, line edit, string list editor, colour button), relation
// fields as combo boxes of another table's rows (or, read-only, as the
// related row's text). It can lock single fields to a value and gives the
// record's values for an owner's UPDATE or INSERT: as text to embed
// (every literal made by the connection's driver, so that no typed value
// can change the statement around it) or, better, as column names and
// values to bind.
//
// GUI thread only. The state is in public members that owners set; the
// editors and labels are children of the form, remade by createWidgets.

#include <kel_sql_table/kel_sql_table_export.h>

#include <QMap>
#include <QPair>
#include <QSet>
#include <QSqlField>
#include <QSqlRecord>
#include <QVariant>
#include <QVector>
#include <QWidget>

class QSqlDriver;

class KEL_SQL_TABLE_EXPORT SQLRecordWidget : public QWidget
{
    Q_OBJECT

public:
    // A relation field: column holds a key of table's integer key column,
    // shown to the user as table's shown column.
    struct RelationSrc
    {
        QString column;
        QString table;
        QString key;
        QString shown;
    };

    // Column names with the values that go with them, in form order.
    struct BoundValues
    {
        QStringList columns;
        QVariantList values;
    };

    explicit SQLRecordWidget(QWidget *parent = nullptr);

    // Shows the record, building the form first when recreate is set or
    // the number of shown fields changed.
    void setRecord(const QSqlRecord &record, bool recreate = false);
    void createWidgets(const QSqlRecord &record);
    // Reads the relations' rows again and refills their combo boxes.
    void updateRelations();
    // Locks or unlocks every editor as readOnly says.
    void updateWidgets();
    void clearValues();
    // Puts the value into the field's editor and locks it.
    void setFixedValue(const QString &field, const QVariant &value);
    bool isEmpty() const;
    // The Qt type that chooses the field's editor: its type letter in
    // fieldTypes when it has one, its own type otherwise.
    int fieldType(const QSqlField &field) const;

    // "name=value,..." for an UPDATE (an empty line edit gives null).
    QString getUpdateQuery() const;
    // "(names) VALUES (values)" for an INSERT (empty line edits left out).
    QString getValuesQuery() const;
    // The same columns and values for binding: each value as the field
    // holds it (null for an empty line edit or a relation without a
    // choice). Names, here as in the texts above, are the record's field
    // names as they stand.
    BoundValues getUpdateValues() const;
    BoundValues getInsertValues() const;

    void addTranslation(const QString &file);

    QMap<QString, QPair<QString, QString>> translations;
    QVector<RelationSrc> relations;
    QMap<QString, QList<QPair<int, QString>>> relationValues;
    QMap<QString, QString> fieldTypes;
    QSet<QString> hiddenFields;
    QList<QWidget *> widgets;
    bool readOnly = false;
    QString connectionName;

signals:
    void widgetsCreated();
    void updateRequest();

private:
    struct Item
    {
        QString name;
        QString text;    // the literal, as the statement text holds it
        QVariant value;  // the same as a bound value
        bool omitted;    // left out of an INSERT
    };
    QList<Item> items(bool forInsert) const;
    const QSqlDriver *driver() const;
    QString quoted(const QString &text) const;
};
