#pragma once
// Answers the program's message boxes and text prompts in tests and
// harnesses: as soon as a message box shows, its text and title are
// recorded and the chosen button pressed (the box's default where the box
// lacks it); as soon as a text prompt (QInputDialog) shows, its label and
// title are recorded and it is given the chosen text and accepted, or
// cancelled when the chosen button is Cancel; as soon as a file dialog
// shows, its title is recorded and the chosen file selected and accepted,
// or the dialog cancelled when no file was chosen or the chosen button is
// Cancel. So no modal box waits for a user. With a typing delay, a text
// prompt is answered as a person answers it: that long after it showed,
// the text is typed into its field key by key and Enter pressed. Needs the
// application object; lives on its thread.

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_answer(answer)
    {
        qApp->installEventFilter(this);
    }

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    // Check boxes of a message box with these texts (such as "For all") are
    // ticked before the button is pressed.
    void setTicked(const QStringList &texts) { m_ticked = texts; }
    // What file dialogs choose (then accepted; cancelled when it is empty or
    // the chosen button is Cancel).
    void setFile(const QString &path) { m_file = path; }
    // What text prompts are answered with (a number prompt: its value).
    void setInput(const QString &text) { m_input = text; }
    // Answers for the next text prompts, one each, in turn: a null text
    // cancels its prompt. Once they are used up, setInput's answer applies.
    void setInputs(const QStringList &texts) { m_inputs = texts; }
    // How long text prompts wait before they are typed into (0: answered
    // at once, without keys).
    void setTypingDelay(int ms) { m_typingDelay = ms; }

    // Message boxes: their texts and their window titles, in turn.
    QStringList texts;
    QStringList titles;
    // Text prompts: their labels and their window titles, in turn.
    QStringList prompts;
    QStringList promptTitles;
    // File dialogs: their window titles, in turn.
    QStringList fileTitles;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return QObject::eventFilter(watched, event);
        const QMessageBox::StandardButton answer = m_answer;
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            texts << box->text();
            titles << box->windowTitle();
            // Once the box runs its own loop; dropped if the box goes first.
            const QStringList ticked = m_ticked;
            QMetaObject::invokeMethod(
                box,
                [box, answer, ticked] {
                    for (QCheckBox *check : box->findChildren<QCheckBox *>())
                        if (ticked.contains(check->text()))
                            check->setChecked(true);
                    QAbstractButton *button = box->button(answer);
                    if (!button)
                        button = box->defaultButton();
                    if (button)
                        button->click();
                    else
                        box->reject();
                },
                Qt::QueuedConnection);
        } else if (auto *files = qobject_cast<QFileDialog *>(watched)) {
            fileTitles << files->windowTitle();
            const QString file = m_file;
            QMetaObject::invokeMethod(
                files,
                [files, answer, file] {
                    if (answer == QMessageBox::Cancel || file.isEmpty()) {
                        files->reject();
                    } else {
                        files->selectFile(file);
                        static_cast<QDialog *>(files)->accept();  // protected in QFileDialog
                    }
                },
                Qt::QueuedConnection);
        } else if (auto *prompt = qobject_cast<QInputDialog *>(watched)) {
            prompts << prompt->labelText();
            promptTitles << prompt->windowTitle();
            QString input = m_input;
            bool cancel = answer == QMessageBox::Cancel;
            if (!m_inputs.isEmpty()) {
                input = m_inputs.takeFirst();
                cancel = input.isNull();
            }
            const int delay = m_typingDelay;
            if (delay > 0 && !cancel && prompt->inputMode() == QInputDialog::TextInput) {
                QTimer::singleShot(delay, prompt, [prompt, input] {
                    auto *field = prompt->findChild<QLineEdit *>();
                    if (!field) {
                        prompt->reject();
                        return;
                    }
                    field->setFocus();
                    QTest::keyClicks(field, input);
                    QTest::keyClick(field, Qt::Key_Return);
                });
                return QObject::eventFilter(watched, event);
            }
            QMetaObject::invokeMethod(
                prompt,
                [prompt, cancel, input] {
                    if (cancel) {
                        prompt->reject();
                    } else {
                        if (prompt->inputMode() == QInputDialog::IntInput)
                            prompt->setIntValue(input.toInt());
                        else
                            prompt->setTextValue(input);
                        prompt->accept();
                    }
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMessageBox::StandardButton m_answer;
    QString m_input;
    QStringList m_inputs;
    int m_typingDelay = 0;
    QStringList m_ticked;
    QString m_file;
};
