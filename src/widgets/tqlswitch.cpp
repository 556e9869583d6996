/*
 * Draws a sliding switch and turns clicks and drags into the checked state of QAbstractButton. Two
 * positions run from 0 (checked) to 1 (unchecked): m_anim places the knob and m_animS tints the
 * track. Property animations drive both after a state change, while a drag writes m_anim alone and
 * the release picks the nearer end. paintEvent derives the whole picture from these two values,
 * the colours and the widget's size.
 */
#include "tqlswitch.h"

#include <kel/keldisplay.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QtMath>

#include <cmath>

namespace {

// An invalid colour reads 0 in every channel, so it adds nothing to a sum.
int channel(const QColor &c, int index)
{
    if (!c.isValid())
        return 0;
    switch (index) {
    case 0:
        return c.red();
    case 1:
        return c.green();
    case 2:
        return c.blue();
    default:
        return c.alpha();
    }
}

QColor scaled(const QColor &c, double factor, bool divide)
{
    int result[4];
    for (int i = 0; i < 4; ++i) {
        const double v = divide ? channel(c, i) / factor : channel(c, i) * factor;
        // Written as a negated range test so that NaN, as from 0 / 0, is refused too, before a
        // conversion to int that would be undefined. Values between -1 and 0 pass because they
        // truncate to 0.
        if (!(v > -1.0 && v < 256.0))
            return QColor();
        result[i] = int(v);  // truncation toward zero
        if (result[i] < 0 || result[i] > 255)
            return QColor();
    }
    return QColor(result[0], result[1], result[2], result[3]);
}

}  // namespace

// Since an invalid colour counts as zeros, adding one leaves the other operand's channels as they
// are. Alpha is summed like the rest.
QColor operator+(const QColor &a, const QColor &b)
{
    int result[4];
    for (int i = 0; i < 4; ++i)
        result[i] = qBound(0, channel(a, i) + channel(b, i), 255);
    return QColor(result[0], result[1], result[2], result[3]);
}

QColor operator*(const QColor &c, double factor)
{
    return scaled(c, factor, false);
}

QColor operator/(const QColor &c, double factor)
{
    return scaled(c, factor, true);
}

