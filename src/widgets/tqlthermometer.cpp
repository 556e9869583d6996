/*
 * Draws a liquid thermometer and lets the mouse set it. setValue clamps and stores the target; an
 * animation then feeds intermediate values to s_anim, which recolours and repaints the column, so
 * m_value is the target and m_shownValue what is on screen. resizeEvent builds one outline around
 * the bulb's centre, used for painting and for the mouse hit test. Both directions take their
 * measures from geometry, so a height means the same value drawn or pressed.
 */
#include "tqlthermometer.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

const QColor TQLThermometer::coldColor(110, 200, 255);
const QColor TQLThermometer::normalColor = QColor(Qt::green).lighter(120);
const QColor TQLThermometer::hotColor = QColor(Qt::red).lighter(130);

QColor mixColor(QColor a, QColor b, double t)
{
    if (t < 0)
        return QColor::fromHsvF(a.hsvHueF(), a.hsvSaturationF(), a.valueF(), 1);
    if (t >= 1)
        return QColor::fromHsvF(b.hsvHueF(), b.hsvSaturationF(), b.valueF(), 1);
    // A grey has no hue (-1); it takes the other colour's.
    double ha = a.hsvHueF();
    double hb = b.hsvHueF();
    if (ha < 0)
        ha = hb;
    if (hb < 0)
        hb = ha;
    // Still negative only when both colours are grey; fromHsvF takes -1 as no hue. From green
    // (1/3) to red (0), t = 0.25 gives 0.25, a yellowish green.
    const double hue = ha < 0 ? -1 : ha * (1 - t) + hb * t;
    return QColor::fromHsvF(hue, a.hsvSaturationF() * (1 - t) + b.hsvSaturationF() * t,
                            a.valueF() * (1 - t) + b.valueF() * t, 1);
}

TQLThermometer::TQLThermometer(QWidget *parent)
    : QWidget(parent)
{
    setValue(0);
    calcColor();
    m_animation.setTargetObject(this);
    // Must match the Q_PROPERTY name, since the animation reaches s_anim only through it.
    m_animation.setPropertyName("h__anim");
    m_animation.setDuration(200);
    m_animation.setEasingCurve(QEasingCurve::OutQuad);
}

void TQLThermometer::enable()
{
    setEnabled(true);
}

void TQLThermometer::disable()
{
    setEnabled(false);
}

void TQLThermometer::setReadOnly(bool y)
{
    m_readOnly = y;
}

void TQLThermometer::setValue(double v)
{
    v = std::isnan(v) ? m_gradMinimum : qMax(qMin(v, m_gradMaximum), m_gradMinimum);
    // Ends the echo when valueChanged is replayed as setValue, and leaves a running animation
    // alone.
    if (v == m_value)
        return;
    m_value = v;
    calcColor();
    emit valueChanged(v);
    m_animation.stop();
    // Starting from the shown value lets a change in mid-run continue without a jump. The end is
    // read from m_value, not v, because a slot of valueChanged may have set a newer value by now.
    m_animation.setStartValue(float(m_shownValue));
    m_animation.setEndValue(float(m_value));
    m_animation.start();
}

void TQLThermometer::setMinimum(double v)
{
    if (v == m_minimum)
        return;
    m_minimum = v;
    calcColor();
}

void TQLThermometer::setMaximum(double v)
{
    if (v == m_maximum)
        return;
    m_maximum = v;
    calcColor();
}

void TQLThermometer::setGradMinimum(double v)
{
    if (v == m_gradMinimum)
        return;
    m_gradMinimum = v;
    calcColor();
    // Brings the value into the new range: raising the minimum to 10 turns a value of 0 into 10
    // and emits valueChanged.
    setValue(m_value);
}

void TQLThermometer::setGradMaximum(double v)
{
    if (v == m_gradMaximum)
        return;
    m_gradMaximum = v;
    calcColor();
    setValue(m_value);
}

void TQLThermometer::setColdValue(double v)
{
    m_coldValue = v;
    calcColor();
}

void TQLThermometer::setNormalValue(double v)
{
    m_normalValue = v;
    calcColor();
}

void TQLThermometer::setHotValue(double v)
{
    m_hotValue = v;
    calcColor();
}

void TQLThermometer::s_anim(double v)
{
    m_shownValue = v;
    calcColor();
    update();
}

void TQLThermometer::calcColor()
{
    // Cold is tested first and wins if the thresholds overlap. The blends are reached only with
    // normal <= s < hot or cold < s < normal, so neither divisor can be 0. With the defaults, 30
    // gives (30 - 20) / (40 - 20) = 0.5, halfway from green to red.
    const double s = m_shownValue;
    if (s <= m_coldValue)
        m_mercuryColor = coldColor;
    else if (s >= m_hotValue)
        m_mercuryColor = hotColor;
    else if (s >= m_normalValue)
        m_mercuryColor = mixColor(normalColor, hotColor, (s - m_normalValue) / (m_hotValue - m_normalValue));
    else
        m_mercuryColor =
            mixColor(normalColor, coldColor, (m_normalValue - s) / (m_normalValue - m_coldValue));
    update();
}

TQLThermometer::Geometry TQLThermometer::geometry() const
{
    const float w = width();
    const float H = height();
    Geometry g;
    // The taller the shape, the larger the share of the width the bulb takes, up to all of it from
    // H / w = 5. A size of 120 x 300 gives 120 / (7 - 2.5) = 26.7, hence m = 13.3 and L = 233.3.
    g.R = w > 0 ? qMin(w, H) / qBound(2.0f, 7 - H / w, 7.0f) : 0;
    g.m = g.R / 2;
    g.L = H - 2.5f * g.R;
    return g;
}

