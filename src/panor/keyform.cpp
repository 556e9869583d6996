#include "keyform.h"

#include "panorresources.h"
#include "ui_keyform.h"

#include <QEvent>
#include <QFontMetrics>

KeyForm::KeyForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::KeyForm)
{
    initPanorResources();
    ui->setupUi(this);
    keepRoom();
    setMessage(QString());
    setNotice(QString());
}

KeyForm::~KeyForm()
{
    delete ui;
}

void KeyForm::keepRoom()
{
    for (QLabel *label : {ui->labelMessage, ui->labelNotice}) {
        // No width of its own (a long text wraps in the width the field and
        // the button give), a fixed height, and that room kept while hidden.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
        const int frame = 2 * (label->margin() + label->frameWidth());
        label->setFixedHeight(QFontMetrics(label->font()).lineSpacing() * LineRoom + frame);
    }
}

void KeyForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The window sets its font when it is polished: the room follows.
    if (event->type() == QEvent::FontChange)
        keepRoom();
}

void KeyForm::showLine(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

void KeyForm::setMessage(const QString &text)
{
    showLine(ui->labelMessage, text);
}

QString KeyForm::message() const
{
    return ui->labelMessage->text();
}

QString KeyForm::refusedText()
{
    return tr("The server did not accept this key. Type it again.");
}

QString KeyForm::emptyText()
{
    return tr("Type the server`s access key first, then press Commit.");
}

void KeyForm::on_buttonCommit_clicked()
{
    const QString key = ui->lineKey->text();
    if (key.isEmpty()) {
        setMessage(emptyText());
        ui->lineKey->setFocus();
        return;
    }
    emit keyProbe(key);
}

void KeyForm::setNotice(const QString &text)
{
    showLine(ui->labelNotice, text);
}

QString KeyForm::notice() const
{
    return ui->labelNotice->text();
}
