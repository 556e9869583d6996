#pragma once
// A scroll area that the operator drags with a finger and that keeps gliding
// after release, slowing down until it stops (or until the next press).
// GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QElapsedTimer>
#include <QScrollArea>

class TQL_WIDGETS_EXPORT TQLScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit TQLScrollArea(QWidget *parent = nullptr);

    // Ends a glide.
    void stop();
    bool isGliding() const { return m_glideTimer != 0; }
    // Pixels per second, as measured by the last drag step and decayed by
    // the glide.
    QPointF velocity() const { return QPointF(m_velocityX, m_velocityY); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_lastX = 0;
    int m_lastY = 0;
    int m_glideTimer = 0;
    QElapsedTimer m_clock;
    double m_velocityX = 0;
    double m_velocityY = 0;
    double m_scrollX = 0;
    double m_scrollY = 0;
};
