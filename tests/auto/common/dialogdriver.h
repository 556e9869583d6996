#pragma once
// Drives one of the program's own modal dialogs in tests and harnesses: as
// soon as a dialog of class T shows (of that object name, when one is
// given), the step runs on it from the dialog's own event loop; the step
// does what the user would and ends the dialog (ok(), accept(), reject()).
// Counts the showings. Needs the application object; lives on its thread.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>

#include <functional>

template <class T>
class DialogDriver : public QObject
{
public:
    using Step = std::function<void(T *)>;

    explicit DialogDriver(Step step, QString objectName = QString())
        : m_step(std::move(step))
        , m_objectName(std::move(objectName))
    {
        qApp->installEventFilter(this);
    }

    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        T *dialog = qobject_cast<T *>(watched);
        if (dialog && event->type() == QEvent::Show
            && (m_objectName.isEmpty() || dialog->objectName() == m_objectName)) {
            ++shown;
            // Once the dialog runs its own loop; dropped if it goes first.
            QMetaObject::invokeMethod(
                dialog, [this, dialog] { m_step(dialog); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Step m_step;
    QString m_objectName;
};
