/*
 * Runs at most one QObject timer and turns its events into signals. Starting, periodic or
 * single-shot, replaces a running timer, and the slots with an ID forward to the plain ones after
 * comparing it. Whether signals go out is a separate switch that leaves the timer running.
 */
#include "qtimerwidget.h"

#include <QPainter>
#include <QShowEvent>
#include <QTimerEvent>

QTimerWidget::QTimerWidget(QWidget *parent)
    : QWidget(parent)
{}

void QTimerWidget::enable()
{
    m_ticking = true;
}

void QTimerWidget::disable()
{
    m_ticking = false;
}

void QTimerWidget::setEnabled(bool on)
{
    m_ticking = on;
}

void QTimerWidget::setDisabled(bool off)
{
    m_ticking = !off;
}

void QTimerWidget::setEmitID(int id)
{
    m_emitID = id;
}

void QTimerWidget::setSetID(int id)
{
    m_setID = id;
}

void QTimerWidget::setInterval(int msecs)
{
    m_interval = msecs;
}

void QTimerWidget::start()
{
    // Ends the old timer first, or it would go on firing under an id nobody remembers.
    stop();
    m_singleShot = false;
    ++m_runs;
    // A negative interval is raised to 0, which fires whenever the event loop has no other events
    // waiting.
    m_timerId = startTimer(qMax(0, m_interval), Qt::CoarseTimer);
}

void QTimerWidget::startOnce()
{
    stop();
    m_singleShot = true;
    ++m_runs;
    m_timerId = startTimer(qMax(0, m_interval), Qt::CoarseTimer);
}

void QTimerWidget::stop()
{
    if (m_timerId > 0)
        killTimer(m_timerId);
    m_timerId = -1;
}

void QTimerWidget::enableID(int set_id)
{
    if (set_id == m_setID)
        enable();
}

void QTimerWidget::disableID(int set_id)
{
    if (set_id == m_setID)
        disable();
}

void QTimerWidget::setEnabledID(int set_id, bool on)
{
    if (set_id == m_setID)
        setEnabled(on);
}

void QTimerWidget::setDisabledID(int set_id, bool off)
{
    if (set_id == m_setID)
        setDisabled(off);
}

void QTimerWidget::setIntervalID(int set_id, int msecs)
{
    if (set_id == m_setID)
        setInterval(msecs);
}

void QTimerWidget::startID(int set_id)
{
    if (set_id == m_setID)
        start();
}

void QTimerWidget::startOnceID(int set_id)
{
    if (set_id == m_setID)
        startOnce();
}

void QTimerWidget::stopID(int set_id)
{
    if (set_id == m_setID)
        stop();
}

void QTimerWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == -1) {
        QWidget::timerEvent(event);
        return;
    }
    // Remembers the current run before any receiver is called. If a slot on tick calls start()
    // during run 5, m_runs becomes 6 and the stop() below is skipped. A single shot that fires
    // while ticking is off is used up without a signal.
    const quint64 run = m_runs;
    if (m_ticking) {
        emit tick();
        emit tickID(m_emitID);
    }
    // A receiver may have started the timer again meanwhile (perhaps under
    // the same timer id); that run stays.
    if (m_singleShot && m_runs == run)
        stop();
}

void QTimerWidget::showEvent(QShowEvent *event)
{
    event->ignore();
    // On a panel the timer takes no room and shows nothing.
    if (!designMode)
        hide();
}

void QTimerWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!designMode || picture.isNull())
        return;
    QPainter painter(this);
    // Moves the origin to the centre, so the picture is a centred square: a widget of 40 by 30
    // gives r = 15 and a square of 30.
    painter.translate(width() / 2, height() / 2);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int r = qMin(width() / 2, height() / 2);
    painter.drawImage(QRect(-r, -r, 2 * r, 2 * r), picture);
}
