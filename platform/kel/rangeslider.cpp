/*
 * Draws and drives two handles on one horizontal track, using the style's ordinary slider painted
 * in parts. Mouse and key input becomes a value for moveActive, which stops the active handle at
 * the other one and passes both values to setValues. All changes of the two values go through
 * setValues, which clamps them, repaints and emits the signal. The filled bar and the choice of
 * handle take their positions from handleRect, and valueAt turns a mouse position back into a
 * value with the same geometry.
 */
#include "rangeslider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

RangeSlider::RangeSlider(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RangeSlider::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = qMax(minimum, maximum);
    setValues(m_lower, m_upper);
    // setValues returns early when neither value changes, but the handles still stand elsewhere in
    // a new range.
    update();
}

void RangeSlider::setValues(int lower, int upper)
{
    // The upper value is settled first because it limits the lower one: in the range 0 to 99,
    // setValues(70, 40) gives 40 and 40.
    upper = qBound(m_minimum, upper, m_maximum);
    lower = qBound(m_minimum, lower, upper);
    if (lower == m_lower && upper == m_upper)
        return;
    m_lower = lower;
    m_upper = upper;
    update();
    emit valuesChanged(m_lower, m_upper);
}

// Fills in what all the painted parts share; paintEvent sets the position and sub-control for each
// part.
void RangeSlider::initStyleOption(QStyleOptionSlider *option) const
{
    option->initFrom(this);
    option->orientation = Qt::Horizontal;
    option->minimum = m_minimum;
    option->maximum = m_maximum;
    option->singleStep = m_singleStep;
    option->pageStep = m_pageStep;
    option->tickPosition = QSlider::NoTicks;
    option->upsideDown = false;
}

int RangeSlider::handleLength() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return qMax(1, style()->pixelMetric(QStyle::PM_SliderLength, &option, this));
}

QRect RangeSlider::handleRect(int value) const
{
    const int length = handleLength();
    // The handle's left edge travels the width less one handle, so the handle stays inside at the
    // maximum. With width 210, handle 10 and range 0 to 100, the span is 200 and value 50 puts the
    // edge at 100.
    const int span = qMax(0, width() - length);
    const int x = QStyle::sliderPositionFromValue(m_minimum, m_maximum, value, span);
    return QRect(x, 0, length, height());
}

int RangeSlider::valueAt(int x) const
{
    const int length = handleLength();
    const int span = qMax(0, width() - length);
    // Half a handle is taken off so that its middle comes under the mouse: with a width of 210, a
    // handle of 10 and the range 0 to 100, a press at 105 gives position 100 and so value 50.
    // Positions beyond the ends count as the ends.
    return QStyle::sliderValueFromPosition(m_minimum, m_maximum, qBound(0, x - length / 2, span), span);
}

void RangeSlider::moveActive(int value)
{
    if (m_active == Lower)
        setValues(qMin(value, m_upper), m_upper);
    else
        setValues(m_lower, qMax(value, m_lower));
}

QSize RangeSlider::sizeHint() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const int thickness = style()->pixelMetric(QStyle::PM_SliderThickness, &option, this);
    return style()->sizeFromContents(QStyle::CT_Slider, &option, QSize(84, thickness), this);
}

QSize RangeSlider::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Room for both handles side by side and 4 pixels more.
    return QSize(2 * handleLength() + 4, hint.height());
}

void RangeSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    option.subControls = QStyle::SC_SliderGroove;
    // At the minimum, a style that fills the groove up to the handle has nothing to fill.
    option.sliderPosition = option.sliderValue = m_minimum;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    // The chosen range between the handles' middles.
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect lower = handleRect(m_lower);
    const QRect upper = handleRect(m_upper);
    const int grooveMiddle = groove.center().y();
    // Both corners belong to the rectangle, so the bar is 4 pixels high.
    const QRect chosen(QPoint(lower.center().x(), grooveMiddle - 2),
                       QPoint(upper.center().x(), grooveMiddle + 1));
    painter.fillRect(
        chosen, palette().brush(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight));

    // The inactive handle first, so the active one lies on top where they meet.
    for (Handle handle : {m_active == Lower ? Upper : Lower, m_active}) {
        option.subControls = QStyle::SC_SliderHandle;
        option.sliderPosition = option.sliderValue = handle == Lower ? m_lower : m_upper;
        option.activeSubControls = QStyle::SC_None;
        option.state &= ~QStyle::State_Sunken;
        if (handle == m_active && m_pressed) {
            option.activeSubControls = QStyle::SC_SliderHandle;
            option.state |= QStyle::State_Sunken;
        }
        if (handle != m_active)
            option.state &= ~QStyle::State_HasFocus;
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    }
}

void RangeSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int x = event->pos().x();
    const int lowerMiddle = handleRect(m_lower).center().x();
    const int upperMiddle = handleRect(m_upper).center().x();
    // On a shared place both distances are equal and the second rule would pick the lower handle,
    // which cannot move right past the upper one; the side of the press decides instead.
    if (lowerMiddle == upperMiddle)
        m_active = x > upperMiddle ? Upper : Lower;
    else
        m_active = qAbs(x - lowerMiddle) <= qAbs(x - upperMiddle) ? Lower : Upper;
    m_pressed = true;
    moveActive(valueAt(x));
    // The pressed look has to be painted even when the press changes no value.
    update();
}

void RangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed)
        moveActive(valueAt(event->pos().x()));
}

void RangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    update();
}

void RangeSlider::keyPressEvent(QKeyEvent *event)
{
    const qint64 value = m_active == Lower ? m_lower : m_upper;
    // Counted wide, so a step past the end of int's range stops at the end.
    const auto by = [&](qint64 delta) {
        moveActive(int(qBound<qint64>(m_minimum, value + delta, m_maximum)));
    };
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        by(-m_singleStep);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        by(m_singleStep);
        break;
    case Qt::Key_PageDown:
        by(-m_pageStep);
        break;
    case Qt::Key_PageUp:
        by(m_pageStep);
        break;
    // moveActive stops at the other handle, so Home takes an active upper handle to the lower
    // value, not to the minimum.
    case Qt::Key_Home:
        moveActive(m_minimum);
        break;
    case Qt::Key_End:
        moveActive(m_maximum);
        break;
    default:
        // Returns before accept(), so keys the slider does not use can go on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
