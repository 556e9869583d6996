#pragma once
// Answers the program's message boxes in the panel tests and harnesses: as
// soon as a box shows, its text is recorded and the chosen button pressed
// (the box's default where the box lacks it), so that no modal box waits
// for a user. Needs the application object; lives on its thread.

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QStringList>

class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_answer(answer)
    {
        qApp->installEventFilter(this);
    }

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                texts << box->text();
                // Once the box runs its own loop; dropped if the box goes first.
                const QMessageBox::StandardButton answer = m_answer;
                QMetaObject::invokeMethod(
                    box,
                    [box, answer] {
                        QAbstractButton *button = box->button(answer);
                        if (!button)
                            button = box->defaultButton();
                        if (button)
                            button->click();
                        else
                            box->reject();
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMessageBox::StandardButton m_answer;
};
