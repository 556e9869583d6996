#pragma once
// One typed value editor for one column: a spin box, a double spin box, a
// date, time or date and time editor, a line edit, or, for a column with a
// relation, a combo box of the related table's rows (their shown texts,
// their keys as item data). It holds exactly one of them, made anew by
// every setProp; value() gives the editor's value as plain text, which
// statements bind, never splice.
//
// GUI thread only. The editor is a child of this widget.

#include "columnproperties.h"

#include <kel_sql_table/kel_sql_table_export.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

class KEL_SQL_TABLE_EXPORT SQLUniEdit : public QWidget
{
    Q_OBJECT

public:
    SQLUniEdit(const ColumnProperties &prop, const QString &conn_name, QWidget *parent = nullptr);

    // Throws the current editor and its value away and makes the one the
    // column asks for.
    void setProp(const ColumnProperties &prop);
    const ColumnProperties &prop() const { return m_prop; }

    // The value as text without quotes; empty means no value. With key a
    // relation editor gives the related row's key instead of its shown
    // text. Spin boxes always have one; a double spin box gives the
    // shortest text that reads back as its value.
    QString value(bool key = false) const;
    // value() as a statement binds it: typed by relationType for a relation
    // editor asked without key, by the column's type otherwise.
    QVariant boundValue(bool key = false) const;

    // The editor itself (for tests and for focus handling).
    QWidget *editor() const;

public slots:
    // A relation editor ignores it; the date and time editors ignore an
    // invalid value.
    void setValue(const QVariant &value);
    // Reloads the relation's rows and refills the combo box, keeping the
    // selected item number, without a valueChanged.
    void updateRelation();

signals:
    void valueChanged(QVariant value);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private slots:
    void value_text(const QString &value);
    void value_int(int value);
    void value_float(double value);
    void value_date(const QDate &value);
    void value_time(const QTime &value);
    void value_datetime(const QDateTime &value);

private:
    void fillCombo();

    ColumnProperties m_prop;
    QString m_connectionName;
    QLineEdit *lineEdit = nullptr;
    QSpinBox *spinBox = nullptr;
    QDoubleSpinBox *doubleSpinBox = nullptr;
    QDateEdit *dateEdit = nullptr;
    QTimeEdit *timeEdit = nullptr;
    QDateTimeEdit *dateTimeEdit = nullptr;
    QComboBox *comboBox = nullptr;
};
