#pragma once
// A clock face for picking a time of day: an hour dial with two rings of hour
// numbers (13 to 00 outside, 1 to 12 inside) beside a minute dial. Both dials
// show both hands, each its own solid and the other faded; the hands turn to
// a new time over 200 ms. Touching or dragging on a dial picks the number
// under the pointer.
//
// Scripts and the widget mirror read and set time; timeChanged is replayed as
// setTime. GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QPair>
#include <QTime>
#include <QVector>
#include <QWidget>

class QPropertyAnimation;

class TQL_WIDGETS_EXPORT TQLClock : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(QTime time READ time WRITE setTime)
    Q_PROPERTY(float h__anim0 READ anim0 WRITE s_anim0 DESIGNABLE false)
    Q_PROPERTY(float h__anim1 READ anim1 WRITE s_anim1 DESIGNABLE false)

public:
    // One hand: widths and lengths are fractions of the dial radius, angles
    // radians clockwise from 12 o'clock.
    struct Arrow
    {
        float width;
        float length;
        float opacity;
        float target;
        float angle;
    };

    class _NumericCircle;

    explicit TQLClock(QWidget *parent = nullptr);

    bool readOnly() const;
    // The selected hour and minute; non-numeric texts count as 0.
    QTime time() const;
    float anim0() const;
    float anim1() const;

    void init();
    // Turns both hands from where they are to their targets.
    void animate();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return width(); }

    // The two dials, for tests and for the Designer's preview.
    QWidget *hourDial() const;
    QWidget *minuteDial() const;

signals:
    void timeChanged(QTime time);

public slots:
    void enable();
    void disable();
    void setReadOnly(bool y);
    // An invalid time is ignored.
    void setTime(QTime t);

private slots:
    void s_anim0(float v);
    void s_anim1(float v);
    // A dial's selection changed (or setTime ran): retarget the hands and
    // report the time.
    void numSelected();

private:
    _NumericCircle *m_hours = nullptr;
    _NumericCircle *m_minutes = nullptr;
    QPropertyAnimation *m_animation0 = nullptr;
    QPropertyAnimation *m_animation1 = nullptr;
};
