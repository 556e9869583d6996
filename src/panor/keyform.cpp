#include "keyform.h"

#include "ui_keyform.h"

// The program's icons live in this static library; make sure they are
// registered before the first form names one.
static void initPanorResources()
{
    Q_INIT_RESOURCE(panor);
}

KeyForm::KeyForm(QWidget *parent)
    : QWidget(parent), ui(new Ui::KeyForm)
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
