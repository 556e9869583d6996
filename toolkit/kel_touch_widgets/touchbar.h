#pragma once
// One bar of the touch slider: a progress bar that hands its mouse presses
// and drags to the slider as signals and does no mouse handling of its own.

#include <kel_touch_widgets/kel_touch_widgets_export.h>

#include <QProgressBar>

class QMouseEvent;

class KEL_TOUCH_WIDGETS_EXPORT touch_bar : public QProgressBar
{
    Q_OBJECT
public:
    explicit touch_bar(QWidget *parent = nullptr);

public slots:
    // Refuses a value outside the range, also for the range 0 to 0 (where
    // a plain progress bar takes any value), so the slider's value never
    // leaves its interval.
    void setValue(int value);

signals:
    // Named and typed as QWidget's handlers, so these signals are what the
    // widget runs for every press and every move with a button held.
    void mouseMoveEvent(QMouseEvent *e);
    void mousePressEvent(QMouseEvent *e);
};
