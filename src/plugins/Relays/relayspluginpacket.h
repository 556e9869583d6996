#pragma once
// The packet plug-in of relay modules. A command template ("target",
// "type", "id", "value", "ms") and the block's module address ("id" of the
// block object) become one switch or state-read frame; a state answer of
// the block's module raises the entry it is offered with "id" the relay
// and "value" its state. Only events are offered received bytes, so the
// entry itself is not looked at.

#include <shared/tqpluginbase.h>

class RelaysPluginPacket : public TQPluginBasePacket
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
};
