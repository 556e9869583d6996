/*
 * Draws a lamp picture inside a ring that shows its level, and turns taps in the middle into
 * switching and drags on the ring into dimming. Taps, drags and range changes all end in setLevel,
 * which limits the value, starts the animation and emits the signals. The stored level changes at
 * once, while a separate shown level follows through h__anim and is what gets painted. The setters
 * keep the order low level, click threshold, on level, high level, provided the low level does not
 * exceed the high one.
 */
#include "tqllight.h"

#include <kel/keldisplay.h>

#include <QConicalGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QtMath>

TQLLight::TQLLight(QWidget *parent)
    : QWidget(parent)
{
    init();
}

void TQLLight::init()
{
    m_animation = new QPropertyAnimation(this, "h__anim", this);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutQuad);
    setIconType(Bulb);
}

double TQLLight::level() const
{
    // A binary lamp is on or off by which end its stored level is nearer
    // to; a fixed 0.5 would call an off lamp with a lowLevel of 10 "on".
    if (m_binary)
        return m_level >= (m_lowLevel + m_highLevel) / 2 ? m_highLevel : m_lowLevel;
    return m_level;
}

bool TQLLight::isOn() const
{
    return qAbs(level() - m_highLevel) < 0.001;
}

bool TQLLight::isOff() const
{
    return qAbs(level() - m_lowLevel) < 0.001;
}

void TQLLight::animate()
{
    m_animation->stop();
    // Starts from what is on screen, so a change during an animation continues from there.
    m_animation->setStartValue(m_shownLevel);
    m_animation->setEndValue(m_level);
    m_animation->start();
}

QSize TQLLight::sizeHint() const
{
    const int side = qRound(120 * appScale(nullptr));
    return QSize(side, side);
}

QSize TQLLight::minimumSizeHint() const
{
    const int side = qRound(40 * appScale(nullptr));
    return QSize(side, side);
}

int TQLLight::heightForWidth(int) const
{
    return width();
}

void TQLLight::enable()
{
    setEnabled(true);
}

void TQLLight::disable()
{
    setEnabled(false);
}

void TQLLight::setReadOnly(bool y)
{
    m_readOnly = y;
}

void TQLLight::setIconType(TQLLight::IconType it)
{
    m_iconType = it;
    QString base;
    switch (it) {
    case Bulb:
        base = QStringLiteral(":/icons/light_bulb");
        break;
    case LED:
        base = QStringLiteral(":/icons/light_led");
        break;
    case Spot:
        base = QStringLiteral(":/icons/light_spot");
        break;
    }
    // A missing picture (the spot has no glow) stays null and is skipped.
    auto load = [&](const char *suffix) {
        return base.isEmpty() ? QImage() : QImage(base + QLatin1String(suffix));
    };
    m_picture0 = load("_0.png");
    m_picture100 = load("_100.png");
    m_pictureGlow = load("_w.png");
    m_pictureHighlight = load("_h.png");
    update();
}

void TQLLight::setBinary(bool y)
{
    const double kept = m_level;
    m_binary = y;
    m_level = -1;  // so that setLevel does not skip the kept level
    setLevel(kept);
    update();
}

void TQLLight::setLevel(double l)
{
    if (l == m_level)
        return;
    // A binary lamp snaps to an end: a value above the threshold goes high, one equal to it goes
    // low.
    if (m_binary)
        m_level = l > m_clickThreshold ? m_highLevel : m_lowLevel;
    else
        m_level = qMin(m_highLevel, qMax(l, m_lowLevel));
    // Has to run before the level may be set to 0: with a low level of 10 that counts as null,
    // setLevel(5) animates to 10 and then stores 0.
    animate();
    if (m_level <= m_lowLevel && m_lowLevelIsNull)
        m_level = 0;
    const double now = level();
    emit levelChanged(now);
    // Not an equality test, because a level stored as 0 can lie below the low level.
    if (now <= m_lowLevel)
        emit turnedOff();
    if (now >= m_highLevel)
        emit turnedOn();
}

void TQLLight::setClickThreshold(double a)
{
    m_clickThreshold = qMin(m_onLevel, qMax(a, m_lowLevel));
}

