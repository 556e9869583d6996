#pragma once
// Runs a step on the next modal dialog of a type as soon as it shows (a
// poll with a deadline), so a test can drive a dialog that the code under
// test runs with exec(): fill its fields, press its own buttons. Message
// boxes and text prompts are BoxAnswerer's (boxanswerer.h).

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

template <class Dialog>
class ModalAnswer : public QObject
{
public:
    // objectName: only a dialog of that object name (for dialogs of a
    // loaded plug-in library, whose class this program cannot cast to).
    explicit ModalAnswer(std::function<void(Dialog *)> step, int deadlineMs = 10000,
                         const QString &objectName = QString())
        : m_step(std::move(step))
        , m_deadline(deadlineMs)
        , m_objectName(objectName)
    {
        m_clock.start();
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            if (dialog && !m_objectName.isEmpty() && dialog->objectName() != m_objectName)
                dialog = nullptr;
            if (dialog && dialog->isVisible()) {
                m_timer.stop();
                ++m_answered;
                m_step(dialog);
                // A failed check inside the step must not leave the
                // dialog waiting for a user.
                if (QTest::currentTestFailed() && dialog->isVisible())
                    dialog->reject();
            } else if (m_clock.elapsed() > m_deadline) {
                m_timer.stop();
            }
        });
        m_timer.start();
    }
    int answered() const { return m_answered; }

private:
    std::function<void(Dialog *)> m_step;
    int m_deadline;
    QString m_objectName;
    QElapsedTimer m_clock;
    QTimer m_timer;
    int m_answered = 0;
};
