#pragma once
// Drives one of the program's own modal dialogs in tests and harnesses: as
// soon as a dialog of class T shows (of that object name, when one is
// given: dialogs of a loaded plug-in library, whose class this program
// cannot cast to, are matched as QDialog by name), the step runs on it from
// the dialog's own event loop; the step does what the user would and ends
// the dialog (ok(), accept(), reject()). Counts the showings. A step that a
// failed check left early has its dialog closed, so the test ends instead
// of waiting for a user; with a deadline, a dialog that never shows logs an
// error line. Needs the application object; lives on its thread.
//
// DialogDriver<T>::run() drives one dialog object that the test runs
// itself (exec(), or a dialog's own show(item)).

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <type_traits>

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

    // As above; when no such dialog has shown within deadlineMs, an error
    // line says so (the driver keeps watching).
    DialogDriver(Step step, int deadlineMs, QString objectName = QString())
        : DialogDriver(std::move(step), std::move(objectName))
    {
        QTimer::singleShot(deadlineMs, this, [this, deadlineMs] {
            if (shown == 0)
                qWarning("[DialogDriver::deadline] Error: no %s dialog showed within %d ms",
                         T::staticMetaObject.className(), deadlineMs);
        });
    }

    int shown = 0;

    // Starts the modal run of `dialog` with `start` (exec(), or a dialog's
    // own show()) and returns its result. `inside` acts on the shown dialog
    // once and ends the run; when it left the dialog open (a failed check
    // returned early), the dialog is closed with -1 so that the test ends.
    static int run(T &dialog, const std::function<int()> &start, const std::function<void()> &inside)
    {
        static_assert(std::is_base_of<QDialog, T>::value, "run() closes the dialog with done()");
        bool ran = false;
        DialogDriver driver(
            [&](T *shownDialog) {
                if (shownDialog != &dialog || ran)
                    return;
                ran = true;
                inside();
                if (dialog.isVisible())
                    dialog.done(-1);
            },
            5000);
        return start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        T *dialog = qobject_cast<T *>(watched);
        if (dialog && event->type() == QEvent::Show
            && (m_objectName.isEmpty() || dialog->objectName() == m_objectName)) {
            ++shown;
            // Once the dialog runs its own loop; dropped if it goes first.
            QMetaObject::invokeMethod(
                dialog, [this, dialog] { drive(dialog); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void drive(T *dialog)
    {
        QPointer<QWidget> widget(dialog);
        m_step(dialog);
        // A failed check inside the step must not leave the dialog waiting
        // for a user.
        if (QTest::currentTestFailed() && widget && widget->isVisible()) {
            if (auto *modal = qobject_cast<QDialog *>(widget.data()))
                modal->reject();
            else
                widget->close();
        }
    }

    Step m_step;
    QString m_objectName;
};
