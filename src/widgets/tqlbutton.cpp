#include "tqlbutton.h"

TQLButton::TQLButton(QWidget *parent)
    : QToolButton(parent)
{
}

void TQLButton::setCommand(const QString &command)
{
    m_command = command;
}
