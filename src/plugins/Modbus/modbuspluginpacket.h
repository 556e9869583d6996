#pragma once
// The Modbus RTU packet plug-in. A command's Modbus settings ("function",
// "address", "count", "value", "mul", "add", written by the command editor)
// and the block's slave address ("id" of the block object) become one
// request; a reply raises the event that shares the slave, the function,
// the start address and the first device path of a read still pending,
// with the raw value under the event's first argument name.
//
// Pending reads are kept by a key of the slave address and the hash of the
// first device path: one entry per slave and line, the last read's start
// address, so the map is no larger than the project's devices.

#include <shared/tqpluginbase.h>

#include <QMap>

class ModbusPluginPacket : public TQPluginBasePacket
{
    Q_OBJECT

public:
    QString name() const override;
    QString description() const override;
    QString version() const override;
    int receiveSize() override;
    int receivePacket(TQL::Object &block, TQL::Object &object, TQL::Command &command, QByteArray data,
                      QMap<QString, QVariant> &values) override;
    QByteArray sendPacket(TQL::Object &block, TQL::Object &object, TQL::Command &command) override;
    TQPacketWidgetBase *createEditor() override;

    // One complete reply with a correct CRC.
    static bool checkPacket(const QByteArray &bytes);
    // Appends the CRC, low byte first.
    static void preparePacket(QByteArray &bytes);

    // The key of pending reads for a slave and a command's first device
    // path (none: the slave alone).
    static qint32 pendingKey(int slave, const TQL::Command &command);
    // The start address pending under a key; false when none is.
    bool pendingRead(qint32 key, quint16 *address = nullptr) const;
    int pendingReads() const { return int(m_pending.size()); }

    // A real rounded half away from zero and limited to 0..max; what is no
    // number gives 0.
    static quint16 limited(double value, quint16 max);

private:
    QMap<qint32, quint16> m_pending;
};
