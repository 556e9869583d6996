/*
 * Holds one number and funnels changes from the buttons, the bar and the slots through
 * setValue(double), which rounds to the step, clamps to the range and stops there if the result
 * equals the last one announced. A change goes on to updateCaption, which rebuilds the text and
 * emits the signals, and then the bar repaints. The bar is a child from the generated form, so
 * eventFilter takes its mouse and paint events and hands the painting to drawBar. Setters for
 * range and step snap the bounds to the same grid as the value, so clamping does not take the
 * value off it.
 */
#include "tqlslider.h"

#include "ui_tqlslider.h"
#include <kel/keldisplay.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <cmath>
#include <limits>

namespace {

// The value as an int, truncated toward zero; values beyond the int range
// stop at its ends rather than wrapping.
int truncated(double value)
{
    // Compared as doubles before the cast, because converting an out-of-range double to int is
    // undefined behaviour.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

// Six significant digits for the button texts: 0.5 gives "0.5", 1000000 gives "1e+06".
QString general(double value)
{
    return QString::number(value, 'g', 6);
}

}  // namespace

TQLSlider::TQLSlider(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui_TQLSlider)
{
    ui->setupUi(this);
    // Without this filter the bar would neither show its fill nor react to the mouse, as both are
    // handled in eventFilter.
    ui->bar->installEventFilter(this);
    // The default range of 0 to 255 does not cross zero; updateZeroButton shows the button once a
    // range does.
    ui->qt_pbZero->hide();
    updateCaption();
}

TQLSlider::~TQLSlider()
{
    delete ui;
}

QWidget *TQLSlider::bar() const
{
    return ui->bar;
}

int TQLSlider::spacing() const
{
    return ui->horizontalLayout->spacing();
}

QSize TQLSlider::minimumButtonSize() const
{
    return ui->qt_pbDec->minimumSize();
}

// With precision 0.5, 1.3 becomes floor(2.6 + 0.5) * 0.5 = 1.5, and -1.25 becomes -1. The division
// is sound because setPrecision turns a step of 0 away.
double TQLSlider::snap(double x) const
{
    // Nearest multiple, halves toward positive infinity as qRound does, but
    // in floating point: a fine step over a wide range must not overflow an
    // int.
    return std::floor(x / m_precision + 0.5) * m_precision;
}

// The title setters call this as well as setValue, so receivers can get the value signals with an
// unchanged value.
void TQLSlider::updateCaption()
{
    m_caption = m_title;
    m_caption.replace(QLatin1String("%v"), QString::number(m_value, 'f', m_decimals));
    if (m_titleInsideBar) {
        ui->labelTitle->clear();
        update();
    } else {
        ui->labelTitle->setText(m_caption);
    }
    // The label is empty when there is no title or when the caption is drawn in the bar; either
    // way its container gives up its space.
    ui->widgetTitle->setVisible(!ui->labelTitle->text().isEmpty());
    const int whole = truncated(m_value);
    emit valueChanged(m_value);
    emit valueChanged(whole);
    emit valueChangedID(m_clickID, m_value);
    emit valueChangedID(m_clickID, whole);
}

// The product is negative only for bounds of opposite sign: -10 and 10 give -100 and qualify, 0
// and 255 give 0 and do not. The result is kept so that setReadOnly can apply it again.
void TQLSlider::updateZeroButton()
{
    m_zeroInRange = m_minimum * m_maximum < 0;
    ui->qt_pbZero->setVisible(m_zeroInRange && !m_readOnly);
}

void TQLSlider::enable()
{
    setEnabled(true);
}

void TQLSlider::disable()
{
    setEnabled(false);
}

void TQLSlider::setClickID(int id)
{
    m_clickID = id;
}

void TQLSlider::setSetID(int id)
{
    m_setID = id;
}

void TQLSlider::setSpacing(int value)
{
    ui->horizontalLayout->setSpacing(value);
}

void TQLSlider::setMinimumButtonSize(QSize sz)
{
    for (QWidget *button : {static_cast<QWidget *>(ui->qt_pbMin), static_cast<QWidget *>(ui->qt_pbMax),
                            static_cast<QWidget *>(ui->qt_pbDec), static_cast<QWidget *>(ui->qt_pbZero),
                            static_cast<QWidget *>(ui->qt_pbInc)})
        button->setMinimumSize(sz);
}

void TQLSlider::setValue(double val)
{
    // NaN would slip through both clamps, since its comparisons are false, and would count as a
    // change on every call.
    if (std::isnan(val))
        return;
    // With range 0 to 255 and precision 1, 300.4 snaps to 300 and is then clamped to 255.
    m_value = snap(val);
    if (m_value < m_minimum)
        m_value = m_minimum;
    if (m_value > m_maximum)
        m_value = m_maximum;
    if (m_value != m_lastValue) {
        // Recorded before the signals go out, so a receiver that sets the same value back ends at
        // the test above instead of looping.
        m_lastValue = m_value;
        updateCaption();
        ui->bar->update();
    }
}

void TQLSlider::setValue(int val)
{
    setValue(double(val));
}

void TQLSlider::setTitle(QString text)
{
    m_title = text;
    updateCaption();
}

void TQLSlider::setPrecision(double precision)
{
    if (precision == 0 || !std::isfinite(precision))
        return;
    precision = qAbs(precision);
    m_precision = precision;
    // The bounds move to the new grid first, because setValue below clamps against them. A bound
    // can move outward: with precision 10, a maximum of 255 becomes 260.
    m_minimum = snap(m_minimum);
    m_maximum = snap(m_maximum);

    // Digits until the step is a whole number, judged relative to the step,
    // so that a step below a millionth (1e-9) still shows its digits, up to 8.
    int count = 0;
    double scaled = precision;
    // A step of 0.25 is scaled to 2.5 and then 25, which gives two decimals.
    while (count < 8 && qAbs(scaled - std::round(scaled)) > 1e-6 * scaled) {
        scaled *= 10;
        ++count;
    }
    m_decimals = count;

    // Runs after m_decimals is set, because updateCaption formats with it if the value moves to
    // the new grid.
    setValue(m_value);
    ui->qt_pbDec->setText(QLatin1Char('-') + general(m_precision));
    ui->qt_pbInc->setText(QLatin1Char('+') + general(m_precision));
    ui->qt_pbMin->setText(general(m_minimum));
    ui->qt_pbMax->setText(general(m_maximum));
}

void TQLSlider::setPrecision(int precision)
{
    setPrecision(double(precision));
}

void TQLSlider::setMinimum(double min)
{
    if (std::isnan(min))
        return;
    m_minimum = snap(min);
    if (m_minimum > m_value)
        setValue(m_minimum);
    updateZeroButton();
    ui->qt_pbMin->setText(general(m_minimum));
    // Needed even when the value stays put, because the filled share depends on the range too.
    ui->bar->update();
}

void TQLSlider::setMinimum(int min)
{
    setMinimum(double(min));
}

void TQLSlider::setMaximum(double max)
{
    if (std::isnan(max))
        return;
    m_maximum = snap(max);
    // A maximum below the current value pulls the value down through setValue, so the value
    // signals go out as well.
    if (m_value > m_maximum)
        setValue(m_maximum);
    updateZeroButton();
    ui->qt_pbMax->setText(general(m_maximum));
    ui->bar->update();
}

void TQLSlider::setMaximum(int max)
{
    setMaximum(double(max));
}

void TQLSlider::setReadOnly(bool yes)
{
    m_readOnly = yes;
    ui->qt_pbDec->setVisible(!yes);
    ui->qt_pbInc->setVisible(!yes);
    // Same condition as in updateZeroButton, which applies it when the range changes rather than
    // the mode.
    ui->qt_pbZero->setVisible(m_zeroInRange && !yes);
}

void TQLSlider::setShowMinMax(bool yes)
{
    m_showMinMax = yes;
    ui->qt_pbMin->setVisible(yes);
    ui->qt_pbMax->setVisible(yes);
}

void TQLSlider::setShowDecInc(bool yes)
{
    m_showDecInc = yes;
    ui->qt_pbDec->setVisible(yes);
    ui->qt_pbInc->setVisible(yes);
}

// The ID slots let one signal be wired to several sliders, with each picking out its own messages.
// Both IDs start at -1, so sliders left at the defaults answer to each other's valueChangedID.
void TQLSlider::setValueID(int set_id, double val)
{
    if (set_id == m_setID)
        setValue(val);
}

void TQLSlider::setValueID(int set_id, int val)
{
    if (set_id == m_setID)
        setValue(val);
}

void TQLSlider::setMinimumID(int set_id, double min)
{
    if (set_id == m_setID)
        setMinimum(min);
}

void TQLSlider::setMinimumID(int set_id, int min)
{
    if (set_id == m_setID)
        setMinimum(min);
}

void TQLSlider::setMaximumID(int set_id, double max)
{
    if (set_id == m_setID)
        setMaximum(max);
}

void TQLSlider::setMaximumID(int set_id, int max)
{
    if (set_id == m_setID)
        setMaximum(max);
}

void TQLSlider::setReadOnlyID(int set_id, bool yes)
{
    if (set_id == m_setID)
        setReadOnly(yes);
}

void TQLSlider::setShowMinMaxID(int set_id, bool yes)
{
    if (set_id == m_setID)
        setShowMinMax(yes);
}

void TQLSlider::enableID(int set_id)
{
    if (set_id == m_setID)
        enable();
}

void TQLSlider::disableID(int set_id)
{
    if (set_id == m_setID)
        disable();
}

// Still subject to the clamp: in a range of 5 to 10 this gives 5.
void TQLSlider::clickZero()
{
    setValue(0.0);
}

void TQLSlider::clickMin()
{
    setValue(m_minimum);
}

void TQLSlider::clickMax()
{
    setValue(m_maximum);
}

// At the maximum, the clamp brings the value back (255 + 1 gives 255 again) and nothing is
// emitted.
void TQLSlider::clickInc()
{
    setValue(m_value + m_precision);
}

void TQLSlider::clickDec()
{
    setValue(m_value - m_precision);
}

void TQLSlider::setBarStyle(TQLSlider::BarStyle s)
{
    m_barStyle = s;
    update();
}

void TQLSlider::setTitleInsideBar(bool yes)
{
    m_titleInsideBar = yes;
    updateCaption();
}

void TQLSlider::setTitleSize(double size_)
{
    m_titleSize = size_;
    update();
}

void TQLSlider::setNoFrame(bool yes)
{
    m_noFrame = yes;
    setFrameShape(yes ? QFrame::NoFrame : QFrame::StyledPanel);
    const int margin = yes ? 0 : 4;
    ui->verticalLayout_2->setContentsMargins(margin, margin, margin, margin);
}

void TQLSlider::on_qt_pbZero_clicked()
{
    clickZero();
}

void TQLSlider::on_qt_pbDec_clicked()
{
    clickDec();
}

void TQLSlider::on_qt_pbInc_clicked()
{
    clickInc();
}

void TQLSlider::on_qt_pbMax_clicked()
{
    clickMax();
}

void TQLSlider::on_qt_pbMin_clicked()
{
    clickMin();
}

bool TQLSlider::event(QEvent *event)
{
    // The font can alter both sizes, so they are refreshed here; drawBar uses the cached scale for
    // its corner radius. The event still goes on to QFrame for its own handling.
    if (event->type() == QEvent::Polish || event->type() == QEvent::FontChange) {
        ui->bar->setMinimumSize(preferredIconSize(2, this));
        m_uiScale = appScale(this);
    }
    return QFrame::event(event);
}

bool TQLSlider::eventFilter(QObject *watched, QEvent *event)
{
    // The width test also protects the division by the bar's width below.
    if (watched != ui->bar || ui->bar->width() < 1)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove: {
        if (m_readOnly)
            return false;
        // Returning true swallows the event while disabled, whereas the read-only case above lets
        // it go on to the bar.
        if (!isEnabled())
            return true;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() != Qt::NoButton) {
            // On a bar 200 pixels wide, x = 50 is a share of 0.25, which in 0 to 255 gives 63.75
            // and snaps to 64. A drag past either edge gives a share outside 0 to 1, which
            // setValue clamps.
            const float share = float(qRound(mouse->localPos().x())) / float(ui->bar->width());
            setValue(m_minimum + (m_maximum - m_minimum) * share);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        return !m_readOnly;
    case QEvent::Paint:
        // A QPainter may be opened on the bar here because its paint event is being delivered.
        // Returning false lets the bar's own painting follow.
        drawBar();
        return false;
    default:
        return QFrame::eventFilter(watched, event);
    }
}

void TQLSlider::drawBar()
{
    QWidget *bar = ui->bar;
    const int w = bar->width();
    const int h = bar->height();
    const float d = float(m_maximum - m_minimum);
    // A range this narrow would make the divisions below blow up, so nothing is drawn, not even
    // the outline.
    if (w < 1 || h < 1 || qAbs(d) < 1e-6f)
        return;
    const float r = float(m_value - m_minimum) / d;

    QRectF fill;
    bool zeroLine = false;
    BarStyle style = m_barStyle;
    // When the range lies on one side of zero, the fill starts from the end nearest zero: the left
    // for 0 to 255, the right for -200 to -50.
    if (style == From0) {
        if (m_minimum >= 0 && m_maximum >= 0)
            style = MinToValue;
        else if (m_minimum <= 0 && m_maximum <= 0)
            style = MaxToValue;
    }
    if (style == MinToValue) {
        fill = QRectF(0, 0, r * w, h);
    } else if (style == MaxToValue) {
        fill = QRectF(r * w, 0, (1 - r) * w, h);
    } else if (style == From0) {
        zeroLine = true;
        // Pixel position of zero. For -50 to 150 on 200 pixels it is 50; a value of 75 then fills
        // 50 to 125, and -25 fills 25 to 50.
        const double z = qAbs(float(m_minimum) / d) * w;
        if (m_value >= 0) {
            fill = QRectF(z, 0, (m_value / m_maximum) * (w * qAbs(float(m_maximum) / d)), h);
        } else {
            const double t = m_value / m_minimum;
            fill = QRectF((1 - t) * z, 0, t * z, h);
        }
    }

    const qreal radius = float(5 * m_uiScale);
    QPainter painter(bar);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Active, QPalette::Highlight));
    // The fill is null only when the style matched none of the branches, which a form can cause by
    // setting another number.
    if (!fill.isNull())
        painter.drawRoundedRect(fill, radius, radius, Qt::AbsoluteSize);

    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    if (zeroLine) {
        const int x = int(float(-m_minimum) / d * w);
        painter.drawLine(x, 0, x, h);
    }
    painter.drawRoundedRect(QRectF(0, 0, w, h), radius, radius, Qt::AbsoluteSize);

    if (m_titleInsideBar) {
        // The margin centres a text box whose height is titleSize of the bar: at 0.5 on a 200 by
        // 40 bar, m is 10 and the font 20 pixels high. The font size is kept at 1 or more because
        // Qt rejects zero.
        const double m = (1 - m_titleSize) * qMin(w, h) / 2;
        const QRectF textRect(m, m, w - 2 * m, h - 2 * m);
        QFont font = painter.font();
        font.setPixelSize(qMax(1, int(h - 2 * m)));
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::Active, QPalette::Text));
        painter.drawText(textRect, Qt::AlignCenter, m_caption);
        // The caption is drawn a second time, clipped to the fill, so letters change colour
        // exactly at its edge. The -1 is there because QRect's second corner is inclusive.
        const QRect whole(QPoint(qRound(fill.x()), qRound(fill.y())),
                          QPoint(qRound(fill.x() + fill.width()) - 1, qRound(fill.y() + fill.height()) - 1));
        painter.setClipRect(whole, Qt::ReplaceClip);
        painter.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
        painter.drawText(textRect, Qt::AlignCenter, m_caption);
    }
}
