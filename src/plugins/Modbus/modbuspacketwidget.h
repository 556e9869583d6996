#pragma once
// The editor of one Modbus command or event: start address (hexadecimal),
// function, count, and the value with its multiplier and addend. A value
// text that does not begin like a number (a digit or "-") names the
// command's argument, which a script supplies or a reply fills.

#include <shared/tqpacketwidgetbase.h>

namespace Ui {
class ModbusPacketWidget;
}

class ModbusPacketWidget : public TQPacketWidgetBase
{
    Q_OBJECT

public:
    explicit ModbusPacketWidget(QWidget *parent = nullptr);
    ~ModbusPacketWidget() override;

    TQL::Command saveCommand() override;
    bool loadCommand(const TQL::Command &command) override;
    QString commandToString(const TQL::Command &command) override;

private slots:
    void on_comboType_currentIndexChanged(int index);

private:
    void fillFunctions();

    Ui::ModbusPacketWidget *m_ui;
    bool m_request = false;
};
