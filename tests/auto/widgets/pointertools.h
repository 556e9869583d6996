#pragma once
// Pointer input for the panel widget tests, delivered the way a display
// server delivers it: through the top-level window, so that Qt picks the
// receiver, grabs the mouse on press and synthesises mouse events from
// touches the widget does not take. Positions are in the coordinates of the
// reference widget given at construction; a widget that moves under the
// pointer (a dragged tab bar) is driven through its parent.
//
// Also helpers that show a widget and tell whether it renders something.

#include <QTest>
#include <QTouchDevice>
#include <QWidget>
#include <QWindow>

#include <functional>

class Pointer
{
public:
    explicit Pointer(QWidget *reference)
        : m_reference(reference)
    {}

    void press(QPoint p) { QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, at(p)); }
    void move(QPoint p) { QTest::mouseMove(window(), at(p)); }
    void release(QPoint p) { QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at(p)); }
    void click(QPoint p)
    {
        press(p);
        release(p);
    }
    // Press at from, move in steps to to, release there.
    void drag(QPoint from, QPoint to, int steps = 8)
    {
        press(from);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        release(to);
    }

    // The same with one finger on a touch screen.
    void touchPress(QPoint p) { QTest::touchEvent(window(), device()).press(0, at(p), window()); }
    void touchMove(QPoint p) { QTest::touchEvent(window(), device()).move(0, at(p), window()); }
    void touchRelease(QPoint p) { QTest::touchEvent(window(), device()).release(0, at(p), window()); }
    void touchTap(QPoint p)
    {
        touchPress(p);
        touchRelease(p);
    }
    void touchDrag(QPoint from, QPoint to, int steps = 8)
    {
        touchPress(from);
        for (int i = 1; i <= steps; ++i)
            touchMove(from + (to - from) * i / steps);
        touchRelease(to);
    }

private:
    QWindow *window() const { return m_reference->window()->windowHandle(); }
    QPoint at(QPoint p) const { return m_reference->mapTo(m_reference->window(), p); }
    static QTouchDevice *device()
    {
        static QTouchDevice *touch = QTest::createTouchDevice();
        return touch;
    }

    QWidget *m_reference;
};

// Shows a widget as a top-level window of the given size and waits until it
// can take input.
inline bool showAt(QWidget *widget, QSize size)
{
    widget->resize(size);
    widget->show();
    return QTest::qWaitForWindowExposed(widget);
}

// A rendering of the widget that is not one flat colour.
inline bool rendersSomething(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}
