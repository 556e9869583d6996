/*
 * Turns a left-button drag into scrolling and, after release, into a timer-driven glide. Each drag
 * step shifts the scroll bars and measures a velocity; release starts a timer that carries on from
 * the stored position and loses speed with each tick. A press or stop() ends the glide.
 */
#include "tqlscrollarea.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTimerEvent>

#include <cmath>

TQLScrollArea::TQLScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setMouseTracking(true);
}

void TQLScrollArea::stop()
{
    if (m_glideTimer)
        killTimer(m_glideTimer);
    m_glideTimer = 0;
}

void TQLScrollArea::mousePressEvent(QMouseEvent *event)
{
    m_velocityX = 0;
    m_velocityY = 0;
    stop();
    m_clock.restart();
    m_lastX = qRound(event->localPos().x());
    m_lastY = qRound(event->localPos().y());
}

void TQLScrollArea::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::LeftButton)
        return;
    const qint64 dt = m_clock.isValid() ? m_clock.restart() : 0;
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    const int dx = x - m_lastX;
    const int dy = y - m_lastY;
    m_lastX = x;
    m_lastY = y;
    verticalScrollBar()->setValue(int(verticalScrollBar()->value() - dy));
    horizontalScrollBar()->setValue(int(horizontalScrollBar()->value() - dx));
    m_scrollX = horizontalScrollBar()->value();
    m_scrollY = verticalScrollBar()->value();
    // The extra millisecond keeps the division finite when two moves share one clock reading.
    const double seconds = (1.0 + dt) / 1000.0;
    m_velocityX = dx / seconds;
    m_velocityY = dy / seconds;
}

void TQLScrollArea::mouseReleaseEvent(QMouseEvent *)
{
    stop();
    m_glideTimer = startTimer(10, Qt::CoarseTimer);
}

void TQLScrollArea::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_glideTimer) {
        QScrollArea::timerEvent(event);
        return;
    }
    if (qAbs(m_velocityX) + qAbs(m_velocityY) < 10)
        stop();  // this tick still moves
    // A tick is nominally 10 ms, so it moves a hundredth of the per-second speed: 1000 px/s gives
    // 10 px, then about 9.5. The position stays fractional because the bars hold whole numbers and
    // would lose slow steps.
    m_scrollX -= m_velocityX / 100;
    m_scrollY -= m_velocityY / 100;
    m_velocityX /= 1.05;
    m_velocityY /= 1.05;
    horizontalScrollBar()->setValue(int(std::trunc(m_scrollX)));
    verticalScrollBar()->setValue(int(std::trunc(m_scrollY)));
}
