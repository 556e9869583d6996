/*
 * Puts one Qt input widget, chosen by the column's relation or data type, behind a common text and
 * QVariant interface. setProp builds the widget and connects its change signal to a typed slot,
 * which passes the new value on through valueChanged. At most one of the editor pointers is set,
 * and value, setValue and editor branch on which one it is, so a new kind of editor needs a branch
 * in each and a reset in setProp. Relation rows are kept in m_prop and read again when the combo
 * box is pressed.
 */
#include "sqluniedit.h"

#include "sqltablewidget.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>

SQLUniEdit::SQLUniEdit(const ColumnProperties &prop, const QString &conn_name, QWidget *parent)
    : QWidget(parent)
    , m_prop(prop)
    , m_connectionName(conn_name)
{
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // Has to come after the layout is made, because setProp adds the editor to layout().
    setProp(prop);
}

// Falls through to comboBox, so the result is null while no editor exists, as during the first
// setProp call.
QWidget *SQLUniEdit::editor() const
{
    if (lineEdit)
        return lineEdit;
    if (spinBox)
        return spinBox;
    if (doubleSpinBox)
        return doubleSpinBox;
    if (dateEdit)
        return dateEdit;
    if (timeEdit)
        return timeEdit;
    if (dateTimeEdit)
        return dateTimeEdit;
    return comboBox;
}

void SQLUniEdit::setProp(const ColumnProperties &prop)
{
    // Must run before the pointers are cleared, since editor() finds the old widget through them;
    // on the first call it deletes null, which does nothing.
    delete editor();
    lineEdit = nullptr;
    spinBox = nullptr;
    doubleSpinBox = nullptr;
    dateEdit = nullptr;
    timeEdit = nullptr;
    dateTimeEdit = nullptr;
    comboBox = nullptr;
    m_prop = prop;

    QWidget *made = nullptr;
    if (m_prop.hasRelation()) {
        comboBox = new QComboBox(this);
        // Filled before the signal is connected, so the first row becoming current emits no
        // valueChanged.
        fillCombo();
        comboBox->installEventFilter(this);
        connect(comboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &SQLUniEdit::value_int);
        made = comboBox;
    } else {
        switch (m_prop.type) {
        case ColumnProperties::Int:
            spinBox = new QSpinBox(this);
            // Not INT_MIN: its text has no positive counterpart.
            spinBox->setRange(-2147483647, 2147483647);
            connect(spinBox, qOverload<int>(&QSpinBox::valueChanged), this, &SQLUniEdit::value_int);
            made = spinBox;
            break;
        case ColumnProperties::Float:
            doubleSpinBox = new QDoubleSpinBox(this);
            doubleSpinBox->setRange(-1e300, 1e300);
            doubleSpinBox->setDecimals(2);
            connect(doubleSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                    &SQLUniEdit::value_float);
            made = doubleSpinBox;
            break;
        case ColumnProperties::Date:
            dateEdit = new QDateEdit(QDate::currentDate(), this);
            dateEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
            dateEdit->setCalendarPopup(true);
            connect(dateEdit, &QDateEdit::dateChanged, this, &SQLUniEdit::value_date);
            made = dateEdit;
            break;
        case ColumnProperties::Time:
            timeEdit = new QTimeEdit(QTime::currentTime(), this);
            timeEdit->setDisplayFormat(QStringLiteral("hh:mm:ss"));
            connect(timeEdit, &QTimeEdit::timeChanged, this, &SQLUniEdit::value_time);
            made = timeEdit;
            break;
        case ColumnProperties::DateTime:
            dateTimeEdit = new QDateTimeEdit(QDateTime::currentDateTime(), this);
            dateTimeEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
            dateTimeEdit->setCalendarPopup(true);
            connect(dateTimeEdit, &QDateTimeEdit::dateTimeChanged, this, &SQLUniEdit::value_datetime);
            made = dateTimeEdit;
            break;
        // Any type without a case of its own is edited as plain text.
        default:
            lineEdit = new QLineEdit(this);
            connect(lineEdit, &QLineEdit::textChanged, this, &SQLUniEdit::value_text);
            made = lineEdit;
            break;
        }
    }
    // The editor covers the whole widget and gives it its size hints.
    layout()->addWidget(made);
    setFocusProxy(made);
}

