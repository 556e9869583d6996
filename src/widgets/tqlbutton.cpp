/*
 * A tool button that shows a state by its colour and can carry a command text. State slots choose
 * a target colour, announce the change and fade to it; pressing and blinking show another colour
 * for a while and then return to that target. The colour reaches the style through the button's
 * palette, and painting places icon and text itself when there is an icon. In design mode, marks
 * for the command and for a hidden button are drawn on top.
 */
#include "tqlbutton.h"

#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyleOptionToolButton>
#include <QTimerEvent>

namespace {

// Every button shows the same badge pictures: each is decoded once, not in
// every constructor (a window with rows of pin buttons makes hundreds). A
// picture that does not load yet is not kept, so a resource registered
// later is still found.
QImage badgeImage(const QString &path)
{
    static QHash<QString, QImage> decoded;
    auto it = decoded.constFind(path);
    // QImage copies share their pixels, so returning by value costs little.
    if (it != decoded.constEnd())
        return *it;
    const QImage image(path);
    if (!image.isNull())
        decoded.insert(path, image);
    return image;
}

}  // namespace

TQLButton::TQLButton(QWidget *parent)
    : QToolButton(parent)
{
    init();
}

TQLButton::TQLButton(int id, const QString &text)
    : QToolButton(nullptr)
{
    init();
    // All three ids start out equal, so one number serves both to address the button and to
    // recognise its signals.
    m_clickID = id;
    m_yesID = id;
    m_noID = id;
    setText(text);
}

void TQLButton::init()
{
    m_topLevel = window();
    // A button without a parent is its own window, so there is no other window to watch.
    if (parentWidget())
        m_topLevel->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(this, &QAbstractButton::clicked, this, &TQLButton::_clicked);
    connect(this, &QAbstractButton::toggled, this, &TQLButton::_toggled);
    m_connectedImage = badgeImage(QStringLiteral(":/icons/connected.png"));
    m_invisibleImage = badgeImage(QStringLiteral(":/icons/invisible.png"));

    m_palette = palette();
    const QColor button = m_palette.color(QPalette::Button);
    m_upColor = button;
    m_grayColor = button;
    m_currentColor = button;
    m_targetColor = button;
    // The animation looks the property up by this name at run time, so the string has to change
    // together with the property.
    m_animation = new QPropertyAnimation(this, "h__currentColor", this);
    m_animation->setEasingCurve(QEasingCurve::OutSine);
    applyColor(m_currentColor);
}

bool TQLButton::buttonVisible() const
{
    // In Designer a hidden button must stay on the form to be edited, so there the wish is kept in
    // a flag and the real visibility is left alone.
    return designMode ? m_buttonShown : isVisible();
}

QEasingCurve::Type TQLButton::animationCurve() const
{
    return m_animation->easingCurve().type();
}

bool TQLButton::autoConnect()
{
    m_topLevel = window();
    return false;
}

void TQLButton::checkConnected()
{
    if (!m_command.isEmpty())
        update();
}

void TQLButton::applyColor(const QColor &color)
{
    // Only the Button role changes; the other roles keep what init() copied from the widget's
    // palette.
    m_palette.setBrush(QPalette::Button, QBrush(color, Qt::SolidPattern));
    setPalette(m_palette);
}

void TQLButton::animateColor(const QColor &color, bool release)
{
    if (!m_animated) {
        setCurrentColor(color);
        return;
    }
    // The new fade starts from the colour shown at this moment, so interrupting a running fade
    // causes no jump.
    m_animation->stop();
    m_animation->setStartValue(m_currentColor);
    m_animation->setEndValue(color);
    m_animation->setDuration(release ? m_releaseDuration : m_animationDuration);
    m_animation->start();
}

void TQLButton::applyState(State s)
{
    // Setting the same state again sends no signal. The new state is stored before the signals go
    // out, so a receiver that asks the button already sees it.
    if (s == m_state)
        return;
    const State previous = m_state;
    m_state = s;
    emit stateChanged(s, previous);
    emit stateChangedID(m_clickID, s, previous);
}