void TQLLight::setOnLevel(double onLevel)
{
    m_onLevel = qMin(m_highLevel, qMax(onLevel, m_lowLevel));
    // A lower on level pulls the threshold down with it: with a threshold of 50, setOnLevel(30)
    // leaves both at 30.
    setClickThreshold(qMin(m_onLevel, qMax(m_clickThreshold, m_lowLevel)));
}

void TQLLight::setLowLevel(double lowLevel)
{
    m_lowLevel = lowLevel;
    // Raising the low level to 40 past an on level of 30 lifts the on level and the threshold to
    // 40.
    if (lowLevel > m_onLevel) {
        m_onLevel = lowLevel;
        setClickThreshold(lowLevel);
    } else {
        setClickThreshold(qMin(m_onLevel, qMax(m_clickThreshold, lowLevel)));
    }
    // Brings the level into the new range. The repaint is needed even if the level stays, as it is
    // now a different share of the range.
    setLevel(qMin(m_highLevel, qMax(level(), m_lowLevel)));
    update();
}

void TQLLight::setHighLevel(double highLevel)
{
    m_highLevel = highLevel;
    if (m_onLevel > highLevel)
        m_onLevel = highLevel;
    setClickThreshold(qMin(m_onLevel, qMax(m_clickThreshold, m_lowLevel)));
    setLevel(qMin(m_highLevel, qMax(level(), m_lowLevel)));
    update();
}

void TQLLight::setOn(bool on)
{
    setLevel(on ? m_highLevel : m_lowLevel);
}

void TQLLight::setRestoreLastOnLevel(bool yes)
{
    m_restoreLastOnLevel = yes;
}

void TQLLight::setLowLevelIsNull(bool yes)
{
    m_lowLevelIsNull = yes;
}

void TQLLight::setFillColor(QColor c)
{
    m_fillColor = c;
    update();
}

void TQLLight::setBackColor(QColor c)
{
    m_backColor = c;
    update();
}

void TQLLight::setAngleShift(double a)
{
    // Degrees left open on each side of the bottom. NaN fails both comparisons and becomes 0.
    m_angleShift = a > 180 ? 180 : (a > 0 ? a : 0);
    update();
}

void TQLLight::setBarSize(double a)
{
    m_barSize = a > 100 ? 100 : (a > 0 ? a : 0);
    update();
}

void TQLLight::click()
{
    if (m_binary) {
        setLevel(isOn() ? m_lowLevel : m_highLevel);
        return;
    }
    if (level() >= m_clickThreshold) {
        // Remembered before setLevel overwrites it: a lamp switched off at 60 comes back at 60 if
        // m_restoreLastOnLevel is set, otherwise at m_onLevel.
        m_lastOnLevel = level();
        setLevel(m_lowLevel);
        return;
    }
    // A remembered level below the threshold would not count as on at the next click, so the high
    // level replaces it.
    if (m_clickThreshold > m_lastOnLevel)
        m_lastOnLevel = m_highLevel;
    setLevel(m_restoreLastOnLevel ? m_lastOnLevel : m_onLevel);
}

void TQLLight::s_anim(double v)
{
    m_shownLevel = v;
    update();
}

