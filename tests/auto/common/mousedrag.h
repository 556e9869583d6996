#pragma once
// A drag with the left button held, as the window system delivers it:
// press, moves that carry the held button, release. QTest's own mouseMove
// sends no button state with widgets, so widgets that follow a held button
// are driven with these events instead.

#include <QApplication>
#include <QMouseEvent>
#include <QVector>
#include <QWidget>

namespace TestMouse {

inline void send(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                 Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Presses at from, moves through each point in turn and lets go at the last.
inline void drag(QWidget *widget, const QPoint &from, const QVector<QPoint> &through)
{
    send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (const QPoint &to : through)
        send(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, through.isEmpty() ? from : through.last(), Qt::LeftButton,
         Qt::NoButton);
}

}  // namespace TestMouse
