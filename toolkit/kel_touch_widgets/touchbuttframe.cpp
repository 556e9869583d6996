/*
 * Builds a selector from a list of texts and keeps no button list of its own: the layout is the
 * container, and a button's position in it is the index used throughout. Slots that take an index
 * reach the button through button(), which gives null for a bad index, so such a call does
 * nothing. Clicks and toggles come back through butt_click and butt_toggle, which emit each one
 * twice, without and with m_clickID. The four colours are held by the frame and pushed down by
 * resetColors, and the slots ending in ID compare with m_setID before they forward to their plain
 * counterpart.
 */
#include "touchbuttframe.h"

#include <QBoxLayout>

namespace {

const QString lineBreak = QStringLiteral("\n");
// Two characters, a backslash and an n, as typed into a text property; the doubled backslash is
// only C++ escaping.
const QString escapedLineBreak = QStringLiteral("\\n");

}  // namespace

TouchButtFrame::TouchButtFrame(QWidget *parent, Qt::Orientation orientation)
    : QFrame(parent)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight))
{
    // A short-lived button supplies the starting colours, so the frame and TouchButton::init
    // cannot drift apart.
    const TouchButton defaults(nullptr);
    m_colorNo = defaults.noColor();
    m_colorYes = defaults.yesColor();
    m_colorGray = defaults.grayColor();
    m_colorDown = defaults.downColor();
    setFrameShape(QFrame::StyledPanel);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (orientation == Qt::Vertical)
        m_layout->setDirection(QBoxLayout::TopToBottom);
}

TouchButtFrame::~TouchButtFrame()
{
    // Installed on the frame only with the first button; until then the
    // layout is ours.
    if (!m_layout->parent())
        delete m_layout;
}

void TouchButtFrame::setColorYes(const QColor &col)
{
    m_colorYes = col;
    resetColors();
}

void TouchButtFrame::setColorNo(const QColor &col)
{
    m_colorNo = col;
    resetColors();
}

void TouchButtFrame::setColorGray(const QColor &col)
{
    m_colorGray = col;
    resetColors();
}

void TouchButtFrame::setColorDown(const QColor &col)
{
    m_colorDown = col;
    resetColors();
}

Qt::Orientation TouchButtFrame::orientation() const
{
    // The frame sets no direction but LeftToRight and TopToBottom, so testing for one of them is
    // enough.
    return m_layout->direction() == QBoxLayout::LeftToRight ? Qt::Horizontal : Qt::Vertical;
}