// The pair ("7", "Paris") shows "Paris" and stores "7" as item data, which value(true) returns.
void SQLUniEdit::fillCombo()
{
    for (const auto &v : qAsConst(m_prop.relationValues))
        comboBox->addItem(v.second, v.first);
}

QString SQLUniEdit::value(bool key) const
{
    if (comboBox) {
        // With no row selected the result is empty, which stands for no value.
        if (comboBox->currentIndex() < 0)
            return QString();
        return key ? comboBox->currentData().toString() : comboBox->currentText();
    }
    if (spinBox)
        return QString::number(spinBox->value());
    if (doubleSpinBox)
        // The shortest text that reads back as the same number: nothing of
        // what the box holds is lost on the way to the database.
        return QString::number(doubleSpinBox->value(), 'g', QLocale::FloatingPointShortest);
    // Dates leave in ISO order whatever the display format: a box showing 05.03.2024 gives
    // "2024-03-05".
    if (dateEdit)
        return dateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    if (timeEdit)
        return timeEdit->time().toString(QStringLiteral("hh:mm:ss"));
    if (dateTimeEdit)
        return dateTimeEdit->dateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return lineEdit ? lineEdit->text() : QString();
}

QVariant SQLUniEdit::boundValue(bool key) const
{
    // The shown text belongs to the related table's column, so it takes relationType; a key is
    // stored in this column and takes its type.
    const ColumnProperties::DataType kind = comboBox && !key ? m_prop.relationType : m_prop.type;
    return ColumnProperties::boundValue(value(key), kind);
}

void SQLUniEdit::setValue(const QVariant &value)
{
    if (comboBox)
        return;
    if (spinBox)
        spinBox->setValue(value.toInt());
    else if (doubleSpinBox)
        doubleSpinBox->setValue(value.toDouble());
    else if (dateEdit) {
        // A null or unreadable value leaves the date as it was, whereas the spin boxes above turn
        // one into 0.
        if (value.toDate().isValid())
            dateEdit->setDate(value.toDate());
    } else if (timeEdit) {
        if (value.toTime().isValid())
            timeEdit->setTime(value.toTime());
    } else if (dateTimeEdit) {
        if (value.toDateTime().isValid())
            dateTimeEdit->setDateTime(value.toDateTime());
    } else if (lineEdit)
        lineEdit->setText(value.toString());
}

void SQLUniEdit::updateRelation()
{
    if (!comboBox)
        return;
    m_prop.relationValues = SQLTableWidget::getColumnValues(m_prop.relationTable, m_prop.relationKey,
                                                            m_prop.relationColumn, m_connectionName);
    // Clearing and refilling change the current index, which would otherwise reach value_int and
    // go out as valueChanged.
    const QSignalBlocker blocker(comboBox);
    const int current = comboBox->currentIndex();
    comboBox->clear();
    fillCombo();
    // If item 4 was selected and only 3 rows remain, the selection becomes -1 and value() is
    // empty.
    comboBox->setCurrentIndex(current < comboBox->count() ? current : -1);
}

bool SQLUniEdit::eventFilter(QObject *o, QEvent *e)
{
    // The related table may have changed since the box was filled: it is
    // read again each time the box is about to open.
    if (o == comboBox && e->type() == QEvent::MouseButtonPress)
        updateRelation();
    // The press is not consumed, so the combo box still handles it and opens with the fresh rows.
    return QWidget::eventFilter(o, e);
}

void SQLUniEdit::resizeEvent(QResizeEvent *e)
{
    // The layout gives the widget the editor's size hints; the editor
    // covers the widget at once, before the layout gets round to it.
    QWidget::resizeEvent(e);
    if (QWidget *w = editor())
        w->setGeometry(rect());
}

void SQLUniEdit::value_text(const QString &value)
{
    emit valueChanged(value);
}

// Serves the spin box and the combo box; for the latter the number is the item index, not the key,
// which value(true) gives.
void SQLUniEdit::value_int(int value)
{
    emit valueChanged(value);
}

void SQLUniEdit::value_float(double value)
{
    emit valueChanged(value);
}

void SQLUniEdit::value_date(const QDate &value)
{
    emit valueChanged(value);
}

void SQLUniEdit::value_time(const QTime &value)
{
    emit valueChanged(value);
}

void SQLUniEdit::value_datetime(const QDateTime &value)
{
    emit valueChanged(value);
}
