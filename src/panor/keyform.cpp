#include "keyform.h"

#include "panorresources.h"
#include "ui_keyform.h"

KeyForm::KeyForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KeyForm)
{
    initPanorResources();
    ui->setupUi(this);
    setMessage(QString());
    ui->labelNotice->hide();
}

void KeyForm::setMessage(const QString &text)
{
    ui->labelMessage->setText(text);
    ui->labelMessage->setVisible(!text.isEmpty());
}

QString KeyForm::message() const
{
    return ui->labelMessage->text();
}

QString KeyForm::refusedText()
{
    return tr("The server did not accept this key. Type it again.");
}

KeyForm::~KeyForm()
{
    delete ui;
}

void KeyForm::on_buttonCommit_clicked()
{
    emit keyProbe(ui->lineKey->text());
}

void KeyForm::setNotice(const QString &text)
{
    ui->labelNotice->setText(text);
    ui->labelNotice->setVisible(!text.isEmpty());
}

QString KeyForm::notice() const
{
    return ui->labelNotice->text();
}
