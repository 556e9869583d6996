#pragma once
// The product's state and command button. Its command property holds script
// text, typically a block command call such as "Room1.Light.on()", which the
// script engine host runs when the button is clicked. Its states Gray, Yes and
// No show a device's state in colour; colour changes fade in and out.
//
// Conventions of the panel widgets: everything scripts, the widget mirror and
// the Designer use is a Qt property, slot or signal. Signals ending in ID carry
// the emit ID (clickID) first; slots ending in ID act only when their first
// argument equals the filter ID (yesID or noID) named by their argument.
// Properties beginning h__ are animation values. GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QColor>
#include <QEasingCurve>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QToolButton>
#include <QVariant>
#include <QVector>

class QPropertyAnimation;

class TQL_WIDGETS_EXPORT TQLButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QColor downColor READ downColor WRITE setDownColor)
    Q_PROPERTY(QColor upColor READ upColor WRITE setUpColor)
    Q_PROPERTY(QColor grayColor READ grayColor WRITE setGrayColor)
    Q_PROPERTY(QColor yesColor READ yesColor WRITE setYesColor)
    Q_PROPERTY(QColor noColor READ noColor WRITE setNoColor)
    Q_PROPERTY(QColor h__currentColor READ currentColor WRITE setCurrentColor DESIGNABLE false)
    Q_PROPERTY(State state READ state WRITE setState)
    Q_PROPERTY(bool buttonVisible READ buttonVisible WRITE setButtonVisible)
    Q_PROPERTY(bool autoGray READ autoGray WRITE setAutoGray)
    Q_PROPERTY(bool animated READ animated WRITE setAnimated)
    Q_PROPERTY(int animationDuration READ animationDuration WRITE setAnimationDuration)
    Q_PROPERTY(int releaseDuration READ releaseDuration WRITE setReleaseDuration)
    Q_PROPERTY(int blinkDelay READ blinkDelay WRITE setBlinkDelay)
    Q_PROPERTY(QEasingCurve::Type animationCurve READ animationCurve WRITE setAnimationCurve)
    Q_PROPERTY(int clickID READ clickID WRITE setClickID)
    Q_PROPERTY(int yesID READ yesID WRITE setYesID)
    Q_PROPERTY(int noID READ noID WRITE setNoID)
    Q_PROPERTY(QString command READ command WRITE setCommand)

public:
    enum State { Gray = 0, Yes = 1, No = 2 };
    Q_ENUM(State)

    explicit TQLButton(QWidget *parent = nullptr);
    // A parentless button whose three IDs are all id; device windows build
    // rows of these.
    TQLButton(int id, const QString &text);

    QColor downColor() const { return m_downColor; }
    QColor upColor() const { return m_upColor; }
    QColor grayColor() const { return m_grayColor; }
    QColor yesColor() const { return m_yesColor; }
    QColor noColor() const { return m_noColor; }
    QColor currentColor() const { return m_currentColor; }
    State state() const { return m_state; }
    bool buttonVisible() const;
    bool autoGray() const { return m_autoGray; }
    bool animated() const { return m_animated; }
    int animationDuration() const { return m_animationDuration; }
    int releaseDuration() const { return m_releaseDuration; }
    int blinkDelay() const { return m_blinkDelay; }
    QEasingCurve::Type animationCurve() const;
    int clickID() const { return m_clickID; }
    int yesID() const { return m_yesID; }
    int noID() const { return m_noID; }
    QString command() const { return m_command; }

    void init();
    // Called when the top-level window is polished; connects nothing.
    bool autoConnect();
    // Repaints a button that has a command (its design-time badge).
    void checkConnected();
    // Fades from the current colour to color over animationDuration, or
    // releaseDuration after a release; at once when not animated.
    void animateColor(const QColor &color, bool release);
    // Stores the state and emits the state signals when it changed.
    void applyState(State s);
    // Flashes color blinkDelay ms from now and fades back to the state
    // colour; a second call before the flash replaces the first.
    void blink(const QColor &color);
    // The colour of the flash blink() has scheduled and not shown yet;
    // invalid when none waits. Windows that report a request's outcome by
    // a blink are read back through it.
    QColor pendingBlink() const { return m_blinkTimer ? m_blinkColor : QColor(); }
    void drawButton(QPainter &painter);

    // Splits "object.command(arguments)" without running it: object and
    // command are the first two "."-separated parts before "(", the
    // arguments the ","-separated texts between the parentheses (appended
    // to args as strings, untrimmed). Any pointer may be null.
    static void parseCommand(QString text, QString *object, QString *command, QVector<QVariant> *args);

    QSize sizeHint() const override;

    // Design time: set by the Designer plug-in right after construction.
    int checkTimer = -1;
    bool designMode = false;

