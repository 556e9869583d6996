/*
 * Keeps apart the logical state, the colour where fades end (m_targetColor) and the colour on
 * screen (m_currentColor). setState chooses the target, and animateColor moves the screen colour
 * towards it through a property animation that writes back through setCurrentColor. Presses and
 * blinks show another colour for a while and then return to m_targetColor, leaving the state
 * alone. The slots ending in ID compare their first argument with the yes or no id and then call
 * the plain version.
 */
#include "touchbutton.h"

#include <QMouseEvent>
#include <QTimerEvent>

TouchButton::TouchButton(QWidget *parent)
    : QToolButton(parent)
{
    init();
}

TouchButton::TouchButton(int id, const QString &text)
    : QToolButton(nullptr)
{
    init();
    // Has to follow init(), which sets the three ids to -1.
    m_clickID = m_yesID = m_noID = id;
    setText(text);
}

TouchButton::~TouchButton()
{
    // The animation writes into this button: stop it before the widget
    // part goes.
    m_animation.stop();
    if (m_blinkTimer > 0)
        killTimer(m_blinkTimer);
}

void TouchButton::init()
{
    connect(this, &QAbstractButton::clicked, this, &TouchButton::_clicked);
    // Connected before anybody else can connect to toggled, so the automatic grey is applied ahead
    // of outside handlers.
    connect(this, &QAbstractButton::toggled, this, &TouchButton::_toggled);
    m_animation.setTargetObject(this);
    // The animation finds the property by this name at run time; it must match the Q_PROPERTY, and
    // the compiler does not check it.
    m_animation.setPropertyName("currentColor");
    m_animation.setEasingCurve(QEasingCurve::OutSine);
    m_animation.setDuration(350);
    m_state = Gray;
    m_clickID = m_yesID = m_noID = -1;
    m_blinkDelay = 500;
    m_blinkTimer = 0;
    m_animated = true;
    m_autoGray = true;
    m_palette = palette();
    m_yesColor = Qt::green;
    m_noColor = Qt::red;
    m_downColor = Qt::yellow;
    // Grey starts as the palette's own Button colour, and the current and target colours start
    // there too, so a new button has nothing to fade.
    m_upColor = m_currentColor = m_grayColor = m_palette.color(QPalette::Current, QPalette::Button);
    m_targetColor = m_grayColor;
}

void TouchButton::paintColor()
{
    // Set for all colour groups, so a disabled button shows its colour as well.
    m_palette.setBrush(QPalette::All, QPalette::Button, QBrush(m_currentColor));
    setPalette(m_palette);
}

// Each step of a running fade arrives here as a property write.
void TouchButton::setCurrentColor(QColor col)
{
    m_currentColor = col;
    paintColor();
}

void TouchButton::setColor(QColor col)
{
    m_targetColor = col;
    animateColor(col);
}

void TouchButton::animateColor(const QColor &col)
{
    if (!m_animated) {
        // A fade begun while animation was still on would otherwise go on and overwrite col.
        m_animation.stop();
        setCurrentColor(col);
        return;
    }
    m_animation.stop();
    // Starting from the colour on screen lets a fade be interrupted halfway without a jump.
    m_animation.setStartValue(m_currentColor);
    m_animation.setEndValue(col);
    m_animation.start();
}

void TouchButton::applyState(State s)
{
    if (s == m_state)
        return;
    const State previous = m_state;
    // Stored before the signals, so a handler that asks for state() gets the new value.
    m_state = s;
    emit stateChanged(s, previous);
    emit stateChangedID(m_clickID, s, previous);
}

void TouchButton::setState(TouchButton::State s)
{
    switch (s) {
    case Yes:
        m_targetColor = m_yesColor;
        break;
    case No:
        m_targetColor = m_noColor;
        break;
    case Gray:
        m_targetColor = m_grayColor;
        break;
    default:
        return;
    }
    // A handler may call setState again from here. The nested call replaces m_targetColor, and as
    // the fade below reads that member, it ends at the newer colour.
    applyState(s);
    // Also when the state stays: a colour stored meanwhile shows.
    animateColor(m_targetColor);
}

void TouchButton::blink(const QColor &col)
{
    m_blinkColor = col;
    if (m_blinkTimer > 0)
        killTimer(m_blinkTimer);
    // A negative delay is no valid timer interval, so it counts as 0 and the flash comes with the
    // next pass of the event loop.
    m_blinkTimer = startTimer(qMax(0, m_blinkDelay), Qt::CoarseTimer);
}

