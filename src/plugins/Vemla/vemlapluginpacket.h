#pragma once
// The packet plug-in of room-sensor modules. A command template ("type"
// the request code, "value" the set temperature, "visible" the display)
// and the block's module address ("id" of the block object) become one
// 9-byte request; a 13-byte answer of the block's module whose code is the
// entry's "type" raises the entry with the decoded values.

#include <shared/tqpluginbase.h>

#include <QTime>

class VemlaPluginPacket : public TQPluginBasePacket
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

    // A temperature in degrees as the module takes it: x 10 in single
    // precision, rounded half away from zero, low 16 bits. What is no
    // finite number, or too large for any temperature, gives 0.
    static quint16 tenths(const QVariant &degrees);
    // The request of the time of day (milliseconds since midnight, 0 for
    // an invalid time) to the module at address.
    static QByteArray timeRequest(quint8 address, const QTime &time);
};