void TQLLight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const float R = qMin(width(), height()) / 2.0f;
    const float pw = R / 80 > 1 ? R / 80 : 1;
    const float Rm = R - pw;
    const float g = pw / 3 > 1 ? pw / 3 : 1;
    const float b = m_binary ? Rm / 80 : Rm * float(m_barSize) / 100;
    // The shown level as a percentage of the range; 0.001 avoids a division by zero when the range
    // is empty.
    const double q =
        qBound(0.0, 100 * (m_shownLevel - m_lowLevel) / qMax(0.001, m_highLevel - m_lowLevel), 100.0);

    painter.translate(width() / 2.0, height() / 2.0);
    painter.save();
    // Angle 0 points down; angles grow counter-clockwise on screen.
    painter.rotate(90);
    const QRectF ring(-Rm, -Rm, 2 * Rm, 2 * Rm);
    painter.setPen(QPen(QBrush(Qt::darkGray), pw, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    if (m_binary) {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
    } else {
        const double a = m_angleShift;
        QPainterPath path;
        // Runs along the outer edge and back along the inner one, leaving the gap at the bottom.
        path.arcMoveTo(ring, a);
        path.arcTo(ring, a, 360 - 2 * a);
        path.arcTo(ring.adjusted(b, b, -b, -b), -a, 2 * a - 360);
        path.closeSubpath();
        // Gradient positions grow counter-clockwise from the bottom and the fill lies beyond t, so
        // it grows clockwise as t falls. With a = 30, g = 1 and q = 50, t is about 0.5, half the
        // bar; at q = 0 it is 330/360, the bar's far end. The divisor just below 100 lets the
        // blend of g degrees reach the bar's start at full level.
        const double t = (360 - 2 * a) / 360 * (1 - q / (100 - g / 3.6)) + a / 360;
        QConicalGradient gradient(0, 0, 0);
        gradient.setColorAt(0, m_backColor);
        gradient.setColorAt(qBound(0.0, t, 1.0), m_backColor);
        gradient.setColorAt(qBound(0.0, t + g / 360, 1.0), m_fillColor);
        gradient.setColorAt(1, m_fillColor);
        painter.setBrush(gradient);
        painter.drawPath(path);
    }
    painter.restore();

    const float o = (Rm - b) / 1.2f;
    const QRect square(int(-o), int(-o), int(2 * o), int(2 * o));
    auto draw = [&](const QImage &image, double opacity) {
        if (image.isNull() || opacity <= 0)
            return;
        painter.setOpacity(opacity);
        painter.drawImage(square, image);
    };
    draw(m_picture0, 1);
    // Fully opaque from q = 75; at q = 25 the opacity is about 0.58.
    draw(m_picture100, qMin(1.0, qPow(q / 75, 0.5)));
    draw(m_pictureGlow, qMin(1.0, qPow(q / 20, 0.4)));
    // Below 70 the base would be negative and the power NaN. At q = 85 the opacity is about 0.35.
    if (q > 70)
        draw(m_pictureHighlight, qMin(1.0, qPow((q - 70) / 30, 1.5)));
}

void TQLLight::mousePressEvent(QMouseEvent *event)
{
    if (m_readOnly) {
        QWidget::mousePressEvent(event);
        return;
    }
    const double R = qMin(width(), height()) / 2.0;
    // With R = 100 and a bar size of 20, a press less than 80 from the centre is a tap and one
    // from 80 to 100 starts a drag.
    const double barWidth = m_binary ? R / 80 : R * m_barSize / 100;
    const double dx = qRound(event->localPos().x()) - width() / 2.0;
    const double dy = qRound(event->localPos().y()) - height() / 2.0;
    const double d = qSqrt(dx * dx + dy * dy);
    if (d > R) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (d < R - barWidth) {
        m_centreTap = true;
        // The level changes before clicked() is emitted, so receivers read the new one.
        click();
        emit clicked();
        return;
    }
    m_dragging = true;
    dragTo(event->localPos());
}

void TQLLight::mouseMoveEvent(QMouseEvent *event)
{
    // A tap that slides onto the ring must not start dimming.
    if (m_centreTap)
        return;
    if (!m_dragging || m_readOnly || m_binary) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The distance is not checked again, so a drag goes on when the pointer leaves the ring.
    dragTo(event->localPos());
}

void TQLLight::dragTo(const QPointF &pos)
{
    if (m_readOnly || m_binary)
        return;
    const double dx = qRound(pos.x()) - width() / 2.0;
    const double dy = qRound(pos.y()) - height() / 2.0;
    // Degrees clockwise from the bottom.
    double c = qRadiansToDegrees(qAtan2(dx, dy));
    // atan2 gives 90 at the right and -90 at the left; this turns them into 270 and 90. Exactly at
    // the bottom the result is 360, the full end.
    c = c < 0 ? -c : 360 - c;
    const double span = 360 - 2 * m_angleShift;
    // With a shift of 30, a pointer at the left gives (90 - 30) / 300 = 0.2, so level 20 on a
    // range of 0 to 100. Inside the gap the left half clamps to 0 and the right half to 1. A shift
    // of 180 leaves no span to divide by.
    const double f = span > 0 ? qBound(0.0, (c - m_angleShift) / span, 1.0) : 0.0;
    setLevel(m_lowLevel + (m_highLevel - m_lowLevel) * f);
}

void TQLLight::mouseReleaseEvent(QMouseEvent *event)
{
    // Ends a gesture that mousePressEvent took; other releases go on to QWidget.
    if (m_centreTap || m_dragging) {
        m_centreTap = false;
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
    m_centreTap = false;
    m_dragging = false;
}
