/*
 * Shows one number on two bars, barNeg for the part below zero and barPos for the rest, each
 * holding whole steps of m_precision. setValue, the buttons and the touch handlers leave at most
 * one bar off its minimum, and value() turns that bar back into a number. A bar that changes leads
 * to updateCaption, which renews the title and emits the value signals. The handlers beginning
 * with on_ follow the naming by which setupUi connects slots, so their names must match the form's
 * objects.
 */
#include "touchslider.h"
#include "ui_touchslider.h"

#include <QMouseEvent>

#include <cmath>
#include <limits>

namespace {

// Truncation toward zero, held inside the int range.
int truncated(double value)
{
    const double limit = std::numeric_limits<int>::max();
    // Converting a double outside the int range is undefined, hence the bound first. 2.9 gives 2
    // and -2.9 gives -2.
    return static_cast<int>(qBound(-limit, value, limit));
}

QString number(double value)
{
    // Six significant digits hide binary noise: three steps of 0.1 read 0.3. Large numbers turn to
    // exponents, 1234567 to 1.23457e+06.
    return QString::number(value, 'g', 6);
}

// x / W of a touch at x on a bar that is W pixels wide, times span steps.
// The product is 64-bit: a span of millions of steps overflows in int.
int touchSteps(int x, qint64 span, int width)
{
    // x = 50 on 200 pixels with a span of 10 gives 2.5, rounded to 3. Callers must rule out a
    // width of zero.
    return qRound(double(x * span) / width);
}

}  // namespace

TouchSlider::TouchSlider(QWidget *parent)
    : QGroupBox(parent)
    , ui(new Ui_TouchSlider)
{
    ui->setupUi(this);
    // barNeg counts steps away from zero, so its minimum has to be 0 for value() to read it as
    // empty.
    ui->barNeg->setMinimum(0);
}

TouchSlider::~TouchSlider()
{
    delete ui;
}

int TouchSlider::steps(double value) const
{
    // Rounded to the nearest step, halves upward, held inside the int range.
    const double limit = std::numeric_limits<int>::max() - 1;
    // With a precision of 0.5, 1.3 becomes 2.6 and then 3 steps, so it is kept as 1.5. The
    // division relies on setPrecision accepting positive numbers only.
    return qRound(qBound(-limit, value / m_precision, limit));
}

double TouchSlider::value() const
{
    // A filled negative bar takes precedence: 4 steps at 0.5 read as -2, whatever barPos holds.
    if (ui->barNeg->value() > ui->barNeg->minimum())
        return -m_precision * ui->barNeg->value();
    return m_precision * ui->barPos->value();
}

double TouchSlider::minimum() const
{
    // The limits are read back from the bars and so are rounded to steps: a minimum of -1.3 at
    // precision 0.5 comes back as -1.5.
    if (m_negative)
        return -m_precision * ui->barNeg->maximum();
    return m_precision * ui->barPos->minimum();
}

double TouchSlider::maximum() const
{
    return m_precision * ui->barPos->maximum();
}

void TouchSlider::updateCaption()
{
    // Read once, so all four signals carry the same number even if a handler moves the slider.
    // Receivers of the int versions get it truncated.
    const double val = value();
    setTitle(m_prefix + QLatin1Char(' ') + number(val) + QLatin1Char(' ') + m_suffix);
    emit valueChanged(val);
    emit valueChanged(truncated(val));
    emit valueChangedID(m_clickID, val);
    emit valueChangedID(m_clickID, truncated(val));
}

void TouchSlider::enable()
{
    setEnabled(true);
}

void TouchSlider::disable()
{
    setEnabled(false);
}

void TouchSlider::setSuffix(QString text)
{
    m_suffix = text;
    updateCaption();
}

void TouchSlider::setPrefix(QString text)
{
    m_prefix = text;
    updateCaption();
}

void TouchSlider::setPrecision(double precision)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    if (!(precision > 0) || !std::isfinite(precision))
        return;
    // The bars hold step counts, so limits and value must be taken in real units before the
    // precision changes.
    const double min = minimum();
    const double max = maximum();
    const double val = value();
    m_precision = precision;
    setMinimum(min);
    setMaximum(max);
    // Comes last because the two calls above still see old step counts: going from precision 1 to
    // 0.5, a value of 6 is read there as 3. This call restores it as 12 steps.
    setValue(val);
    ui->pbDec->setText(QLatin1Char('-') + number(precision));
    ui->pbInc->setText(QLatin1Char('+') + number(precision));
}

void TouchSlider::setPrecision(int precision)
{
    setPrecision(double(precision));
}

