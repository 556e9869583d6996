/*
 * Converts between the form's two fields and a command, and prints a command as text. Saving and
 * loading use the same two argument keys, so a saved command fills the form again. The argument
 * names are worked out anew from the body on each save, and loading ignores them.
 */
#include "zigbee2mqttppacketwidget.h"

#include "mqttconstants.h"
#include "ui_zigbee2mqttppacketwidget.h"

#include <QDebug>
#include <QRegularExpression>

using namespace MQTTConstants;

ZigBee2MQTTPPacketWidget::ZigBee2MQTTPPacketWidget(QWidget *parent)
    : TQPacketWidgetBase(parent)
    , ui(new Ui::ZigBee2MQTTPPacketWidget)
{
    ui->setupUi(this);
}

ZigBee2MQTTPPacketWidget::~ZigBee2MQTTPPacketWidget()
{
    delete ui;
}

QStringList ZigBee2MQTTPPacketWidget::argumentNames(const QString &body)
{
    // A name ends at the first character that is no letter, digit or underscore:
    // {"state":"%state","level":%level} gives "state" and "level". A "%" with no such character
    // after it gives nothing.
    static const QRegularExpression word(QStringLiteral("%\\w+"));
    QStringList names;
    QRegularExpressionMatchIterator it = word.globalMatch(body);
    while (it.hasNext())
        names.append(it.next().captured(0).mid(1));
    return names;
}

TQL::Command ZigBee2MQTTPPacketWidget::saveCommand()
{
    TQL::Command command;
    const QString body = ui->textBody->toPlainText();
    command.argumentValues.insert(QString::fromLatin1(ArgumentPath), ui->linePath->text());
    command.argumentValues.insert(QString::fromLatin1(ArgumentBody), body);
    command.argumentNames = argumentNames(body);
    qDebug() << "[ZigBee2MQTTPPacketWidget::saveCommand] arguments" << command.argumentNames;
    return command;
}

bool ZigBee2MQTTPPacketWidget::loadCommand(const TQL::Command &command)
{
    ui->linePath->setText(command.argumentValues.value(QString::fromLatin1(ArgumentPath)).toString());
    ui->textBody->setPlainText(command.argumentValues.value(QString::fromLatin1(ArgumentBody)).toString());
    return true;
}

QString ZigBee2MQTTPPacketWidget::commandToString(const TQL::Command &command)
{
    const QString path = command.argumentValues.value(QString::fromLatin1(ArgumentPath)).toString();
    QString body = command.argumentValues.value(QString::fromLatin1(ArgumentBody)).toString();
    if (command.flags.testFlag(TQL::Input)) {
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Both values go into one arg call, so a "%1" or "%2" inside the path or the body stays as
        // typed.
        return QStringLiteral("%1({%2})").arg(path, body);
    }
    return QStringLiteral("%1(%2)").arg(path, body);
}