void TQLButton::setStateColor(State s)
{
    // The target is a member on purpose of nesting: if a receiver of stateChanged sets another
    // state, that call replaces the target, and the fade below then goes to the newer colour. It
    // also runs for an unchanged state, which brings in a state colour set since.
    m_targetColor = s == Yes ? m_yesColor : s == No ? m_noColor : m_grayColor;
    applyState(s);
    animateColor(m_targetColor, false);
}

void TQLButton::blink(const QColor &color)
{
    m_blinkColor = color;
    // Only the delay starts here; timerEvent shows the colour. A second blink within the delay
    // replaces the first, so one flash comes, in the later colour.
    if (m_blinkTimer)
        killTimer(m_blinkTimer);
    m_blinkTimer = startTimer(m_blinkDelay, Qt::CoarseTimer);
}

// ---- State slots -----------------------------------------------------------

void TQLButton::setState(TQLButton::State s)
{
    // Numbers outside the enumeration are ignored. The test relies on Gray being its lowest value
    // and No its highest.
    if (s < Gray || s > No)
        return;
    setStateColor(s);
}

void TQLButton::setStateGray()
{
    setStateColor(Gray);
}
void TQLButton::setStateYes()
{
    setStateColor(Yes);
}
void TQLButton::setStateNo()
{
    setStateColor(No);
}
void TQLButton::setStateYesOrNo(bool yes)
{
    setStateColor(yes ? Yes : No);
}
void TQLButton::setStateYesOrGray(bool yes)
{
    setStateColor(yes ? Yes : Gray);
}
void TQLButton::setStateNoOrYes(bool no)
{
    // Here true means No, the reverse of setStateYesOrNo.
    setStateColor(no ? No : Yes);
}
void TQLButton::setStateNoOrGray(bool no)
{
    setStateColor(no ? No : Gray);
}

void TQLButton::setStateID(int yes_id, TQLButton::State s)
{
    // The slots ending in ID do nothing on a mismatch, so one signal can be wired to many buttons
    // and reach just those with the number. Slots named after No compare with m_noID, the others
    // with m_yesID.
    if (yes_id == m_yesID)
        setState(s);
}

void TQLButton::setStateGrayID(int yes_id)
{
    if (yes_id == m_yesID)
        setStateGray();
}

void TQLButton::setStateYesID(int yes_id)
{
    if (yes_id == m_yesID)
        setStateYes();
}

void TQLButton::setStateNoID(int no_id)
{
    if (no_id == m_noID)
        setStateNo();
}

void TQLButton::setStateYesOrNoID(int yes_id, bool yes)
{
    if (yes_id == m_yesID)
        setStateYesOrNo(yes);
}

void TQLButton::setStateYesOrGrayID(int yes_id, bool yes)
{
    if (yes_id == m_yesID)
        setStateYesOrGray(yes);
}

void TQLButton::setStateNoOrYesID(int no_id, bool no)
{
    if (no_id == m_noID)
        setStateNoOrYes(no);
}

void TQLButton::setStateNoOrGrayID(int no_id, bool no)
{
    if (no_id == m_noID)
        setStateNoOrGray(no);
}

void TQLButton::enableID(int yes_id)
{
    if (yes_id == m_yesID)
        enable();
}

void TQLButton::disableID(int yes_id)
{
    if (yes_id == m_yesID)
        disable();
}

void TQLButton::blinkYesID(int yes_id)
{
    if (yes_id == m_yesID)
        blinkYes();
}

void TQLButton::blinkNoID(int no_id)
{
    if (no_id == m_noID)
        blinkNo();
}

void TQLButton::blinkYesOrNoID(int yes_id, bool yes)
{
    if (yes_id == m_yesID)
        blinkYesOrNo(yes);
}

void TQLButton::blinkNoOrYesID(int no_id, bool no)
{
    if (no_id == m_noID)
        blinkNoOrYes(no);
}