void TouchSlider::setMinimum(double min)
{
    if (std::isnan(min))
        return;
    const double val = value();
    // At precision 0.5, a minimum of -5 gives barNeg 10 steps and starts barPos at 0, while a
    // minimum of 2 empties and hides barNeg and starts barPos at 4.
    if (min < 0) {
        m_negative = true;
        ui->barNeg->setMaximum(steps(-min));
        ui->barPos->setMinimum(0);
        ui->barNeg->show();
        ui->pbZero->show();
    } else {
        m_negative = false;
        ui->barNeg->setMaximum(0);
        ui->barNeg->hide();
        ui->pbZero->hide();
        ui->barPos->setMinimum(steps(min));
    }
    // Brings the value read before the change into the new range.
    setValue(val);
    ui->pbMin->setText(number(minimum()));
}

void TouchSlider::setMinimum(int min)
{
    setMinimum(double(min));
}

void TouchSlider::setMaximum(double max)
{
    // Refuses NaN and negative limits, as barPos cannot reach below zero.
    if (!(max >= 0))
        return;
    const double val = value();
    ui->barPos->setMaximum(steps(max));
    setValue(val);
    ui->pbMax->setText(number(maximum()));
}

void TouchSlider::setMaximum(int max)
{
    setMaximum(double(max));
}

void TouchSlider::setValue(double val)
{
    if (std::isnan(val))
        return;
    const double min = minimum();
    const double max = maximum();
    if (val < min)
        val = min;
    if (val > max)
        val = max;
    // With a range of -5 to 10 at precision 0.5, -12 is first held at -5 and then fills barNeg
    // with 10 steps.
    if (val < 0) {
        ui->barPos->setValue(ui->barPos->minimum());
        if (m_negative)
            ui->barNeg->setValue(steps(-val));
    } else {
        ui->barPos->setValue(steps(val));
        ui->barNeg->setValue(ui->barNeg->minimum());
    }
    // Called whether or not a bar moved, so setting the present value again still emits the
    // signals.
    updateCaption();
}

void TouchSlider::setValue(int val)
{
    setValue(double(val));
}

void TouchSlider::showZeroAndIncDec(bool show)
{
    ui->pbDec->setVisible(show);
    ui->pbInc->setVisible(show);
    // Without a negative part setMinimum has hidden the zero button, and it must stay hidden.
    if (m_negative)
        ui->pbZero->setVisible(show);
}

void TouchSlider::setReadOnly(bool yes)
{
    // Stops touches, drags and the minimum and maximum buttons; setValue still works.
    m_readOnly = yes;
    showZeroAndIncDec(!yes);
    ui->horizontalLayout->setStretchFactor(ui->pbMin, yes ? 2 : 1);
    ui->horizontalLayout->setStretchFactor(ui->pbMax, yes ? 2 : 1);
}

void TouchSlider::setShowMinMax(bool yes)
{
    m_showMinMax = yes;
    ui->pbMin->setVisible(yes);
    ui->pbMax->setVisible(yes);
    const int stretch = yes ? 2 : 1;
    ui->horizontalLayout->setStretchFactor(ui->pbInc, stretch);
    ui->horizontalLayout->setStretchFactor(ui->pbDec, stretch);
    ui->horizontalLayout->setStretchFactor(ui->pbZero, stretch);
}

void TouchSlider::setShowIncDec(bool yes)
{
    m_showIncDec = yes;
    showZeroAndIncDec(yes);
    ui->horizontalLayout->setStretchFactor(ui->pbMin, yes ? 2 : 1);
    ui->horizontalLayout->setStretchFactor(ui->pbMax, yes ? 2 : 1);
}

void TouchSlider::enableID(int set_id)
{
    if (set_id == m_setID)
        enable();
}

void TouchSlider::disableID(int set_id)
{
    if (set_id == m_setID)
        disable();
}

void TouchSlider::setValueID(int set_id, double val)
{
    if (set_id == m_setID)
        setValue(val);
}

void TouchSlider::setValueID(int set_id, int val)
{
    if (set_id == m_setID)
        setValue(val);
}

void TouchSlider::clickMin()
{
    // Going through the button's handler keeps its read-only check in force.
    on_pbMin_clicked();
}

void TouchSlider::clickMax()
{
    on_pbMax_clicked();
}

void TouchSlider::clickInc()
{
    on_pbInc_clicked();
}

void TouchSlider::clickDec()
{
    on_pbDec_clicked();
}

void TouchSlider::clickZero()
{
    on_pbZero_clicked();
}

void TouchSlider::on_barPos_valueChanged(int)
{
    // The argument is one bar's step count; the value depends on both bars.
    updateCaption();
}

void TouchSlider::on_barNeg_valueChanged(int)
{
    updateCaption();
}

