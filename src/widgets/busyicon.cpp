/*
 * Draws an icon inside a ring segment that a 25 ms timer moves along. Each tick only raises the
 * step and asks for a repaint; paintEvent() works out both ends of the segment from the step
 * alone, so stop() leaves the last position on screen.
 */
#include "busyicon.h"

#include <kel/keldisplay.h>

#include <QPainter>
#include <QPolygonF>
#include <QTimerEvent>
#include <QtMath>

namespace {

// Angle of an arc end at step n: between -2 pi and 0, repeating every 15 pi
// steps (about 1.2 s at 25 ms a step).
double arcAngle(int n)
{
    // The truncation keeps the cosine's argument between 0 and pi, so the angle falls from 0 to -2
    // pi and then jumps back to 0 instead of swinging back.
    return (qCos(n / 15.0 - M_PI * std::trunc(n / (15 * M_PI))) - 1) * M_PI;
}

// Angle 0 is at the top, and falling angles go clockwise on the screen.
QPointF arcPoint(double r, double a)
{
    return QPointF(-r * qSin(a), -r * qCos(a));
}

}  // namespace

BusyIcon::BusyIcon(QWidget *parent)
    : QWidget(parent)
{}

void BusyIcon::setIcon(const QIcon &icon)
{
    m_icon = icon;
    m_picture = icon.isNull() ? QImage() : icon.pixmap(QSize(512, 512), QIcon::Normal, QIcon::Off).toImage();
    update();
}

void BusyIcon::setIconSize(double size)
{
    m_iconSize = size;
    updateGeometry();
}

QSize BusyIcon::sizeHint() const
{
    return preferredIconSize(float(m_iconSize), this);
}

void BusyIcon::start()
{
    // Without this a second start() would lose the first timer's id and leave it running.
    stop();
    m_step = 0;
    m_timerId = startTimer(25, Qt::CoarseTimer);
}

void BusyIcon::stop()
{
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
}

void BusyIcon::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QWidget::timerEvent(event);
        return;
    }
    ++m_step;
    update();
}

void BusyIcon::paintEvent(QPaintEvent *)
{
    const int W = width();
    const int H = height();
    if (W < 1 || H < 1)
        return;
    QPainter painter(this);
    // From here on the origin is the centre and 1 is the shorter side, so the ring's outer radius
    // of 0.5 just touches the edge.
    painter.translate(W / 2.0, H / 2.0);
    const double side = qMin(W, H);
    painter.scale(side, side);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    if (!m_picture.isNull())
        painter.drawImage(QRectF(-0.375, -0.375, 0.75, 0.75), m_picture);

    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().brush(QPalette::Active, QPalette::Highlight));
    const double a0 = arcAngle(m_step);
    double a1 = arcAngle(m_step + 10);
    // The leading end has jumped back to 0 before the other. At step 40, a0 is about -5.94 and a1
    // about -0.06; a turn less makes a1 -6.34, a segment of 0.41 rad and N = 16.
    if (a1 > a0)
        a1 -= 2 * M_PI;
    const int N = qMin(qRound(qAbs(a1 - a0) / 0.025), 128);
    QPolygonF ring;
    for (int i = 0; i <= N; ++i) {
        const double f = N ? double(i) / N : 0;
        ring << arcPoint(0.375, (1 - f) * a1 + f * a0);
    }
    // The outer edge runs back the other way, so the outline closes into a band without crossing
    // itself.
    for (int i = 0; i <= N; ++i) {
        const double f = N ? double(i) / N : 0;
        ring << arcPoint(0.5, (1 - f) * a0 + f * a1);
    }
    painter.drawPolygon(ring, Qt::OddEvenFill);
}
