/*
 * Shows one Modbus command as a form and reads it back. The command's Input flag decides in
 * loadCommand whether the form edits a request or a reply, and with that which functions
 * fillFunctions offers. The chosen function then decides, through the combo box's slot, which
 * fields are visible. Visibility affects the display only: saveCommand stores every field, hidden
 * ones too.
 */
#include "modbuspacketwidget.h"

#include "modbusconstants.h"
#include "ui_modbuspacketwidget.h"

ModbusPacketWidget::ModbusPacketWidget(QWidget *parent)
    : TQPacketWidgetBase(parent)
    , m_ui(new Ui::ModbusPacketWidget)
{
    // setupUi connects on_comboType_currentIndexChanged by its name.
    m_ui->setupUi(this);
}

ModbusPacketWidget::~ModbusPacketWidget()
{
    delete m_ui;
}

void ModbusPacketWidget::fillFunctions()
{
    // Clearing and refilling the box changes its current index and so runs the slot, which reads
    // m_request; loadCommand must set that first. Each entry carries its function code as data,
    // because rows and codes differ: code 15 is in row 6.
    m_ui->comboType->clear();
    if (m_request) {
        m_ui->comboType->addItem(tr("Read coils"), int(Modbus::ReadCoils));
        m_ui->comboType->addItem(tr("Read discrete inputs"), int(Modbus::ReadDiscreteInputs));
        m_ui->comboType->addItem(tr("Read holding registers"), int(Modbus::ReadHoldingRegisters));
        m_ui->comboType->addItem(tr("Read input registers"), int(Modbus::ReadInputRegisters));
        m_ui->comboType->addItem(tr("Write coil"), int(Modbus::WriteCoil));
        m_ui->comboType->addItem(tr("Write holding register"), int(Modbus::WriteRegister));
        m_ui->comboType->addItem(tr("Write multiple coils"), int(Modbus::WriteCoils));
    } else {
        m_ui->comboType->addItem(tr("Answer coils"), int(Modbus::ReadCoils));
        m_ui->comboType->addItem(tr("Answer discrete inputs"), int(Modbus::ReadDiscreteInputs));
        m_ui->comboType->addItem(tr("Answer holding register"), int(Modbus::ReadHoldingRegisters));
        m_ui->comboType->addItem(tr("Answer input registers"), int(Modbus::ReadInputRegisters));
    }
}

bool ModbusPacketWidget::loadCommand(const TQL::Command &command)
{
    const QMap<QString, QVariant> &values = command.argumentValues;
    m_request = command.flags.testFlag(TQL::Input);
    m_ui->spinAddress->setValue(values.value(QLatin1String(Modbus::AddressKey)).toInt());
    fillFunctions();
    // A missing code, or one the list lacks such as 15 in a reply, is not found. The first entry
    // then stays selected, and the next save stores its code.
    const int index = m_ui->comboType->findData(values.value(QLatin1String(Modbus::FunctionKey)).toInt());
    if (index >= 0)
        m_ui->comboType->setCurrentIndex(index);
    m_ui->spinValueMul->setValue(values.contains(QLatin1String(Modbus::MulKey))
                                     ? values.value(QLatin1String(Modbus::MulKey)).toDouble()
                                     : 1.0);
    m_ui->spinValueAdd->setValue(values.contains(QLatin1String(Modbus::AddKey))
                                     ? values.value(QLatin1String(Modbus::AddKey)).toDouble()
                                     : 0.0);
    m_ui->lineValue->setText(values.value(QLatin1String(Modbus::ValueKey)).toString());
    const int count = values.value(QLatin1String(Modbus::CountKey)).toInt();
    // A missing or zero count is shown as 1, as in commandToString.
    m_ui->spinCount->setValue(count == 0 ? 1 : count);
    return true;
}

TQL::Command ModbusPacketWidget::saveCommand()
{
    TQL::Command command;
    QMap<QString, QVariant> &values = command.argumentValues;
    values.insert(QLatin1String(Modbus::AddressKey), m_ui->spinAddress->value());
    values.insert(QLatin1String(Modbus::FunctionKey), m_ui->comboType->currentData().toInt());
    values.insert(QLatin1String(Modbus::MulKey), m_ui->spinValueMul->value());
    values.insert(QLatin1String(Modbus::AddKey), m_ui->spinValueAdd->value());
    values.insert(QLatin1String(Modbus::CountKey), m_ui->spinCount->value());
    const QString text = m_ui->lineValue->text();
    values.insert(QLatin1String(Modbus::ValueKey), text);
    // A number (of any script's digits) or a negative one is a constant;
    // anything else names the value the script supplies.
    if (!text.isEmpty() && !text.at(0).isDigit() && text.at(0) != QLatin1Char('-'))
        command.argumentNames = QStringList{text};
    return command;
}

QString ModbusPacketWidget::commandToString(const TQL::Command &command)
{
    const QMap<QString, QVariant> &values = command.argumentValues;
    const int count = values.value(QLatin1String(Modbus::CountKey)).toInt();
    // Address 26, function 3, no count and value "temp" give "a: 0x1a, f: 3, c: 1, v: temp". The
    // value is filled in last, so a "%1" in it is not replaced.
    return QStringLiteral("a: 0x%1, f: %2, c: %3, v: %4")
        .arg(QString::number(values.value(QLatin1String(Modbus::AddressKey)).toInt(), 16))
        .arg(values.value(QLatin1String(Modbus::FunctionKey)).toInt())
        .arg(count == 0 ? 1 : count)
        .arg(values.value(QLatin1String(Modbus::ValueKey)).toString());
}

void ModbusPacketWidget::on_comboType_currentIndexChanged(int)
{
    const int code = m_ui->comboType->currentData().toInt();
    // Of the codes offered, this hides the count for 5 and 6, which write a single item; the reads
    // and 15 keep it.
    const bool countShown = !(code >= Modbus::WriteCoil && code <= 14);
    m_ui->labelCount->setVisible(countShown);
    m_ui->spinCount->setVisible(countShown);
    // A read request carries no value to enter, so the value fields are hidden and the scaling
    // choice below is skipped.
    if (m_request && code <= Modbus::ReadInputRegisters) {
        m_ui->labelValue->setVisible(false);
        m_ui->widgetValue->setVisible(false);
        m_ui->widgetNote->setVisible(false);
        return;
    }
    // Multiplier and offset appear for replies 3 and 4 and for requests 6 and 15, but not for
    // request 5 or replies 1 and 2, whose values are single bits.
    const bool scaled = !(code == Modbus::WriteCoil || code <= Modbus::ReadDiscreteInputs);
    m_ui->labelValueB->setVisible(scaled);
    m_ui->widgetValueMA->setVisible(scaled);
    m_ui->labelValue->setVisible(true);
    m_ui->widgetValue->setVisible(true);
    m_ui->widgetNote->setVisible(true);
}