void TouchSlider::touchNeg(int x)
{
    touch_bar *bar = ui->barNeg;
    if (bar->width() <= 0)
        return;
    // This bar runs backwards, with zero at its right edge. On 200 pixels with a maximum of 10, x
    // = 50 gives 10 - 3 = 7 steps, and x = 200 gives 0.
    bar->setValue(bar->maximum() - touchSteps(x, bar->maximum(), bar->width()));
    ui->barPos->setValue(ui->barPos->minimum());
}

void TouchSlider::touchPos(int x)
{
    touch_bar *bar = ui->barPos;
    if (bar->width() <= 0)
        return;
    const qint64 span = qint64(bar->maximum()) - bar->minimum();
    // From 4 to 20 on 200 pixels, x = 50 gives 4 + 4 = 8.
    bar->setValue(bar->minimum() + touchSteps(x, span, bar->width()));
    ui->barNeg->setValue(ui->barNeg->minimum());
}

void TouchSlider::dragNeg(int x)
{
    const int width = ui->barNeg->width();
    if (x < 0)
        x = 0;
    if (x > width) {
        // Qt keeps sending moves to the pressed bar, so x may lie past its edge. With width 200
        // and spacing 6, x = 230 becomes 24 on barPos, while x = 203 is still in the gap and
        // counts as the edge, zero.
        const int beyond = x - width - ui->horizontalLayout->spacing();
        if (beyond > 0) {
            dragPos(beyond);
            return;
        }
        x = width;
    }
    touchNeg(x);
}

void TouchSlider::dragPos(int x)
{
    const int width = ui->barPos->width();
    if (x > width)
        x = width;
    if (x < 0) {
        if (m_negative) {
            const int negWidth = ui->barNeg->width();
            // The reverse conversion: x = -30 becomes 176 on a negative bar of 200 pixels. The
            // result lies left of that bar's right edge, so dragNeg does not hand it back.
            const int onNeg = x + negWidth + ui->horizontalLayout->spacing();
            if (onNeg < negWidth) {
                dragNeg(onNeg);
                return;
            }
        }
        x = 0;
    }
    touchPos(x);
}

void TouchSlider::on_barNeg_mousePressEvent(QMouseEvent *e)
{
    if (!m_readOnly)
        touchNeg(qRound(e->localPos().x()));
}

void TouchSlider::on_barPos_mousePressEvent(QMouseEvent *e)
{
    if (!m_readOnly)
        touchPos(qRound(e->localPos().x()));
}

void TouchSlider::on_barNeg_mouseMoveEvent(QMouseEvent *e)
{
    // Moves can also arrive with no button held, when mouse tracking is on; those are ignored.
    if (!m_readOnly && e->buttons() != Qt::NoButton)
        dragNeg(qRound(e->localPos().x()));
}

void TouchSlider::on_barPos_mouseMoveEvent(QMouseEvent *e)
{
    if (!m_readOnly && e->buttons() != Qt::NoButton)
        dragPos(qRound(e->localPos().x()));
}

void TouchSlider::on_pbZero_clicked()
{
    ui->barNeg->setValue(ui->barNeg->minimum());
    // barPos starts at 0 when there is a negative part; otherwise clickZero goes to the minimum.
    ui->barPos->setValue(ui->barPos->minimum());
}

void TouchSlider::on_pbDec_clicked()
{
    // Testing for 0 first keeps a click to one step. In the other order, a click at +1 would empty
    // barPos and then also fill barNeg, ending at -1.
    if (ui->barPos->value() == 0 && m_negative)
        ui->barNeg->setValue(ui->barNeg->value() + 1);
    if (ui->barPos->value() > 0)
        ui->barPos->setValue(ui->barPos->value() - 1);
}

void TouchSlider::on_pbInc_clicked()
{
    // The same order for the way up: from one step below zero, only the second test applies and
    // the click ends at 0.
    if (ui->barNeg->value() == 0)
        ui->barPos->setValue(ui->barPos->value() + 1);
    if (ui->barNeg->value() > 0)
        ui->barNeg->setValue(ui->barNeg->value() - 1);
}

void TouchSlider::on_pbMax_clicked()
{
    if (m_readOnly)
        return;
    ui->barNeg->setValue(ui->barNeg->minimum());
    ui->barPos->setValue(ui->barPos->maximum());
}

void TouchSlider::on_pbMin_clicked()
{
    if (m_readOnly)
        return;
    // Without a negative part barNeg's maximum is 0, so these two lines end at barPos's minimum
    // and serve both kinds of range.
    ui->barNeg->setValue(ui->barNeg->maximum());
    ui->barPos->setValue(ui->barPos->minimum());
}
