#pragma once
// A horizontal slider with two handles that choose a range of whole
// numbers, lowerValue to upperValue, between minimum and maximum. The
// handles never pass each other: a lower value above the upper one stops
// at it, and so the other way round. A press picks the nearer handle (the
// upper one right of a shared place, the lower one left of it), which jumps
// to the press and follows the mouse; the arrow keys move the handle used
// last by a single step, Page Up and Page Down by a page step, Home and End
// to the end it may reach. valuesChanged follows every change, once.

#include <QWidget>
#include <kel/kel_export.h>

class QStyleOptionSlider;

class KEL_EXPORT RangeSlider : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int lowerValue READ lowerValue WRITE setLowerValue NOTIFY valuesChanged)
    Q_PROPERTY(int upperValue READ upperValue WRITE setUpperValue NOTIFY valuesChanged)
    Q_PROPERTY(int singleStep READ singleStep WRITE setSingleStep)
    Q_PROPERTY(int pageStep READ pageStep WRITE setPageStep)

public:
    enum Handle { Lower, Upper };
    Q_ENUM(Handle)

    explicit RangeSlider(QWidget *parent = nullptr);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    // A maximum below the minimum becomes the minimum; the values are
    // clamped into the new range.
    void setRange(int minimum, int maximum);
    void setMinimum(int minimum) { setRange(minimum, qMax(minimum, m_maximum)); }
    void setMaximum(int maximum) { setRange(qMin(m_minimum, maximum), maximum); }

    int lowerValue() const { return m_lower; }
    int upperValue() const { return m_upper; }
    void setLowerValue(int value) { setValues(value, m_upper); }
    void setUpperValue(int value) { setValues(m_lower, value); }
    // Both at once, each clamped into the range, the lower one to at most
    // the upper one.
    void setValues(int lower, int upper);

    int singleStep() const { return m_singleStep; }
    void setSingleStep(int step) { m_singleStep = qMax(1, step); }
    int pageStep() const { return m_pageStep; }
    void setPageStep(int step) { m_pageStep = qMax(1, step); }

    // Where the handle stands when it shows the value.
    QRect handleRect(int value) const;
    Handle activeHandle() const { return m_active; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valuesChanged(int lower, int upper);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void initStyleOption(QStyleOptionSlider *option) const;
    int handleLength() const;
    int valueAt(int x) const;
    void moveActive(int value);

    int m_minimum = 0;
    int m_maximum = 99;
    int m_lower = 0;
    int m_upper = 99;
    int m_singleStep = 1;
    int m_pageStep = 10;
    Handle m_active = Lower;
    bool m_pressed = false;
};