void TouchButtFrame::setOrientation(Qt::Orientation orientation)
{
    m_layout->setDirection(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void TouchButtFrame::addButton(const QString &text)
{
    // The count is read before the button is added, so it equals the new index: the third button
    // gets id 2. butt_click and butt_toggle rely on this, as they receive the id and pass it on as
    // the index.
    auto *butt = new TouchButton(m_layout->count(), text);
    butt->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    butt->setCheckable(true);
    // Auto-exclusion works among buttons with the same parent, so it takes hold once the layout
    // has put the button into the frame.
    butt->setAutoExclusive(true);
    m_layout->addWidget(butt, 0);
    // With the first button the layout gets installed, which makes the frame its parent and adopts
    // the button added just above. Later calls, also after deleteButtons, find the parent set and
    // skip this.
    if (!m_layout->parent())
        setLayout(m_layout);
    connect(butt, &TouchButton::clickedID, this, &TouchButtFrame::butt_click);
    connect(butt, &TouchButton::toggledID, this, &TouchButtFrame::butt_toggle);
}

TouchButton *TouchButtFrame::button(int index) const
{
    // Also catches the -1 that currentButton() returns when nothing is checked, so the two calls
    // can be nested.
    if (index < 0 || index >= m_layout->count())
        return nullptr;
    return qobject_cast<TouchButton *>(m_layout->itemAt(index)->widget());
}

int TouchButtFrame::buttonCount() const
{
    return m_layout->count();
}

// The button setters only store a colour: setState reads yes, no and grey when it next runs, and
// mousePressEvent reads the down colour.
void TouchButtFrame::resetColors()
{
    for (int i = 0; i < m_layout->count(); ++i) {
        if (TouchButton *butt = button(i)) {
            butt->setYesColor(m_colorYes);
            butt->setNoColor(m_colorNo);
            butt->setGrayColor(m_colorGray);
            butt->setDownColor(m_colorDown);
        }
    }
}

void TouchButtFrame::deleteButtons()
{
    // A form may wire a button's own signal to setButtons, so the button
    // that is emitting can be among these: it must outlive its emission.
    // Out of the exclusive group and disconnected, an old button can no
    // longer report toggles while it waits for deletion.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->disconnect(this);
            if (auto *butt = qobject_cast<QAbstractButton *>(widget))
                butt->setAutoExclusive(false);
            // Until the event loop deletes it, the old button is still a child of the frame and
            // would show among its successors.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over ownership of the item. Deleting it leaves the widget alone, which goes
        // by deleteLater.
        delete item;
    }
}

int TouchButtFrame::currentButton() const
{
    for (int i = 0; i < m_layout->count(); ++i) {
        TouchButton *butt = button(i);
        if (butt && butt->isChecked())
            return i;
    }
    return -1;
}

void TouchButtFrame::setCurrentButton(int index)
{
    TouchButton *butt = button(index);
    if (!butt)
        return;
    if (TouchButton *current = button(currentButton()))
        current->setChecked(false);
    butt->setChecked(true);
}

void TouchButtFrame::setButtons(const QStringList &list)
{
    // Must be read before deleteButtons, which empties the layout and with it the selection.
    const int current = currentButton();
    deleteButtons();
    for (QString text : list)
        addButton(text.replace(escapedLineBreak, lineBreak));
    // With button 3 checked and a new list of two texts, button(3) is null and the first button is
    // checked. An empty list leaves nothing to check. Checking emits toggled from inside this
    // call, when all new buttons are in place.
    if (TouchButton *butt = button(current))
        butt->setChecked(true);
    else if (TouchButton *first = button(0))
        first->setChecked(true);
    resetColors();
}

QStringList TouchButtFrame::buttons() const
{
    QStringList texts;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (TouchButton *butt = button(i))
            texts << butt->text().replace(lineBreak, escapedLineBreak);
    }
    return texts;
}

// A click on the already checked button of a row of several arrives here without a toggle.
void TouchButtFrame::butt_click(int index)
{
    emit clicked(index);
    emit clickedID(m_clickID, index);
}

// Moving the check from button 0 to button 2 passes here twice, with (0, false) and with (2,
// true).
void TouchButtFrame::butt_toggle(int index, bool checked)
{
    emit toggled(index, checked);
    emit toggledID(m_clickID, index, checked);
}

void TouchButtFrame::enable()
{
    setEnabled(true);
}

void TouchButtFrame::disable()
{
    // The states are overwritten, not saved: after enable() the buttons are still grey, while the
    // checked one is still checked.
    setAllButtonsGray();
    setEnabled(false);
}

void TouchButtFrame::setButtonChecked(int index)
{
    if (TouchButton *butt = button(index))
        butt->setChecked(true);
}

void TouchButtFrame::setButtonUnchecked(int index)
{
    if (TouchButton *butt = button(index))
        butt->setChecked(false);
}

// State and check are separate: a button can be Yes without being checked. Losing the check turns
// it grey, though, as long as its autoGray is on.
void TouchButtFrame::setButtonState(int index, TouchButton::State state)
{
    if (TouchButton *butt = button(index))
        butt->setState(state);
}

void TouchButtFrame::setButtonYes(int index)
{
    setButtonState(index, TouchButton::Yes);
}

void TouchButtFrame::setButtonNo(int index)
{
    setButtonState(index, TouchButton::No);
}