signals:
    void clickedID(int id);
    void pressedID(int id);
    void releasedID(int id);
    void toggledID(int id, bool on);
    void stateChanged(TQLButton::State state, TQLButton::State prev_state);
    void stateChangedID(int id, TQLButton::State state, TQLButton::State prev_state);

public slots:
    void setState(TQLButton::State s);
    void setStateGray();
    void setStateYes();
    void setStateNo();
    void setStateYesOrNo(bool yes);
    void setStateYesOrGray(bool yes);
    void setStateNoOrYes(bool no);
    void setStateNoOrGray(bool no);

    void setStateID(int yes_id, TQLButton::State s);
    void setStateGrayID(int yes_id);
    void setStateYesID(int yes_id);
    void setStateNoID(int no_id);
    void setStateYesOrNoID(int yes_id, bool yes);
    void setStateYesOrGrayID(int yes_id, bool yes);
    void setStateNoOrYesID(int no_id, bool no);
    void setStateNoOrGrayID(int no_id, bool no);
    void enableID(int yes_id);
    void disableID(int yes_id);
    void blinkYesID(int yes_id);
    void blinkNoID(int no_id);
    void blinkYesOrNoID(int yes_id, bool yes);
    void blinkNoOrYesID(int no_id, bool no);
    void delayedClickID(int yes_id);
    void delayedToggleID(int yes_id);

    // Act on every call: one state on a match, the other otherwise.
    void setStateYesIDOrGray(int yes_id);
    void setStateYesIDOrNo(int yes_id);
    void setStateNoIDOrYes(int no_id);
    void setStateNoIDOrGray(int no_id);

    void enable();
    // Gray, then disabled.
    void disable();
    void blinkYes();
    void blinkNo();
    void blinkYesOrNo(bool yes);
    void blinkNoOrYes(bool no);
    // Fades to col; the state stays.
    void setColor(QColor col);
    void setCurrentColor(QColor col);
    void setDownColor(QColor col);
    void setUpColor(QColor col);
    void setGrayColor(QColor col);
    void setYesColor(QColor col);
    void setNoColor(QColor col);
    void setClickID(int id);
    void setYesID(int id);
    void setNoID(int id);
    void setButtonVisible(bool yes);
    void setCommand(QString cmd);
    void setAutoGray(bool yes);
    void setAnimated(bool yes);
    void setAnimationDuration(int dur);
    void setReleaseDuration(int dur);
    void setAnimationCurve(QEasingCurve::Type curve);
    void setBlinkDelay(int dur);
    // click() and toggle() from the event loop, after the caller returns.
    void delayedClick();
    void delayedToggle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private slots:
    void _clicked();
    void _toggled(bool on);

private:
    void applyColor(const QColor &color);
    void setStateColor(State s);

    QPalette m_palette;
    QColor m_downColor = Qt::yellow;
    QColor m_upColor;
    QColor m_grayColor;
    QColor m_yesColor = Qt::green;
    QColor m_noColor = Qt::red;
    QColor m_currentColor;
    QColor m_targetColor;
    QColor m_blinkColor;
    QPropertyAnimation *m_animation = nullptr;
    QString m_command;
    QImage m_connectedImage;
    QImage m_invisibleImage;
    State m_state = Gray;
    int m_clickID = -1;
    int m_yesID = -1;
    int m_noID = -1;
    int m_blinkDelay = 500;
    int m_blinkTimer = 0;
    int m_animationDuration = 300;
    int m_releaseDuration = 1000;
    bool m_animated = true;
    bool m_autoGray = true;
    bool m_buttonShown = true;
    QWidget *m_topLevel = nullptr;
};
