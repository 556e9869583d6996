/*
 * Translates between a keep text and a pair of radio buttons with a count and a unit box. A caller
 * fills the widgets with set(), runs the dialog and, if it was accepted, reads the result with
 * get(). Both directions rely on the unit box and the letter table having the same order.
 */
#include "variable_duration_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Case-sensitive: index 2, "m", is minutes and index 5, "M", is months. A change here needs the
// same change in the items of comboSuffix.
const char Letters[] = "zsmhdMy";  // in the order of the unit box
}

VariableDurationDialog::VariableDurationDialog(QWidget *parent)
    : QDialog(parent)
    , radioInfinity(new QRadioButton(tr("Infinite"), this))
    , radioFinity(new QRadioButton(tr("Finite:"), this))
    , widgetValue(new QWidget(this))
    , spinValue(new QDoubleSpinBox(widgetValue))
    , comboSuffix(new QComboBox(widgetValue))
{
    setWindowTitle(tr("Variable duration"));
    setModal(true);
    radioInfinity->setObjectName(QStringLiteral("radioInfinity"));
    radioFinity->setObjectName(QStringLiteral("radioFinity"));
    widgetValue->setObjectName(QStringLiteral("widgetValue"));
    spinValue->setObjectName(QStringLiteral("spinValue"));
    comboSuffix->setObjectName(QStringLiteral("comboSuffix"));
    spinValue->setRange(0, 99999);
    spinValue->setDecimals(2);
    spinValue->setValue(1);
    comboSuffix->addItems({tr("milliseconds"), tr("seconds"), tr("minutes"), tr("hours"), tr("days"),
                           tr("months"), tr("years")});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select variable store duration:"), this));
    layout->addWidget(radioInfinity);
    layout->addWidget(radioFinity);
    auto *row = new QHBoxLayout(widgetValue);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(spinValue);
    row->addWidget(comboSuffix);
    layout->addWidget(widgetValue);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The two radio buttons share a parent and so exclude each other: choosing "Infinite" unchecks
    // this one, which disables the count and unit.
    connect(radioFinity, &QRadioButton::toggled, widgetValue, &QWidget::setEnabled);
    radioFinity->setChecked(true);
}

void VariableDurationDialog::set(const QString &text)
{
    if (text == QLatin1String("inf")) {
        radioInfinity->setChecked(true);
        return;
    }
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Text that does not have two parts shows as 1 millisecond.
    double count = 1;
    int unit = 0;
    if (parts.size() == 2) {
        count = parts.at(0).toDouble();
        const QChar letter = parts.at(1).at(0);
        // "2 h" gives count 2 and unit 3, hours. An unknown letter makes indexOf() return -1,
        // which qMax raises to 0, milliseconds. The test for 128 keeps the cast to char from
        // turning another character into a known letter.
        unit = letter.unicode() < 128 ? qMax(0, QByteArray(Letters).indexOf(char(letter.unicode()))) : 0;
    }
    radioFinity->setChecked(true);
    comboSuffix->setCurrentIndex(unit);
    spinValue->setValue(count);
}

QString VariableDurationDialog::get() const
{
    if (radioInfinity->isChecked())
        return QStringLiteral("inf");
    // A box with no selection reports -1, which would index before the table.
    const int unit = qBound(0, comboSuffix->currentIndex(), 6);
    // The 'g' format drops trailing zeros: 1.50 with hours selected gives "1.5 h".
    return QString::number(spinValue->value(), 'g', 6) + QLatin1Char(' ') + QLatin1Char(Letters[unit]);
}
