/*
 * Edits a rectangle through four spin boxes held in the order x, y, width, height, which the
 * reading and writing code relies on. As long as m_setting is on, changed() stays quiet, so
 * setValue() can fill the boxes one by one and report once.
 */
#include "qrectedit.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>

namespace {

constexpr double Limit = 1e9;

}  // namespace

QRectEdit::QRectEdit(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const char *const prefixes[] = {"x: ", "y: ", "w: ", "h: "};
    for (int i = 0; i < 4; ++i) {
        auto *spin = new QDoubleSpinBox(this);
        // Position may be negative but size starts at 0, so a width of -5 given to setValue() is
        // held as 0.
        spin->setRange(i < 2 ? -Limit : 0, Limit);
        spin->setPrefix(QLatin1String(prefixes[i]));
        spin->setDecimals(3);
        layout->addWidget(spin);
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &QRectEdit::changed);
        m_spins[i] = spin;
    }
    setFocusProxy(m_spins[0]);
}

QRectF QRectEdit::value() const
{
    return QRectF(m_spins[0]->value(), m_spins[1]->value(), m_spins[2]->value(), m_spins[3]->value());
}

int QRectEdit::decimals() const
{
    return m_spins[0]->decimals();
}

void QRectEdit::setDecimals(int decimals)
{
    for (QDoubleSpinBox *spin : m_spins)
        spin->setDecimals(decimals);
}

void QRectEdit::setValue(const QRectF &value)
{
    // One signal for all four numbers.
    const QRectF before = this->value();
    m_setting = true;
    m_spins[0]->setValue(value.x());
    m_spins[1]->setValue(value.y());
    m_spins[2]->setValue(value.width());
    m_spins[3]->setValue(value.height());
    m_setting = false;
    // Compares what the boxes hold now, after rounding and clamping, and not the value passed in.
    if (this->value() != before)
        emit valueChanged(this->value());
}

void QRectEdit::changed()
{
    if (!m_setting)
        emit valueChanged(value());
}