void TQLButton::delayedClickID(int yes_id)
{
    if (yes_id == m_yesID)
        delayedClick();
}

void TQLButton::delayedToggleID(int yes_id)
{
    if (yes_id == m_yesID)
        delayedToggle();
}

void TQLButton::setStateYesIDOrGray(int yes_id)
{
    // Unlike the slots above, a mismatch also changes the button. Sending 3 to buttons with the
    // yes ids 1 to 5 turns the third to Yes and the others to Gray, which makes a one-of-many
    // display.
    setStateColor(yes_id == m_yesID ? Yes : Gray);
}
void TQLButton::setStateYesIDOrNo(int yes_id)
{
    setStateColor(yes_id == m_yesID ? Yes : No);
}
void TQLButton::setStateNoIDOrYes(int no_id)
{
    setStateColor(no_id == m_noID ? No : Yes);
}
void TQLButton::setStateNoIDOrGray(int no_id)
{
    setStateColor(no_id == m_noID ? No : Gray);
}

// ---- Other slots -----------------------------------------------------------

void TQLButton::enable()
{
    setEnabled(true);
}

void TQLButton::disable()
{
    // The state is reset as well, so enabling the button later shows it gray until a state is set
    // again.
    setStateGray();
    setEnabled(false);
}

void TQLButton::blinkYes()
{
    blink(m_yesColor);
}
void TQLButton::blinkNo()
{
    blink(m_noColor);
}
void TQLButton::blinkYesOrNo(bool yes)
{
    blink(yes ? m_yesColor : m_noColor);
}
void TQLButton::blinkNoOrYes(bool no)
{
    blink(no ? m_noColor : m_yesColor);
}

void TQLButton::setColor(QColor col)
{
    // Changes the target but not the state, so a release or blink returns to this colour until the
    // next state slot.
    m_targetColor = col;
    animateColor(col, false);
}

void TQLButton::setCurrentColor(QColor col)
{
    // Leaves the target alone; the next release or blink therefore fades back to the target, not
    // to this colour.
    m_currentColor = col;
    applyColor(col);
}

void TQLButton::setDownColor(QColor col)
{
    m_downColor = col;
}
void TQLButton::setUpColor(QColor col)
{
    m_upColor = col;
}
void TQLButton::setGrayColor(QColor col)
{
    // Stored for later: the colour on screen follows at the next call that sets the state.
    m_grayColor = col;
}
void TQLButton::setYesColor(QColor col)
{
    m_yesColor = col;
}
void TQLButton::setNoColor(QColor col)
{
    m_noColor = col;
}
void TQLButton::setClickID(int id)
{
    m_clickID = id;
}
void TQLButton::setYesID(int id)
{
    m_yesID = id;
}
void TQLButton::setNoID(int id)
{
    m_noID = id;
}

void TQLButton::setButtonVisible(bool yes)
{
    if (designMode) {
        m_buttonShown = yes;
        update();
    } else {
        setVisible(yes);
    }
}

void TQLButton::setCommand(QString cmd)
{
    m_command = cmd;
    checkConnected();
}

void TQLButton::setAutoGray(bool yes)
{
    m_autoGray = yes;
}
void TQLButton::setAnimated(bool yes)
{
    m_animated = yes;
}
void TQLButton::setAnimationDuration(int dur)
{
    m_animationDuration = dur;
}
void TQLButton::setReleaseDuration(int dur)
{
    m_releaseDuration = dur;
}
void TQLButton::setBlinkDelay(int dur)
{
    m_blinkDelay = dur;
}

void TQLButton::setAnimationCurve(QEasingCurve::Type curve)
{
    m_animation->setEasingCurve(QEasingCurve(curve));
}

void TQLButton::delayedClick()
{
    // Queued, so the click happens from the event loop after the calling slot has returned. A
    // button that is disabled by then ignores it, as click() does nothing on a disabled button.
    QMetaObject::invokeMethod(this, "click", Qt::QueuedConnection);
}

