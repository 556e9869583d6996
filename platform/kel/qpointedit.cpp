/*
 * Edits a point through two spin boxes and merges their signals into one. User edits pass through
 * changed(); setValue() silences that slot with m_setting while it sets both boxes, then emits
 * once itself.
 */
#include "qpointedit.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>

namespace {

// Wide enough for screen and scene coordinates.
constexpr double Limit = 1e9;

QDoubleSpinBox *coordinate(QWidget *parent, const QString &prefix)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setRange(-Limit, Limit);
    spin->setPrefix(prefix);
    spin->setDecimals(3);
    return spin;
}

}  // namespace

QPointEdit::QPointEdit(QWidget *parent)
    : QWidget(parent)
    , m_x(coordinate(this, QStringLiteral("x: ")))
    , m_y(coordinate(this, QStringLiteral("y: ")))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_x);
    layout->addWidget(m_y);
    setFocusProxy(m_x);
    for (QDoubleSpinBox *spin : {m_x, m_y})
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &QPointEdit::changed);
}

QPointF QPointEdit::value() const
{
    return QPointF(m_x->value(), m_y->value());
}

int QPointEdit::decimals() const
{
    return m_x->decimals();
}

// Fewer decimals also round the values already held.
void QPointEdit::setDecimals(int decimals)
{
    m_x->setDecimals(decimals);
    m_y->setDecimals(decimals);
}

void QPointEdit::setValue(const QPointF &value)
{
    // One signal for both coordinates.
    const QPointF before = this->value();
    m_setting = true;
    m_x->setValue(value.x());
    m_y->setValue(value.y());
    m_setting = false;
    // The boxes are read back because they round and clamp: with three decimals, setting 1.0004
    // over 1 leaves 1 and emits nothing.
    if (this->value() != before)
        emit valueChanged(this->value());
}

void QPointEdit::changed()
{
    if (!m_setting)
        emit valueChanged(value());
}
