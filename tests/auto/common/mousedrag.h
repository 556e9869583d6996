#pragma once
// A drag with the left button held, as the window system delivers it:
// press, moves that carry the held button, release. QTest's own mouseMove
// sends no button state with widgets, so widgets that follow a held button
// are driven with these events instead.
//
// Also a drag that carries data (drag and drop) as the drop target gets it:
// enter, moves, then the drop or the leave. The offscreen platform runs no
// drag of its own (QDrag::exec returns at once), so a test takes the data
// from the drag source (its model's mimeData) and hands it to the target
// with these events. The target is the widget the window system would
// deliver to: a scroll area's viewport, say.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QVector>
#include <QWidget>

namespace TestMouse {

inline void send(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                 Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Presses at from, moves through each point in turn and lets go at the
// last; with a pace, that long passes between the events, as a hand takes.
inline void drag(QWidget *widget, const QPoint &from, const QVector<QPoint> &through, int paceMs = 0)
{
    const auto pause = [paceMs] {
        if (paceMs > 0)
            QTest::qWait(paceMs);
    };
    send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (const QPoint &to : through) {
        pause();
        send(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    }
    pause();
    send(widget, QEvent::MouseButtonRelease, through.isEmpty() ? from : through.last(), Qt::LeftButton,
         Qt::NoButton);
}

// A drag from one point to another in `steps` moves, at a hand's pace.
inline void dragAlong(QWidget *widget, const QPoint &from, const QPoint &to, int steps = 8, int paceMs = 60)
{
    QVector<QPoint> through;
    for (int i = 1; i <= steps; ++i)
        through.append(from + (to - from) * i / steps);
    drag(widget, from, through, paceMs);
}

// The data enters target at the first point and moves through the rest;
// whether the target accepted the last event.
inline bool dragOver(QWidget *target, const QMimeData *mime, const QVector<QPoint> &through,
                     Qt::DropActions actions = Qt::CopyAction)
{
    if (through.isEmpty())
        return false;
    QDragEnterEvent enter(through.first(), actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    bool accepted = enter.isAccepted();
    for (int i = 1; i < through.size(); ++i) {
        QDragMoveEvent move(through.at(i), actions, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        accepted = move.isAccepted();
    }
    return accepted;
}

// The data dropped on target at a point (after dragOver); the action the
// target took, Qt::IgnoreAction when it refused the drop.
inline Qt::DropAction drop(QWidget *target, const QMimeData *mime, const QPoint &at,
                           Qt::DropActions actions = Qt::CopyAction)
{
    QDropEvent event(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
}

// The drag left target without a drop.
inline void leave(QWidget *target)
{
    QDragLeaveEvent event;
    QApplication::sendEvent(target, &event);
}

}  // namespace TestMouse