void TouchButtFrame::setButtonGray(int index)
{
    setButtonState(index, TouchButton::Gray);
}

void TouchButtFrame::setAllButtonsState(TouchButton::State state)
{
    for (int i = 0; i < m_layout->count(); ++i)
        setButtonState(i, state);
}

void TouchButtFrame::setAllButtonsYes()
{
    setAllButtonsState(TouchButton::Yes);
}

void TouchButtFrame::setAllButtonsNo()
{
    setAllButtonsState(TouchButton::No);
}

void TouchButtFrame::setAllButtonsGray()
{
    setAllButtonsState(TouchButton::Gray);
}

// A hidden button keeps its place in the layout, so the indices of the others do not shift and
// buttonCount() still includes it.
void TouchButtFrame::hideButton(int index)
{
    if (TouchButton *butt = button(index))
        butt->hide();
}

void TouchButtFrame::showButton(int index)
{
    if (TouchButton *butt = button(index))
        butt->show();
}

void TouchButtFrame::enableButton(int index)
{
    if (TouchButton *butt = button(index))
        butt->setEnabled(true);
}

void TouchButtFrame::disableButton(int index)
{
    if (TouchButton *butt = button(index)) {
        // As in disable(), the former state is lost; enableButton brings the button back grey.
        butt->setStateGray();
        butt->setEnabled(false);
    }
}

// One signal may be connected to many frames; those whose set id matches act. The slots below
// filter the same way.
void TouchButtFrame::enableID(int set_id)
{
    if (set_id == m_setID)
        enable();
}

void TouchButtFrame::disableID(int set_id)
{
    if (set_id == m_setID)
        disable();
}

void TouchButtFrame::setButtonCheckedID(int set_id, int index)
{
    if (set_id == m_setID)
        setButtonChecked(index);
}

void TouchButtFrame::setButtonUncheckedID(int set_id, int index)
{
    if (set_id == m_setID)
        setButtonUnchecked(index);
}

void TouchButtFrame::setButtonStateID(int set_id, int index, TouchButton::State state)
{
    // The set id picks the frame, then the index picks the button. For a frame with set id 4 and
    // three buttons, (4, 2) reaches the last button, (4, 3) ends at a null button, and (5, 2)
    // stops here.
    if (set_id == m_setID)
        setButtonState(index, state);
}

void TouchButtFrame::setButtonYesID(int set_id, int index)
{
    if (set_id == m_setID)
        setButtonYes(index);
}

void TouchButtFrame::setButtonNoID(int set_id, int index)
{
    if (set_id == m_setID)
        setButtonNo(index);
}

void TouchButtFrame::setButtonGrayID(int set_id, int index)
{
    if (set_id == m_setID)
        setButtonGray(index);
}

void TouchButtFrame::setAllButtonsStateID(int set_id, TouchButton::State state)
{
    if (set_id == m_setID)
        setAllButtonsState(state);
}

void TouchButtFrame::setAllButtonsYesID(int set_id)
{
    if (set_id == m_setID)
        setAllButtonsYes();
}

void TouchButtFrame::setAllButtonsNoID(int set_id)
{
    if (set_id == m_setID)
        setAllButtonsNo();
}

void TouchButtFrame::setAllButtonsGrayID(int set_id)
{
    if (set_id == m_setID)
        setAllButtonsGray();
}

void TouchButtFrame::hideButtonID(int set_id, int index)
{
    if (set_id == m_setID)
        hideButton(index);
}

void TouchButtFrame::showButtonID(int set_id, int index)
{
    if (set_id == m_setID)
        showButton(index);
}

void TouchButtFrame::enableButtonID(int set_id, int index)
{
    if (set_id == m_setID)
        enableButton(index);
}

void TouchButtFrame::disableButtonID(int set_id, int index)
{
    if (set_id == m_setID)
        disableButton(index);
}