void TQLButton::delayedToggle()
{
    QMetaObject::invokeMethod(this, "toggle", Qt::QueuedConnection);
}

void TQLButton::_clicked()
{
    emit clickedID(m_clickID);
}

void TQLButton::_toggled(bool on)
{
    // The reset to gray comes before the signal, so a receiver of toggledID can set another state
    // and that one stays.
    if (!on && m_autoGray)
        setStateGray();
    emit toggledID(m_clickID, on);
}

// ---- Events ----------------------------------------------------------------

bool TQLButton::eventFilter(QObject *watched, QEvent *event)
{
    // The window is looked up again at these events, as the button may have been moved to another
    // one. Returning false lets every event pass on to the window.
    if (watched == m_topLevel && (event->type() == QEvent::Polish || event->type() == QEvent::User))
        autoConnect();
    return false;
}

void TQLButton::mousePressEvent(QMouseEvent *event)
{
    // m_targetColor is not touched, so the release still knows which colour to go back to.
    animateColor(m_downColor, false);
    QToolButton::mousePressEvent(event);
    emit pressedID(m_clickID);
}

void TQLButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A short click can end before the press fade does. Jumping to the full down colour first
    // makes each release fade start from the same shade. Both steps precede the base handler,
    // which emits clicked, so a state set by a click slot replaces this fade.
    setCurrentColor(m_downColor);
    animateColor(m_targetColor, true);
    QToolButton::mouseReleaseEvent(event);
    emit releasedID(m_clickID);
}

void TQLButton::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blinkTimer) {
        // Qt timers repeat, so the blink timer is killed at its first event. Its id goes back to
        // 0, which stands for no blink pending.
        killTimer(m_blinkTimer);
        m_blinkTimer = 0;
        setCurrentColor(m_blinkColor);
        animateColor(m_targetColor, false);
    } else if (event->timerId() == checkTimer) {
        checkConnected();
    } else {
        QToolButton::timerEvent(event);
    }
}

void TQLButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The button is painted first, as the command mark and text have to lie on top of it.
    drawButton(painter);
    if (designMode && !m_command.isEmpty()) {
        QFont small = painter.font();
        small.setPointSizeF(small.pointSizeF() * 0.75);
        painter.setFont(small);
        painter.drawImage(QPoint(4, 4), m_connectedImage);
        const int h = QFontMetrics(small).height();
        // The y value is the text's baseline, set to centre the line on the picture. A font height
        // of 15 gives int(9.99) = 9, then (9 - 16) / 2 = -3 and a baseline at 17.
        painter.drawText(QPoint(24, (int(0.666 * h) - 16) / 2 + 20), m_command);
    }
}

