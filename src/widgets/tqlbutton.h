#pragma once
// The product's command and state button. Its command property holds script
// text (typically a block command call such as "Room1.Light.on()"); the
// script engine host runs it when the button is clicked.

#include "tqlwidgets_global.h"

#include <QString>
#include <QToolButton>

class TQL_WIDGETS_EXPORT TQLButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString command READ command WRITE setCommand)

public:
    explicit TQLButton(QWidget *parent = nullptr);

    QString command() const { return m_command; }

public slots:
    void setCommand(const QString &command);

private:
    QString m_command;
};
