#pragma once
// The page on which the operator types a server's access key. The main
// window fills in the server's name, clears the field and lets the commit
// button blink in the colour of the verdict. A line under the field says
// what became of the key typed last (the field is emptied after a verdict,
// so a blink alone leaves the operator guessing), or what to type when
// Commit found the field empty (an empty key is never sent: it would only
// be a wrong guess); a notice under the button says what happens
// meanwhile (the panel connects again, say), and the field keeps what is
// typed through that.
//
// Neither line moves the field or the button: each keeps the room of a
// few lines of text whether it shows or not, and takes no width of its
// own, so a notice that comes and goes while the operator aims at the
// field does not put the button where the field was.

#include <QWidget>

class QLabel;

namespace Ui {
class KeyForm;
}

class KeyForm : public QWidget
{
    Q_OBJECT

public:
    // Lines of text that the message and the notice each keep room for;
    // a longer text is cut there.
    static constexpr int LineRoom = 2;

    explicit KeyForm(QWidget *parent = nullptr);
    ~KeyForm() override;

    // The line under the field; an empty text hides it.
    void setMessage(const QString &text);
    QString message() const;
    // What the line says after the server refused a typed key.
    static QString refusedText();
    // What it says when Commit finds the field empty.
    static QString emptyText();
    // The notice under the commit button; an empty text hides it.
    void setNotice(const QString &text);
    QString notice() const;

    Ui::KeyForm *ui;

signals:
    // The key exactly as typed; never an empty one.
    void keyProbe(QString key);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_buttonCommit_clicked();

private:
    // Gives the two lines their fixed room for the present font.
    void keepRoom();
    static void showLine(QLabel *label, const QString &text);
};