void TQLButton::drawButton(QPainter &painter)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const int W = width();
    const int H = height();

    if (option.icon.isNull() || toolButtonStyle() == Qt::ToolButtonTextOnly) {
        style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);
    } else {
        // The style draws bevel and frame; icon and text are placed here so
        // that a large icon shrinks to the button instead of being clipped.
        const QString text = option.text;
        const QIcon icon = option.icon;
        // Text and icon are copied and then taken out of the option, or the style would draw them
        // a second time.
        option.text.clear();
        option.icon = QIcon();
        style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);

        int tw = -1;
        int th = -1;
        if (!text.isEmpty()) {
            const QSize size = fontMetrics().size(0, text);
            tw = size.width();
            th = size.height();
        }
        // The icon may use nine tenths of the button less 4 pixels, and less the text on the side
        // where it stands. A button of 100 by 60 with text 16 high under the icon leaves 86 by 50
        // - 16 = 34.
        int aw = qRound(0.9 * W) - 4;
        int ah = qRound(0.9 * H) - 4;
        const Qt::ToolButtonStyle buttonStyle = toolButtonStyle();
        if (buttonStyle == Qt::ToolButtonTextBesideIcon) {
            aw -= tw;
        } else if (buttonStyle == Qt::ToolButtonTextUnderIcon) {
            ah -= th;
        } else if (buttonStyle == Qt::ToolButtonIconOnly) {
            tw = -1;
            th = -1;
        }

        QSize iconSize = icon.actualSize(option.iconSize, QIcon::Normal, QIcon::Off);
        // Icons only shrink, keeping their proportions: one of 48 by 48 in a space of 86 by 34
        // becomes 34 by 34. On a tiny button the space can turn negative, so it is held at 0.
        if (iconSize.width() > aw || iconSize.height() > ah)
            iconSize = iconSize.scaled(qMax(aw, 0), qMax(ah, 0), Qt::KeepAspectRatio);
        const int iw = iconSize.width();
        const int ih = iconSize.height();
        // Disabled is tested first and so wins over the mouse being on the button.
        QIcon::Mode mode = QIcon::Normal;
        if (!(option.state & QStyle::State_Enabled))
            mode = QIcon::Disabled;
        else if (option.state & QStyle::State_MouseOver)
            mode = QIcon::Active;
        const QPixmap pixmap = icon.pixmap(iconSize, mode, QIcon::Off);

        painter.setFont(font());
        if (text.isEmpty() || buttonStyle == Qt::ToolButtonIconOnly) {
            painter.drawPixmap((W - iw) / 2, (H - ih) / 2, pixmap);
        } else if (buttonStyle == Qt::ToolButtonTextBesideIcon) {
            // Centres icon and text as a pair with 8 pixels between them. With W = 100, tw = 30
            // and iw = 20 the icon covers 21 to 41 and the text 49 to 79, leaving 21 on both
            // sides.
            painter.drawPixmap((W - tw - iw) / 2 - 4, (H - ih) / 2, pixmap);
            painter.drawText(QRect((W - tw + iw) / 2 + 4, 0, tw, H), Qt::AlignCenter, text);
        } else {
            // The same split, vertically: with H = 60, ih = 34 and th = 16 the icon covers 1 to 35
            // and the text starts at 43.
            painter.drawPixmap((W - iw) / 2, (H - ih - th) / 2 - 4, pixmap);
            const int y = (H + ih - th) / 2 + 4;
            painter.drawText(QRect(0, y, W, H - y), Qt::AlignTop | Qt::AlignHCenter, text);
        }
    }

    // Stands after both ways of drawing, so the mark also appears on buttons without an icon.
    if (designMode && !m_buttonShown)
        painter.drawImage(QPoint(W - 20, 4), m_invisibleImage);
}

QSize TQLButton::sizeHint() const
{
    QSize hint = QToolButton::sizeHint();
    if (!icon().isNull() && toolButtonStyle() != Qt::ToolButtonTextOnly) {
        const QSize actual = icon().actualSize(iconSize(), QIcon::Normal, QIcon::Off);
        // Adds a tenth of the icon's size, to go with the nine tenths that drawButton allows it:
        // an icon of 32 by 32 adds 3 pixels each way.
        hint += QSize(qRound(0.1 * actual.width()), qRound(0.1 * actual.height()));
    }
    return hint;
}

void TQLButton::parseCommand(QString text, QString *object, QString *command, QVector<QVariant> *args)
{
    // "pump.start(1.5,on)" has its bracket at 10 and gives the object "pump", the command "start"
    // and the arguments "1.5" and "on", both as strings. Each output pointer may be null.
    // Arguments are appended to what the vector already holds, and without a dot in the name,
    // object and command stay as they were.
    const int open = text.indexOf(QLatin1Char('('));
    if (open > 0) {
        QString arguments = text.mid(open).trimmed();
        text = text.left(open).trimmed();
        // Cuts the first and last characters as the brackets. The trimming above matters here,
        // since a trailing blank would otherwise be cut in place of the ")".
        arguments.remove(0, 1);
        arguments.chop(1);
        if (args) {
            const QStringList parts = arguments.split(QLatin1Char(','));
            for (const QString &part : parts)
                args->append(part);
        }
    }
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() >= 2) {
        if (object)
            *object = parts.at(0);
        if (command)
            *command = parts.at(1);
    }
}
