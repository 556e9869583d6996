/*
 * Watches the mouse events of the spin box's line edit and turns vertical drags into steps: a
 * press sets the anchor, moves count whole DragStep distances from it, and the release ends the
 * drag.
 */
#include "scroll_spin_box.h"

#include <QLineEdit>
#include <QMouseEvent>

ScrollSpinBox::ScrollSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    // The field takes the mouse before the box sees it.
    lineEdit()->installEventFilter(this);
}

bool ScrollSpinBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != lineEdit())
        return QSpinBox::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_dragging = false;
            m_anchorY = mouse->pos().y();
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!m_pressed || isReadOnly() || !isEnabled())
            break;
        const int y = static_cast<QMouseEvent *>(event)->pos().y();
        // Pressed at 100, the mouse at 93 is still a click; at 92 the drag starts.
        if (!m_dragging && qAbs(m_anchorY - y) < DragStep)
            break;
        if (!m_dragging) {
            m_dragging = true;
            lineEdit()->deselect();
            lineEdit()->setCursor(Qt::SizeVerCursor);
        }
        const int steps = (m_anchorY - y) / DragStep;
        if (steps != 0) {
            // The anchor moves only by the steps taken, so the rest counts towards the next move:
            // from 100 to 83 is 17 pixels, giving 2 steps, an anchor of 84 and 1 pixel left over.
            m_anchorY -= steps * DragStep;
            stepBy(steps);
        }
        return true;  // a drag selects no text
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            break;
        m_pressed = false;
        if (m_dragging) {
            m_dragging = false;
            lineEdit()->setCursor(Qt::IBeamCursor);
            return true;
        }
        break;
    default:
        break;
    }
    return QSpinBox::eventFilter(watched, event);
}
