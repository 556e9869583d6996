#pragma once
// The small flat buttons beside the toolkit's list and table editors: an
// icon, a tool tip and an object name that tests and styles find them by.

#include <QIcon>
#include <QString>
#include <QToolButton>

inline QToolButton *flatToolButton(QWidget *parent, const QString &text, const QIcon &icon,
                                   const QString &name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setToolTip(text);
    b->setAutoRaise(true);
    return b;
}
