/*
 * Keeps a trailing action in step with the text: textChanged, a new default and a read-only switch
 * all lead to updateButton(), which alone decides whether the action shows.
 */
#include "clineedit.h"

#include <QAction>
#include <QEvent>
#include <QStyle>

CLineEdit::CLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_clearAction(new QAction(this))
{
    m_clearAction->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, this));
    m_clearAction->setToolTip(tr("Clear"));
    m_clearAction->setObjectName(QStringLiteral("_q_clear"));
    addAction(m_clearAction, QLineEdit::TrailingPosition);
    connect(m_clearAction, &QAction::triggered, this, &CLineEdit::reset);
    connect(this, &QLineEdit::textChanged, this, &CLineEdit::updateButton);
    updateButton();
}

void CLineEdit::setDefaultText(const QString &text, bool apply)
{
    m_defaultText = text;
    if (apply)
        setText(text);
    // Needed even after setText(), which emits no textChanged when the text is already the same.
    updateButton();
}

void CLineEdit::reset()
{
    if (text() == m_defaultText)
        return;
    setText(m_defaultText);
    // setText() emits only textChanged, so listeners for user edits are told here.
    emit textEdited(m_defaultText);
}

void CLineEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::ReadOnlyChange)
        updateButton();
}

void CLineEdit::updateButton()
{
    m_clearAction->setVisible(!isReadOnly() && text() != m_defaultText);
}
