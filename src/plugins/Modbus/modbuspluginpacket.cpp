/*
 * Turns a command's Modbus settings into one RTU request and matches replies to the events that
 * wait for them; framing and CRC are left to ModbusRtu. Sending and receiving share m_pending: a
 * read stores its start address there, because a read reply carries no address of its own.
 * receivePacket accepts a reply only against such an entry and then takes it out, so each read
 * sent is answered at most once.
 */
#include "modbuspluginpacket.h"

#include "modbusconstants.h"
#include "modbuspacketwidget.h"
#include "modbusrtu.h"
#include <neb/nbstring.h>

#include <QDebug>

#include <cmath>

namespace {

QVariant setting(const TQL::Command &command, const char *key)
{
    return command.argumentValues.value(QLatin1String(key));
}

}  // namespace

QString ModbusPluginPacket::name() const
{
    return QLatin1String(Modbus::PluginName);
}

QString ModbusPluginPacket::description() const
{
    return QString();
}

QString ModbusPluginPacket::version() const
{
    return QStringLiteral("0.2");
}

int ModbusPluginPacket::receiveSize()
{
    return -1;
}

TQPacketWidgetBase *ModbusPluginPacket::createEditor()
{
    return new ModbusPacketWidget;
}

bool ModbusPluginPacket::checkPacket(const QByteArray &bytes)
{
    return ModbusRtu::isReply(bytes);
}

void ModbusPluginPacket::preparePacket(QByteArray &bytes)
{
    ModbusRtu::appendCrc(bytes);
}

// XOR with the path's hash keeps equal slave addresses on different lines apart. Sending and
// receiving must both build the key here, or a reply would not find its read.
qint32 ModbusPluginPacket::pendingKey(int slave, const TQL::Command &command)
{
    if (command.devicePaths.isEmpty())
        return qint32(slave);
    return qint32(quint32(slave) ^ NBString::hash(command.devicePaths.first()));
}

bool ModbusPluginPacket::pendingRead(qint32 key, quint16 *address) const
{
    const auto it = m_pending.constFind(key);
    if (it == m_pending.constEnd())
        return false;
    if (address)
        *address = it.value();
    return true;
}

quint16 ModbusPluginPacket::limited(double value, quint16 max)
{
    // NaN is tested first because every comparison below would be false for it. The limits are
    // applied before the cast, since converting a double outside the range of quint16 is
    // undefined. With max 255, 2.5 gives 3, -0.4 gives 0 and 300 gives 255.
    if (std::isnan(value))
        return 0;
    const double rounded = value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
    if (rounded <= 0)
        return 0;
    if (rounded >= max)
        return max;
    return quint16(rounded);
}

QByteArray ModbusPluginPacket::sendPacket(TQL::Object &block, TQL::Object &, TQL::Command &command)
{
    bool numeric = false;
    const qlonglong slave = block.property(QLatin1String(Modbus::SlaveKey)).toLongLong(&numeric);
    if (!numeric || slave < 0 || slave > Modbus::MaxSlave) {
        // Sent modulo 256 it would reach another slave (257 is slave 1).
        qWarning().noquote() << "[ModbusPluginPacket::sendPacket] slave address"
                             << block.property(QLatin1String(Modbus::SlaveKey)).toString() << "of"
                             << command.name << "is not 0 to 247; nothing sent";
        return QByteArray();
    }
    const int function = setting(command, Modbus::FunctionKey).toInt();
    // receivePacket masks the setting in the same way, so both sides compare the same 16 bits.
    const quint16 address = quint16(setting(command, Modbus::AddressKey).toLongLong() & 0xFFFF);
    quint16 count = quint16(setting(command, Modbus::CountKey).toLongLong() & 0xFFFF);
    if (count == 0)
        count = 1;

    // An entry under the same key is replaced: after reads at 0x10 and then 0x20 on one slave and
    // line, only the event for 0x20 can match.
    if (function <= Modbus::ReadInputRegisters) {
        m_pending.insert(pendingKey(int(slave), command), address);
        return ModbusRtu::readRequest(quint8(slave), quint8(function), address, count);
    }
    if (function == Modbus::WriteCoils) {
        if (count > Modbus::MaxWrittenCoils) {
            // One data byte carries eight coils; a larger count would ask
            // the slave for bytes the frame does not have.
            qWarning().noquote() << "[ModbusPluginPacket::sendPacket]" << command.name << "writes" << count
                                 << "coils; one data byte carries 8, so 8 are written";
            count = Modbus::MaxWrittenCoils;
        }
        const quint8 states = quint8(limited(setting(command, Modbus::ValueKey).toDouble(), 255));
        return ModbusRtu::writeCoilsRequest(quint8(slave), address, count, states);
    }
    // The first argument, when the command names one, takes the place of the configured value.
    const QVariant source = command.argumentNames.isEmpty()
                                ? setting(command, Modbus::ValueKey)
                                : command.argumentValues.value(command.argumentNames.first());
    const double v = source.toDouble();
    quint16 word = 0;
    // A coil is written as 0xFF00 for on and 0 for off, without scaling. Other functions scale
    // first and round afterwards: 21.57 with multiplier 10 and addend 0 becomes 216.
    if (function == Modbus::WriteCoil)
        word = v > 0 ? 0xFF00 : 0x0000;
    else
        word = limited(v * setting(command, Modbus::MulKey).toDouble()
                           + setting(command, Modbus::AddKey).toDouble(),
                       0xFFFF);
    return ModbusRtu::writeRequest(quint8(slave), quint8(function), address, word);
}

int ModbusPluginPacket::receivePacket(TQL::Object &block, TQL::Object &, TQL::Command &command,
                                      QByteArray data, QMap<QString, QVariant> &values)
{
    if (!checkPacket(data))
        return 0;
    const quint8 slave = quint8(data.at(0));
    const quint8 function = quint8(data.at(1));
    if (slave != block.property(QLatin1String(Modbus::SlaveKey)).toLongLong())
        return 1;
    // Tested before the function is compared, because the flag makes the code differ from the one
    // requested. The pending entry stays until a later read replaces it or a matching reply
    // removes it.
    if (function & Modbus::ExceptionFlag) {
        qDebug().noquote() << "[Modbus RTU] receive error code" << QString::number(function, 16);
        return 1;
    }
    if (function != setting(command, Modbus::FunctionKey).toLongLong())
        return 1;
    // Only the reply to a read still pending counts: a repeated or unasked
    // reply raises nothing.
    const qint32 key = pendingKey(slave, command);
    quint16 pending = 0;
    if (!pendingRead(key, &pending)
        || pending != quint16(setting(command, Modbus::AddressKey).toLongLong() & 0xFFFF))
        return 1;
    m_pending.remove(key);

    const int n = quint8(data.at(2));
    quint64 value = 0;
    // The high byte comes first, so the data bytes 01 2C give 1 * 256 + 44 = 300.
    if (n == 1 || n == 2 || n == 4 || n == 8) {
        for (int i = 0; i < n; ++i)
            value = value << 8 | quint8(data.at(3 + i));
    } else {
        qDebug().noquote() << "[Modbus RTU] unsupported value size" << n << QString::fromLatin1(data.toHex());
    }
    if (!command.argumentNames.isEmpty())
        values.insert(command.argumentNames.first(), QVariant::fromValue<quint64>(value));
    return 3;
}