TQLSwitch::TQLSwitch(QWidget *parent)
    : QAbstractButton(parent)
    , m_knobAnimation(this, "h__anim")
    , m_colourAnimation(this, "h__anim_s")
{
    // The animations find s_anim and s_anim_s through the property names given above, which must
    // match the Q_PROPERTY declarations.
    for (QPropertyAnimation *animation : {&m_knobAnimation, &m_colourAnimation}) {
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this setChecked would have no effect.
    setCheckable(true);
}

void TQLSwitch::animate()
{
    const float end = isChecked() ? 0.0f : 1.0f;
    m_knobAnimation.stop();
    // Starting at the present value lets a slide that was interrupted, or a knob left midway by a
    // drag, go on without a jump.
    m_knobAnimation.setStartValue(m_anim);
    m_knobAnimation.setEndValue(end);
    m_knobAnimation.start();
    m_colourAnimation.stop();
    m_colourAnimation.setStartValue(m_animS);
    m_colourAnimation.setEndValue(end);
    m_colourAnimation.start();
}

void TQLSwitch::checkStateSet()
{
    QAbstractButton::checkStateSet();
    animate();
}

void TQLSwitch::nextCheckState()
{
    // Keyboard clicks arrive here as well, so the checks in the mouse handlers alone would not
    // keep the state. setChecked does not pass through here and still works.
    if (m_readOnly)
        return;
    QAbstractButton::nextCheckState();
    // During a click the base class does not call checkStateSet, so the slide is started here.
    animate();
}

QSize TQLSwitch::sizeHint() const
{
    // A font height of 16 at scale 1 gives x = 20 and a hint of 60 by 24, close to the 3:1 shape
    // of the track.
    const int x = int(fontHeight(nullptr) * m_scale * 1.25);
    return m_orientation == Qt::Horizontal ? QSize(3 * x, x + 4) : QSize(x + 4, 3 * x);
}

QSize TQLSwitch::minimumSizeHint() const
{
    const int side = qRound(10 * appScale(nullptr));
    return QSize(side, side);
}

void TQLSwitch::enable()
{
    setEnabled(true);
}

void TQLSwitch::disable()
{
    setEnabled(false);
}

void TQLSwitch::setReadOnly(bool y)
{
    m_readOnly = y;
}

void TQLSwitch::setInvertedAppearance(bool y)
{
    m_invertedAppearance = y;
    update();
}

void TQLSwitch::setOrientation(Qt::Orientation o)
{
    m_orientation = o;
    update();
}

void TQLSwitch::setSwitchStyle(TQLSwitch::SwitchStyle s)
{
    m_switchStyle = s;
    update();
}

void TQLSwitch::setFillColor(QColor c)
{
    m_fillColor = c;
    update();
}

void TQLSwitch::setBackColor(QColor c)
{
    m_backColor = c;
    update();
}

void TQLSwitch::setScale(double s)
{
    m_scale = s;
    // The scale enters only the size hint, so the layout is told instead of asking for a repaint.
    updateGeometry();
}

void TQLSwitch::setOn()
{
    setChecked(true);
}

void TQLSwitch::setOff()
{
    setChecked(false);
}

void TQLSwitch::s_anim(float v)
{
    m_anim = v;
    update();
}

void TQLSwitch::s_anim_s(float v)
{
    m_animS = v;
    update();
}

void TQLSwitch::mousePressEvent(QMouseEvent *event)
{
    m_pressed = false;
    if (m_readOnly) {
        m_dragging = false;
        event->ignore();
        return;
    }
    // The knob must stand still to be grabbed. Every way out of a press on the track has to start
    // it again, which the release does through animate or setChecked.
    m_knobAnimation.stop();
    const int w = width();
    const int h = height();
    if (w <= 1 || h <= 1)
        return;
    QRectF track;
    // The track is the largest centred 3:1 rectangle that fits. A widget of 200 by 40 gives c =
    // 120, so presses left of x = 40 or right of 160 miss it.
    if (m_orientation == Qt::Horizontal) {
        const float c = qMin(w, 3 * h);
        track = QRectF(0, 0, c, c / 3);
    } else {
        const float c = qMin(h, 3 * w);
        track = QRectF(0, 0, c / 3, c);
    }
    track.moveCenter(QPointF(w / 2.0, h / 2.0));
    const QPoint pos(qRound(event->localPos().x()), qRound(event->localPos().y()));
    if (track.contains(pos)) {
        m_pressed = true;
        m_lastPos = pos;
        // In this style the knob is two halves that move apart, so the half that was grabbed
        // decides which way a drag opens them.
        if (m_switchStyle == Center)
            m_firstHalf = m_orientation == Qt::Horizontal ? pos.x() < w / 2 : pos.y() < h / 2;
        QAbstractButton::mousePressEvent(event);
    } else {
        animate();  // an interrupted animation resumes
        event->ignore();
    }
}

void TQLSwitch::mouseMoveEvent(QMouseEvent *event)
{
    if (m_readOnly || !m_pressed) {
        event->ignore();
        return;
    }
    const int w = width();
    const int h = height();
    if (w < 2 || h < 2)
        return;
    const bool horizontal = m_orientation == Qt::Horizontal;
    const float c = horizontal ? qMin(w, 3 * h) : qMin(h, 3 * w);
    const QPoint pos(qRound(event->localPos().x()), qRound(event->localPos().y()));
    // The sign is turned for the inverted look, where the knob sits at the opposite end, so that
    // it still goes with the pointer.
    const QPoint step = m_invertedAppearance ? pos - m_lastPos : m_lastPos - pos;
    // The move that passes the threshold only starts the drag and resets m_lastPos; the knob would
    // otherwise jump by the distance already covered.
    if (!m_dragging) {
        if (qAbs(step.x()) + qAbs(step.y()) > QApplication::startDragDistance()) {
            m_dragging = true;
            m_lastPos = pos;
        }
        return;
    }
    const float dx = step.x();
    const float dy = step.y();
    float k = m_anim;
    // On a track of c = 120, 15 pixels to the right lower a OneSide position by 30 / 120 = 0.25.
    // The centre halves have half as far to go, so their factor is 4. Vertically the checked end
    // of OneSide is at the top, hence the other sign.
    if (horizontal)
        k = m_switchStyle == OneSide ? k + 2 * dx / c : (m_firstHalf ? k + 4 * dx / c : k - 4 * dx / c);
    else
        k = m_switchStyle == OneSide ? k - 2 * dy / c : (m_firstHalf ? k + 4 * dy / c : k - 4 * dy / c);
    m_lastPos = pos;
    m_anim = qBound(0.0f, k, 1.0f);
    update();
}

void TQLSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_readOnly || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    if (m_dragging) {
        // The button's own release handling is skipped: a drag toggles when
        // the state changes but neither releases nor clicks.
        const bool on = m_anim <= 0.5f;
        // The nearer end wins, and exactly 0.5 counts as checked. setChecked starts the slide
        // through checkStateSet; without a change of state animate has to bring the knob back.
        if (on != isChecked())
            setChecked(on);
        else
            animate();
        // The base class still holds its press; let it go without a click.
        setDown(false);
    } else {
        // The press stopped the knob, and a release outside the button does not click, so the
        // slide is resumed first. If the release does click, nextCheckState redirects it to the
        // new end.
        animate();
        QAbstractButton::mouseReleaseEvent(event);
    }
    m_dragging = false;
}

