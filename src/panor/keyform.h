#pragma once
// The page on which the operator types a server's access key. The main
// window fills in the server's name, clears the field and lets the commit
// button blink in the colour of the verdict. A line under the field says
// what became of the key typed last (the field is emptied after a verdict,
// so a blink alone leaves the operator guessing); a notice under the button
// says what happens meanwhile (the panel connects again, say), and the
// field keeps what is typed through that.

#include <QWidget>

namespace Ui {
class KeyForm;
}

class KeyForm : public QWidget
{
    Q_OBJECT

public:
    explicit KeyForm(QWidget *parent = nullptr);
    ~KeyForm() override;

    // The line under the field; an empty text hides it.
    void setMessage(const QString &text);
    QString message() const;
    // What the line says after the server refused a typed key.
    static QString refusedText();
    // The notice under the commit button; an empty text hides it.
    void setNotice(const QString &text);
    QString notice() const;

    Ui::KeyForm *ui;

signals:
    // The key exactly as typed (an empty field gives an empty key).
    void keyProbe(QString key);

private slots:
    void on_buttonCommit_clicked();
};
