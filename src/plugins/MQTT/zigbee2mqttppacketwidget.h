#pragma once
// Editor of one Zigbee2MQTT command or event in the device-type editor:
// the path appended to the device topic and the body, whose "%name" words
// become the entry's argument names.

#include <shared/tqpacketwidgetbase.h>

namespace Ui {
class ZigBee2MQTTPPacketWidget;
}

class ZigBee2MQTTPPacketWidget : public TQPacketWidgetBase
{
    Q_OBJECT

public:
    explicit ZigBee2MQTTPPacketWidget(QWidget *parent = nullptr);
    ~ZigBee2MQTTPPacketWidget() override;

    // A command with the argument values "path" and "body" and the argument
    // names of the body's "%name" words in order (repeats kept).
    TQL::Command saveCommand() override;
    bool loadCommand(const TQL::Command &command) override;
    // Commands (Input, as device types mark them) as "path({body})" on one
    // line; events as "path(body)".
    QString commandToString(const TQL::Command &command) override;

    // The "%name" words of a body, without "%", in order.
    static QStringList argumentNames(const QString &body);

private:
    Ui::ZigBee2MQTTPPacketWidget *ui;
};
