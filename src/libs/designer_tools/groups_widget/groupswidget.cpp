/*
 * Shows a bit mask as a row of checkable buttons and reads it back. Between calls the buttons hold
 * the current state and m_mask may lag behind, so code that reads, resizes or partly replaces the
 * mask runs takeButtons() first. In the other direction, syncButtons() copies the mask to the
 * buttons.
 */
#include "groupswidget.h"

#include <widgets/tqlbutton.h>

#include <QHBoxLayout>
#include <QStyle>
#include <QStyleFactory>

namespace {

int bytesFor(int count)
{
    return (count + 7) / 8;
}

// Bit 10, for example, is bit 2 of byte 1; a bit past the end of the mask reads as off.
bool bitOf(const QByteArray &mask, int i)
{
    return i / 8 < mask.size() && (quint8(mask.at(i / 8)) >> (i % 8)) & 1;
}

void setBit(QByteArray &mask, int i, bool on)
{
    if (i / 8 >= mask.size())
        return;
    const quint8 bit = quint8(1u << (i % 8));
    const quint8 byte = quint8(mask.at(i / 8));
    mask[i / 8] = char(on ? byte | bit : byte & ~bit);
}

}  // namespace

GroupsWidget::GroupsWidget(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_style(QStyleFactory::create(QStringLiteral("Fusion")))
{
    if (m_style)
        m_style->setParent(this);
    m_layout->setSpacing(0);
    const QMargins margins = m_layout->contentsMargins();
    m_layout->setContentsMargins(margins.left(), 0, margins.right(), 0);
    setGroupsCount(16);
}

GroupsWidget::~GroupsWidget() = default;

void GroupsWidget::setGroupsCount(int count)
{
    count = qBound(0, count, MaxGroups);
    // Pins checked by a click or by setButton are only in the buttons yet.
    takeButtons();
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_count = count;
    // QByteArray::resize() leaves added bytes uninitialised, so they are zeroed below. Going from
    // 16 to 4 buttons drops byte 1, while bits 4 to 7 stay in byte 0.
    const int oldSize = m_mask.size();
    m_mask.resize(bytesFor(count));
    for (int i = oldSize; i < m_mask.size(); ++i)
        m_mask[i] = 0;
    for (int i = 0; i < count; ++i) {
        auto *button = new TQLButton(i, QStringLiteral("%1").arg(i + 1, 2));
        button->setCheckable(true);
        // Connected before setChecked() below, so a restored bit also runs setStateYesOrGray().
        // setChecked() does not raise clicked, so a rebuild emits no changed().
        connect(button, &QAbstractButton::toggled, button, &TQLButton::setStateYesOrGray);
        connect(button, &QAbstractButton::clicked, this, &GroupsWidget::changed);
        m_layout->addWidget(button);
        button->setChecked(bitOf(m_mask, i));
        if (m_style)
            button->setStyle(m_style);
        m_buttons.append(button);
    }
}

void GroupsWidget::takeButtons()
{
    const int shown = qMin(m_buttons.size(), m_count);
    for (int i = 0; i < shown; ++i)
        setBit(m_mask, i, m_buttons.at(i)->isChecked());
}

QBitArray GroupsWidget::groups()
{
    takeButtons();
    return QBitArray::fromBits(m_mask.constData(), m_count);
}

void GroupsWidget::setGroups(const QByteArray &mask)
{
    const int size = bytesFor(m_count);
    const QByteArray bytes = mask.isEmpty() ? QByteArray(size, '\0') : mask;
    // With 16 buttons, a one-byte mask sets only buttons 1 to 8; taking the buttons in first keeps
    // clicks made on 9 to 16.
    takeButtons();
    for (int i = 0; i < qMin(bytes.size(), size); ++i)
        m_mask[i] = bytes.at(i);
    syncButtons();
    emit changed();
}

quint16 GroupsWidget::groupsU() const
{
    quint16 value = 0;
    for (int i = 0; i < qMin(m_buttons.size(), 16); ++i)
        if (m_buttons.at(i)->isChecked())
            value = quint16(value | 1u << i);
    return value;
}

void GroupsWidget::setGroupsU(quint16 value)
{
    // Buttons from the 17th on keep their state, and m_mask follows at the next takeButtons().
    for (int i = 0; i < qMin(m_buttons.size(), 16); ++i)
        m_buttons.at(i)->setChecked((value >> i) & 1);
    emit changed();
}

void GroupsWidget::setButton(int index, bool on)
{
    if (index < 0 || index >= m_buttons.size())
        return;
    m_buttons.at(index)->setChecked(on);
}

bool GroupsWidget::contains(int index) const
{
    return index >= 0 && index < m_buttons.size() && m_buttons.at(index)->isChecked();
}

bool GroupsWidget::isNull() const
{
    for (const TQLButton *button : m_buttons)
        if (button->isChecked())
            return false;
    return true;
}

void GroupsWidget::syncButtons()
{
    for (int i = 0; i < qMin(m_buttons.size(), m_count); ++i)
        m_buttons.at(i)->setChecked(bitOf(m_mask, i));
}