void TouchButton::timerEvent(QTimerEvent *event)
{
    if (m_blinkTimer > 0 && event->timerId() == m_blinkTimer) {
        // Qt timers repeat until killed, and the flash is to come once.
        killTimer(m_blinkTimer);
        m_blinkTimer = 0;
        m_animation.stop();
        setCurrentColor(m_blinkColor);
        animateColor(m_targetColor);
        return;
    }
    QToolButton::timerEvent(event);
}

void TouchButton::mousePressEvent(QMouseEvent *event)
{
    // m_targetColor is left as it is, so the release knows where to return.
    animateColor(m_downColor);
    QToolButton::mousePressEvent(event);
    emit pressedID(m_clickID);
}

void TouchButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Cut short the fade of the press, so the release always starts from
    // the down colour.
    m_animation.stop();
    setCurrentColor(m_downColor);
    // Started before the base class handles the release: clicked and toggled are emitted inside
    // that call, and a handler that sets a state there gets the last word on the colour.
    animateColor(m_targetColor);
    QToolButton::mouseReleaseEvent(event);
    emit releasedID(m_clickID);
}

void TouchButton::_clicked()
{
    emit clickedID(m_clickID);
}

void TouchButton::_toggled(bool on)
{
    // Only switching off touches the state, and it does so before toggledID, so receivers find the
    // button already grey. Switching on leaves the state to others.
    if (!on && m_autoGray)
        setStateGray();
    emit toggledID(m_clickID, on);
}

void TouchButton::enable()
{
    setEnabled(true);
}

void TouchButton::disable()
{
    setStateGray();
    setEnabled(false);
}

void TouchButton::enableID(int yes_id)
{
    if (yes_id == m_yesID)
        enable();
}

void TouchButton::disableID(int yes_id)
{
    if (yes_id == m_yesID)
        disable();
}

void TouchButton::setStateID(int yes_id, TouchButton::State s)
{
    if (yes_id == m_yesID)
        setState(s);
}

void TouchButton::setStateGrayID(int yes_id)
{
    if (yes_id == m_yesID)
        setStateGray();
}

void TouchButton::setStateYesID(int yes_id)
{
    if (yes_id == m_yesID)
        setStateYes();
}

void TouchButton::setStateYesOrNoID(int yes_id, bool yes)
{
    if (yes_id == m_yesID)
        setStateYesOrNo(yes);
}

void TouchButton::setStateYesOrGrayID(int yes_id, bool yes)
{
    if (yes_id == m_yesID)
        setStateYesOrGray(yes);
}

void TouchButton::blinkYesID(int yes_id)
{
    if (yes_id == m_yesID)
        blinkYes();
}

void TouchButton::blinkYesOrNoID(int yes_id, bool yes)
{
    if (yes_id == m_yesID)
        blinkYesOrNo(yes);
}

void TouchButton::setStateNoID(int no_id)
{
    if (no_id == m_noID)
        setStateNo();
}

// Matches the no id, while setStateYesOrNoID matches the yes id. With yes id 3 and no id 4, a
// button turns red by default on (3, false) there or on (4, true) here.
void TouchButton::setStateNoOrYesID(int no_id, bool no)
{
    if (no_id == m_noID)
        setStateNoOrYes(no);
}

void TouchButton::setStateNoOrGrayID(int no_id, bool no)
{
    if (no_id == m_noID)
        setStateNoOrGray(no);
}

void TouchButton::blinkNoID(int no_id)
{
    if (no_id == m_noID)
        blinkNo();
}

void TouchButton::blinkNoOrYesID(int no_id, bool no)
{
    if (no_id == m_noID)
        blinkNoOrYes(no);
}

void TouchButton::delayedClick()
{
    // The slot is found by name. If the button is deleted first, Qt drops the queued call.
    QMetaObject::invokeMethod(this, "click", Qt::QueuedConnection);
}

void TouchButton::delayedToggle()
{
    QMetaObject::invokeMethod(this, "toggle", Qt::QueuedConnection);
}

void TouchButton::delayedClickID(int yes_id)
{
    if (yes_id == m_yesID)
        delayedClick();
}

void TouchButton::delayedToggleID(int yes_id)
{
    if (yes_id == m_yesID)
        delayedToggle();
}
