#include "keyform.h"

#include "panorresources.h"
#include "ui_keyform.h"

KeyForm::KeyForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KeyForm)
{
    initPanorResources();
    ui->setupUi(this);
}

KeyForm::~KeyForm()
{
    delete ui;
}

void KeyForm::on_buttonCommit_clicked()
{
    emit keyProbe(ui->lineKey->text());
}