void TQLSwitch::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    if (w < 2 || h < 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(w / 2.0, h / 2.0);

    const bool horizontal = m_orientation == Qt::Horizontal;
    // Only the position is mirrored by the inverted look; the colours below use m_anim and m_animS
    // directly.
    const float p = m_invertedAppearance ? 1 - m_anim : m_anim;
    // L is half the length and T half the thickness of the track. For 200 by 40, L is 60, then
    // 58.5 after the fortieth is taken off, and T is 19.5.
    float L;
    if (horizontal)
        L = 3.0f * h <= w ? 3.0f * h / 2 : w / 2.0f;
    else
        L = 3.0f * w <= h ? 3.0f * w / 2 : h / 2.0f;
    L = L - L / 40;
    const float T = L / 3;

    const float trackPen = L / 40 <= 1 ? 1 : L / 40;
    painter.setPen(QPen(QBrush(Qt::darkGray), trackPen, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The back colour's share runs from 0.6 when checked to 1 when unchecked, so the track takes
    // at most 40 percent of the fill colour.
    const float s = 0.6f + 0.39999998f * m_animS;
    painter.setBrush(m_backColor * s + m_fillColor * (1 - s));
    if (horizontal)
        painter.drawRect(QRectF(-L, -T, 2 * L, 2 * T));
    else
        painter.drawRect(QRectF(-T, -L, 2 * T, 2 * L));

    const float K = T / 1.1f;
    // The root makes the knob's colour change fastest near the checked end: at 0.25 half of it is
    // already back colour. The lower bound keeps a negative position, which the property accepts,
    // from giving NaN.
    const float q = std::sqrt(qMax(0.0f, m_anim));
    const QColor knob = m_backColor.darker(120) * q + m_fillColor * (1 - q);
    const float knobPen = L / 40 > 1 ? qMax(1.0f, L / 120) : 1.0f;
    painter.setPen(QPen(QBrush(knob.darker(200)), knobPen, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(knob);

    // s0 is the outline at p = 0 and s1 the one at p = 1. Both list four corners in the same
    // order, because the loop below blends them corner by corner and adds the shift in move.
    QPolygonF s0, s1;
    QPointF move;
    bool twice = false;
    if (m_switchStyle == OneSide && horizontal) {
        s0 << QPointF(-2.5 * K, -K) << QPointF(-K, K) << QPointF(K, K) << QPointF(K, -K);
        s1 << QPointF(-K, -K) << QPointF(-K, K) << QPointF(2.5 * K, K) << QPointF(K, -K);
        // With L = 58.5 and T = 19.5 the centre of the knob goes from 39 at p = 0 to -39 at p = 1.
        move = QPointF(2 * (T - L) * (p - 0.5f), 0);
    } else if (m_switchStyle == OneSide) {
        s0 << QPointF(-K, -K) << QPointF(-K, K) << QPointF(K, 2.5 * K) << QPointF(K, -K);
        s1 << QPointF(-K, -2.5 * K) << QPointF(-K, K) << QPointF(K, K) << QPointF(K, -K);
        move = QPointF(0, 2 * (L - T) * (p - 0.5f));
    } else if (horizontal) {
        // Only one half is described here. At p = 0 it ends at the centre line, and growing p
        // moves it outwards.
        s0 << QPointF(-K, -K) << QPointF(-K, K) << QPointF(0, K) << QPointF(0, -K);
        s1 << QPointF(-K, -K) << QPointF(-K, K) << QPointF(0.8 * K, K) << QPointF(0.125 * K, -K);
        move = QPointF((T - L) * p, 0);
        twice = true;
    } else {
        s0 << QPointF(-K, 0) << QPointF(-K, K) << QPointF(K, K) << QPointF(K, 0);
        s1 << QPointF(-K, -0.8 * K) << QPointF(-K, K) << QPointF(K, K) << QPointF(K, -0.125 * K);
        move = QPointF(0, (L - T) * p);
        twice = true;
    }
    QPolygonF shape;
    for (int i = 0; i < 4; ++i)
        shape << (1 - p) * s0.at(i) + p * s1.at(i) + move;
    painter.drawPolygon(shape, Qt::OddEvenFill);
    if (twice) {
        // The origin is the widget's centre, so half a turn puts the same outline on the opposite
        // side as the second half.
        painter.rotate(180);
        painter.drawPolygon(shape, Qt::OddEvenFill);
    }
}
