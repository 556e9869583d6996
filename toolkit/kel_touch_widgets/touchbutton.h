#pragma once
// A finger-sized push button whose background tells a three-valued state
// (grey, yes, no). Colour changes fade, a press darkens the button, a blink
// flashes a colour once after a delay. The click id tags every signal the
// button emits; the yes and no ids pick the buttons a broadcast slot acts
// on, so one signal of a form can reach a subset of buttons without code.

#include <kel_touch_widgets/kel_touch_widgets_export.h>

#include <QColor>
#include <QEasingCurve>
#include <QPalette>
#include <QPropertyAnimation>
#include <QToolButton>

class KEL_TOUCH_WIDGETS_EXPORT TouchButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QColor downColor READ downColor WRITE setDownColor)
    Q_PROPERTY(QColor upColor READ upColor WRITE setUpColor)
    Q_PROPERTY(QColor grayColor READ grayColor WRITE setGrayColor)
    Q_PROPERTY(QColor yesColor READ yesColor WRITE setYesColor)
    Q_PROPERTY(QColor noColor READ noColor WRITE setNoColor)
    Q_PROPERTY(QColor currentColor READ currentColor WRITE setCurrentColor DESIGNABLE false)
    Q_PROPERTY(State state READ state WRITE setState)
    Q_PROPERTY(bool autoGray READ autoGray WRITE setAutoGray)
    Q_PROPERTY(bool animated READ animated WRITE setAnimated)
    Q_PROPERTY(int animationDuration READ animationDuration WRITE setAnimationDuration)
    Q_PROPERTY(QEasingCurve::Type animationCurve READ animationCurve WRITE setAnimationCurve)
    Q_PROPERTY(int blinkDelay READ blinkDelay WRITE setBlinkDelay)
    Q_PROPERTY(int clickID READ clickID WRITE setClickID)
    Q_PROPERTY(int yesID READ yesID WRITE setYesID)
    Q_PROPERTY(int noID READ noID WRITE setNoID)

public:
    // Of type int, so that any number a form or a script passes is a value
    // of the type (setState ignores those it does not name).
    enum State : int { Gray = 0, Yes = 1, No = 2 };
    Q_ENUM(State)

    explicit TouchButton(QWidget *parent = nullptr);
    // A parentless button whose three ids are id, showing text.
    TouchButton(int id, const QString &text);
    ~TouchButton() override;

    QColor downColor() const { return m_downColor; }
    QColor upColor() const { return m_upColor; }
    QColor grayColor() const { return m_grayColor; }
    QColor yesColor() const { return m_yesColor; }
    QColor noColor() const { return m_noColor; }
    QColor currentColor() const { return m_currentColor; }
    State state() const { return m_state; }
    bool autoGray() const { return m_autoGray; }
    bool animated() const { return m_animated; }
    int animationDuration() const { return m_animation.duration(); }
    QEasingCurve::Type animationCurve() const { return m_animation.easingCurve().type(); }
    int blinkDelay() const { return m_blinkDelay; }
    int clickID() const { return m_clickID; }
    int yesID() const { return m_yesID; }
    int noID() const { return m_noID; }

    // Sets the state without touching the colours; signals when it changes.
    void applyState(State s);
    // Fades (or, not animated, jumps) to col.
    void animateColor(const QColor &col);
    // Flashes col once after blinkDelay; a newer request replaces it.
    void blink(const QColor &col);

signals:
    void clickedID(int id);
    void pressedID(int id);
    void releasedID(int id);
    void toggledID(int id, bool on);
    void stateChanged(TouchButton::State state, TouchButton::State prev_state);
    void stateChangedID(int id, TouchButton::State state, TouchButton::State prev_state);

public slots:
    void enable();
    void disable();
    void setClickID(int id) { m_clickID = id; }
    void setYesID(int id) { m_yesID = id; }
    void setNoID(int id) { m_noID = id; }
    void setDownColor(QColor col) { m_downColor = col; }
    void setUpColor(QColor col) { m_upColor = col; }
    void setGrayColor(QColor col) { m_grayColor = col; }
    void setYesColor(QColor col) { m_yesColor = col; }
    void setNoColor(QColor col) { m_noColor = col; }
    void setState(TouchButton::State s);
    void setStateGray() { setState(Gray); }
    void setStateYes() { setState(Yes); }
    void setStateNo() { setState(No); }
    void setStateYesOrNo(bool yes) { setState(yes ? Yes : No); }
    void setStateYesOrGray(bool yes) { setState(yes ? Yes : Gray); }
    void setStateNoOrYes(bool no) { setState(no ? No : Yes); }
    void setStateNoOrGray(bool no) { setState(no ? No : Gray); }
    void blinkYes() { blink(m_yesColor); }
    void blinkNo() { blink(m_noColor); }
    void blinkYesOrNo(bool yes) { blink(yes ? m_yesColor : m_noColor); }
    void blinkNoOrYes(bool no) { blink(no ? m_noColor : m_yesColor); }

    void enableID(int yes_id);
    void disableID(int yes_id);
    void setStateID(int yes_id, TouchButton::State s);
    void setStateGrayID(int yes_id);
    void setStateYesID(int yes_id);
    void setStateYesOrNoID(int yes_id, bool yes);
    void setStateYesOrGrayID(int yes_id, bool yes);
    void blinkYesID(int yes_id);
    void blinkYesOrNoID(int yes_id, bool yes);
    void setStateNoID(int no_id);
    void setStateNoOrYesID(int no_id, bool no);
    void setStateNoOrGrayID(int no_id, bool no);
    void blinkNoID(int no_id);
    void blinkNoOrYesID(int no_id, bool no);

    // Fades to col, which stays the colour fades end at until the next
    // state change; the state itself is kept.
    void setColor(QColor col);
    // Shows col at once; fades still end at the state's colour.
    void setCurrentColor(QColor col);
    void setAutoGray(bool yes) { m_autoGray = yes; }
    void setAnimated(bool yes) { m_animated = yes; }
    void setAnimationDuration(int dur) { m_animation.setDuration(dur); }
    void setAnimationCurve(QEasingCurve::Type curve) { m_animation.setEasingCurve(QEasingCurve(curve)); }
    void setBlinkDelay(int dur) { m_blinkDelay = dur; }
    // click() or toggle() from the event loop, so a handler may call them
    // while the button is still inside one of its own signals.
    void delayedClick();
    void delayedToggle();
    void delayedClickID(int yes_id);
    void delayedToggleID(int yes_id);

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
    void _clicked();
    void _toggled(bool on);

private:
    void init();
    void paintColor();

    QPalette m_palette;
    QColor m_downColor;
    QColor m_upColor;
    QColor m_grayColor;
    QColor m_yesColor;
    QColor m_noColor;
    QColor m_currentColor;
    QColor m_targetColor;
    QColor m_blinkColor;
    QPropertyAnimation m_animation;
    State m_state = Gray;
    int m_clickID = -1;
    int m_yesID = -1;
    int m_noID = -1;
    int m_blinkDelay = 500;
    int m_blinkTimer = 0;
    bool m_animated = true;
    bool m_autoGray = true;
};
