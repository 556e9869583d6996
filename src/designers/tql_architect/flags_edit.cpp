/*
 * Keeps a word of flag bits and a column of check boxes in step with it. The word is the master
 * copy: a click edits it in setChecks, which then redraws the boxes from it, and setEnum and
 * setFlags go through the same redraw. The tie between a box and its bits is a dynamic property
 * set when the box is made.
 */
#include "flags_edit.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace {

const char valueProperty[] = "__value";

}  // namespace

FlagsEdit::FlagsEdit(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setLayout(m_layout);
}

FlagsEdit::~FlagsEdit()
{
    _delete();
}

void FlagsEdit::_delete()
{
    qDeleteAll(m_boxes);
    m_boxes.clear();
}

// The word survives the swap of boxes, so setEnum and setFlags may be called in either order. An
// invalid enumeration leaves no boxes.
void FlagsEdit::setEnum(const QMetaEnum &enumeration)
{
    _delete();
    for (int i = 0; enumeration.isValid() && i < enumeration.keyCount(); ++i) {
        const int value = enumeration.value(i);
        auto *box = new QCheckBox(
            QStringLiteral("%1 (0x%2)").arg(QString::fromLatin1(enumeration.key(i))).arg(uint(value), 0, 16),
            this);
        box->setProperty(valueProperty, value);
        connect(box, &QCheckBox::clicked, this, &FlagsEdit::setChecks);
        m_layout->addWidget(box);
        m_boxes.append(box);
    }
    setChecks();
}

void FlagsEdit::setFlags(int flags)
{
    m_value = flags;
    setChecks();
}

void FlagsEdit::setToolTip(int value, const QString &text)
{
    for (QCheckBox *box : qAsConst(m_boxes)) {
        if (box->property(valueProperty).toInt() == value)
            box->setToolTip(text);
    }
}

// Called directly there is no clicked box, and only the redraw runs. With 0x5 held, unchecking a
// 0x4 box leaves 0x1; checking a box of value 0 clears the word.
void FlagsEdit::setChecks()
{
    auto *clicked = qobject_cast<QCheckBox *>(sender());
    if (clicked && m_boxes.contains(clicked)) {
        const int c = clicked->property(valueProperty).toInt();
        // QCheckBox turns tristate once it is set partly checked, so a later click can step it
        // from unchecked to partly checked. That must count as setting the bits too.
        if (clicked->checkState() != Qt::Unchecked)
            m_value = c == 0 ? 0 : (m_value | c);
        else
            m_value &= ~c;
    }
    for (QCheckBox *box : qAsConst(m_boxes)) {
        const int d = box->property(valueProperty).toInt();
        Qt::CheckState state = Qt::Unchecked;
        if (d == 0)
            state = m_value == 0 ? Qt::Checked : Qt::Unchecked;
        else if ((m_value & d) == d)
            state = Qt::Checked;
        else if ((m_value & d) > 0)
            state = Qt::PartiallyChecked;
        const bool blocked = box->blockSignals(true);
        box->setCheckState(state);
        box->blockSignals(blocked);
    }
}