void TQLThermometer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const Geometry g = geometry();
    const float H = height();
    QPainterPath bulb;
    bulb.addEllipse(QPointF(0, 0), g.R - 3, g.R - 3);
    QPainterPath cap;
    cap.addEllipse(QPointF(0, 3 - H + 1.5f * g.R), g.m, g.m);
    QPainterPath tube;
    // Overlaps both the bulb and the cap, so that united leaves one contour without seams inside.
    tube.addRect(QRectF(QPointF(-g.m, -H + 1.5f * g.R), QPointF(g.m, 3 - g.m)));
    m_outlinePath = bulb.united(cap).united(tube);
}

void TQLThermometer::paintEvent(QPaintEvent *)
{
    const Geometry g = geometry();
    const float H = height();
    if (g.R <= 0)
        return;
    QPainter painter(this);
    const float pw = qMax(g.m / 25, 1.0f);
    painter.setPen(QPen(QBrush(Qt::black), pw, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, H - g.R);

    if (g.L > 5) {
        const double span = m_gradMaximum - m_gradMinimum;
        const float t = g.L * float(qBound(0.0, (m_shownValue - m_gradMinimum) / span, 1.0));
        const int left = int(-g.R);
        const int right = left + int(2 * g.R) - 1;
        // Top of the liquid, about -R - t, as up is negative from the bulb's centre. At
        // gradMinimum t is 0 and the bulb is still full.
        const int level = int(g.R) + int(-2 * g.R - t) - 1;

        painter.setClipRect(QRect(QPoint(left, level), QPoint(right, int(g.R))));
        QRadialGradient liquid(QPointF(0, 0), g.R, QPointF(-g.m / 1.5, g.m / 1.5));
        liquid.setColorAt(0, Qt::white);
        liquid.setColorAt(1, m_mercuryColor);
        painter.fillPath(m_outlinePath, liquid);

        // QRect's corners are inclusive, so ending at level - 1 neither overlaps the liquid nor
        // leaves a gap.
        painter.setClipRect(QRect(QPoint(left, level - int(H)), QPoint(right, level - 1)));
        QLinearGradient glass(QPointF(-g.m, 0), QPointF(g.m, 0));
        glass.setColorAt(0, Qt::white);
        glass.setColorAt(1, Qt::transparent);
        painter.fillPath(m_outlinePath, glass);
        painter.setClipping(false);

        // Puts y = 0 at the low end of the scale; undone after the ticks, because the outline is
        // drawn from the bulb's centre.
        painter.translate(0, -g.R);
        QFont font;
        font.setPixelSize(qMax(1, int(qMin(g.L / 4, g.R / 4))));
        painter.setFont(font);
        const int q = painter.fontMetrics().boundingRect(QStringLiteral("0")).height() / 4;
        const qint64 first = qint64(m_gradMinimum);
        const qint64 last = qint64(m_gradMaximum);
        // A scale with more ticks than there is room for would be a solid
        // bar and a long paint; it keeps no ticks.
        if (last - first <= qMax<qint64>(1000, qint64(4 * g.L))) {
            for (qint64 i = first; i <= last; ++i) {
                const double y = -(i - m_gradMinimum) / span * g.L;
                QPen pen = painter.pen();
                int end;
                if (i % 10 == 0) {
                    end = int(-g.m / 4);
                    pen.setWidthF(pw);
                } else if (i % 5 == 0) {
                    end = int(-g.m / 2);
                    pen.setWidthF(pw / 1.5);
                } else {
                    end = int(-g.m / 1.25);
                    pen.setWidthF(pw / 2);
                }
                painter.setPen(pen);
                painter.drawLine(int(-g.m), int(y), end, int(y));
                if (i % 10 == 0)
                    painter.drawText(QPoint(0, int(y + q)), QString::number(i));
            }
        }
        painter.translate(0, g.R);
    }

    painter.setBrush(Qt::NoBrush);
    // The pen may still have the width of the last tick.
    QPen pen = painter.pen();
    pen.setWidthF(pw);
    painter.setPen(pen);
    painter.drawPath(m_outlinePath);
}

void TQLThermometer::mousePressEvent(QMouseEvent *event)
{
    const Geometry g = geometry();
    // Reverses the painter's translation, giving the point in the outline's coordinates.
    const QPointF local(qRound(event->localPos().x()) - width() / 2.0,
                        qRound(event->localPos().y()) - (height() - g.R));
    if (!m_readOnly && m_outlinePath.contains(local)) {
        m_pressed = true;
        setFromHeight(qRound(event->localPos().y()));
        return;
    }
    event->ignore();
}

void TQLThermometer::mouseMoveEvent(QMouseEvent *event)
{
    // Only m_pressed counts here, not the outline, so a drag goes on outside it; turning read-only
    // in mid-drag stops the changes.
    if (event->buttons() != Qt::NoButton && m_pressed && !m_readOnly) {
        setFromHeight(qRound(event->localPos().y()));
        return;
    }
    event->ignore();
}

void TQLThermometer::setFromHeight(int y)
{
    const Geometry g = geometry();
    if (g.L <= 5)
        return;
    // The scale runs from y = m (f = 1) down to m + L (f = 0). At 120 x 300, y = 100 gives f =
    // 0.63, which is about 12.9 on a scale from -50 to 50. Past the ends, as on the bulb, setValue
    // clamps the result.
    const float f = 1 - (y - g.m) / g.L;
    setValue(m_gradMinimum + (m_gradMaximum - m_gradMinimum) * f);
}

void TQLThermometer::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
}
