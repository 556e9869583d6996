#pragma once
// The packet plug-in of dry-contact modules. A command template of the
// block's tree ("type" the request code, "id" the group) and the block's
// module address ("id" of the block object) become one request frame;
// module frames of the block's module raise the entry whose code (and, for
// group events, event code and group) they carry, with "id" the group and
// "value" the 16-bit value.

#include <shared/tqpluginbase.h>

class TavikPluginPacket : public TQPluginBasePacket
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
