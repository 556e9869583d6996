#pragma once
// The page on which the operator types a server's access key. The main
// window fills in the server's name, clears the field and lets the commit
// button blink in the colour of the verdict; a notice under the button
// says what happens meanwhile (the panel connects again, say), and the
// field keeps what is typed through it.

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

    // Shows the text under the commit button; an empty text hides it.
    void setNotice(const QString &text);
    QString notice() const;

    Ui::KeyForm *ui;

signals:
    // The key exactly as typed (an empty field gives an empty key).
    void keyProbe(QString key);

private slots:
    void on_buttonCommit_clicked();
};
