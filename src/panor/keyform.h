#pragma once
// The page on which the operator types a server's access key. The main
// window fills in the server's name, clears the field and lets the commit
// button blink in the colour of the verdict.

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

    Ui::KeyForm *ui;

signals:
    // The key exactly as typed (an empty field gives an empty key).
    void keyProbe(QString key);

private slots:
    void on_buttonCommit_clicked();
};
