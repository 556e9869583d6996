#pragma once
// The packet plug-in of DALI blocks: a command template of the block plug-in
// ("cmd_type", "address", "cmd", "level") and the block's gateway address
// ("id") become one gateway frame of type 0x12; received gateway frames are
// recognised, and those of the block's gateway raise the command's event.

#include <shared/tqpluginbase.h>

class DALIPluginPacket : public TQPluginBasePacket
{
public:
    QString name() const override;
    QString description() const override;
    QString version() const override;
    int receiveSize() override;
    int receivePacket(TQL::Object &block, TQL::Object &object, TQL::Command &command, QByteArray data,
                      QMap<QString, QVariant> &values) override;
    QByteArray sendPacket(TQL::Object &block, TQL::Object &object, TQL::Command &command) override;

    // The data byte of a level in percent: 0 to 100 onto 0 to 254, rounded
    // half up; above 100 is 254, below 0 (and no number) is 0.
    static quint8 levelByte(const QVariant &percent);
    // A value as an integer modulo 256; 0 when it is no number.
    static quint8 byteOf(const QVariant &value);
};
