/*
 * Couples a slider and a double spin box, with the spin box holding the only copy of the value.
 * setValue() and slider moves both write to the spin box, and its change signal runs
 * spinChanged(), which places the slider and emits valueChanged. m_scale converts between value
 * and int position; updateSlider() must run whenever range, decimals or a step changes.
 */
#include "spinslider.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace {

// Slider positions are ints: the scale keeps the range's ends well inside.
constexpr double MaxSliderPosition = 1e9;

}  // namespace

SpinSlider::SpinSlider(QWidget *parent)
    : QWidget(parent)
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_spin(new QDoubleSpinBox(this))
{
    m_slider->setObjectName(QStringLiteral("_q_slider"));
    m_spin->setObjectName(QStringLiteral("_q_spin"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_spin);
    m_spin->setDecimals(2);
    m_spin->setSingleStep(1);
    // Set before the signals are connected, so building the widget emits no valueChanged.
    m_spin->setRange(m_minimum, m_maximum);
    setFocusProxy(m_spin);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SpinSlider::spinChanged);
    connect(m_slider, &QSlider::valueChanged, this, &SpinSlider::sliderMoved);
    updateSlider();
}

double SpinSlider::value() const
{
    return m_spin->value();
}

int SpinSlider::decimals() const
{
    return m_spin->decimals();
}

double SpinSlider::singleStep() const
{
    return m_spin->singleStep();
}

QString SpinSlider::suffix() const
{
    return m_spin->suffix();
}

double SpinSlider::spinMinimum() const
{
    return m_spin->minimum();
}

double SpinSlider::spinMaximum() const
{
    return m_spin->maximum();
}

void SpinSlider::setValue(double value)
{
    // The spin box bounds and rounds: with two decimals 1.234 becomes 1.23. An unchanged result
    // emits nothing.
    m_spin->setValue(value);
}

void SpinSlider::setMinimum(double minimum)
{
    // With 0 to 100, a minimum of 150 gives 150 to 150.
    setRange(minimum, qMax(minimum, m_maximum));
}

void SpinSlider::setMaximum(double maximum)
{
    setRange(qMin(m_minimum, maximum), maximum);
}

void SpinSlider::setRange(double minimum, double maximum)
{
    // NaN or infinity would spoil the scale and the conversion to int, so the old range stays.
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return;
    m_minimum = minimum;
    // A maximum below the minimum is raised to it: 10 and 5 give 10 to 10.
    m_maximum = qMax(minimum, maximum);
    // The spin box goes first, as a narrower range may change its value, which updateSlider() then
    // shows.
    updateSpinRange();
    updateSlider();
}

void SpinSlider::setDecimals(int decimals)
{
    m_spin->setDecimals(decimals);
    updateSlider();
}

void SpinSlider::setSingleStep(double step)
{
    m_spin->setSingleStep(step);
    updateSlider();
}

void SpinSlider::setPageStep(double step)
{
    m_pageStep = step;
    updateSlider();
}

void SpinSlider::setSuffix(const QString &suffix)
{
    m_spin->setSuffix(suffix);
}

void SpinSlider::setSpinMinimum(double minimum)
{
    // From now on updateSpinRange() leaves this end alone; the other end still follows the
    // slider's range.
    m_ownSpinMinimum = true;
    m_spin->setMinimum(minimum);
}

void SpinSlider::setSpinMaximum(double maximum)
{
    m_ownSpinMaximum = true;
    m_spin->setMaximum(maximum);
}

void SpinSlider::setSpinRange(double minimum, double maximum)
{
    m_ownSpinMinimum = true;
    m_ownSpinMaximum = true;
    m_spin->setRange(minimum, maximum);
}

void SpinSlider::updateSpinRange()
{
    if (!m_ownSpinMinimum)
        m_spin->setMinimum(m_minimum);
    if (!m_ownSpinMaximum)
        m_spin->setMaximum(m_maximum);
}

void SpinSlider::updateSlider()
{
    // One slider position per smallest shown step, unless the range would
    // then not fit an int.
    const double extent = qMax(qAbs(m_minimum), qAbs(m_maximum));
    // Two decimals and 0 to 100 give scale 100, positions 0 to 10000 and a single step of 100 for
    // 1. With a maximum of 1e8 the product 1e10 is over the limit, so the scale drops to 10 and a
    // position stands for 0.1.
    m_scale = std::pow(10.0, m_spin->decimals());
    if (extent * m_scale > MaxSliderPosition)
        m_scale = extent > 0 ? MaxSliderPosition / extent : 1;
    // A new range can move the slider by itself; unblocked, sliderMoved() would write that
    // position into the spin box as a value.
    const QSignalBlocker blocker(m_slider);
    m_slider->setRange(int(std::floor(m_minimum * m_scale + 0.5)),
                       int(std::floor(m_maximum * m_scale + 0.5)));
    // A step smaller than one position would round to 0 and leave the slider stuck, hence at least
    // 1.
    m_slider->setSingleStep(qMax(1, qRound(singleStep() * m_scale)));
    m_slider->setPageStep(qMax(1, qRound(m_pageStep * m_scale)));
    placeSlider();
}

void SpinSlider::placeSlider()
{
    // Bounded as a double before the cast: a spin box with a wider range may hold 1e9, which at
    // scale 100 is 1e11 and fits no int.
    const double position = std::floor(value() * m_scale + 0.5);
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(int(qBound(double(m_slider->minimum()), position, double(m_slider->maximum()))));
}

void SpinSlider::spinChanged(double value)
{
    // While the user moves the slider it is not placed again, so rounding in the spin box cannot
    // shift it under the hand.
    if (!m_fromSlider)
        placeSlider();
    emit valueChanged(value);
}

void SpinSlider::sliderMoved(int position)
{
    m_fromSlider = true;
    // Position 1234 at scale 100 sets 12.34. spinChanged() runs inside this call, so the flag
    // around it covers just that change.
    m_spin->setValue(position / m_scale);
    m_fromSlider = false;
}
