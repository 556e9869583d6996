#include "dalipluginpacket.h"

#include "daliconstants.h"
#include "dalirs485driver.h"

#include <cmath>

namespace {

using Driver = DALIRS485Driver;

bool isFloating(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::Double || type == QMetaType::Float;
}

}  // namespace

QString DALIPluginPacket::name() const
{
    return QLatin1String(Dali::PluginName);
}

QString DALIPluginPacket::description() const
{
    return QStringLiteral("Read DALI Designer save file and create list with acceptable responses");
}

QString DALIPluginPacket::version() const
{
    return QStringLiteral("0.1");
}

int DALIPluginPacket::receiveSize()
{
    return Driver::FrameSize;
}

quint8 DALIPluginPacket::byteOf(const QVariant &value)
{
    bool ok = false;
    if (!isFloating(value)) {
        const qlonglong n = value.toLongLong(&ok);
        if (ok)
            return quint8(quint64(n) & 0xFF);
    }
    // Reals (and texts of reals) round as Qt rounds a real to an integer;
    // what has no integer value counts as 0.
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) >= 9.0e18)
        return 0;
    return quint8(quint64(std::llround(d)) & 0xFF);
}

quint8 DALIPluginPacket::levelByte(const QVariant &percent)
{
    bool ok = false;
    const double x = percent.toDouble(&ok);
    if (!ok || std::isnan(x))
        return 0;
    if (x > 100)
        return 254;
    if (x < 0)
        return 0;
    return quint8(std::floor(x / 100.0 * 254.0 + 0.5));
}

QByteArray DALIPluginPacket::sendPacket(TQL::Object &block, TQL::Object &, TQL::Command &command)
{
    Driver::DALI485Struct frame;
    frame.type = Driver::SendFrame;  // the server never waits for an answer
    frame.gateway = byteOf(block.property(QLatin1String(Dali::GatewayProperty)));
    const QMap<QString, QVariant> &values = command.argumentValues;
    frame.address = byteOf(values.value(QLatin1String(Dali::AddressKey)));
    switch (values.value(QLatin1String(Dali::CommandTypeKey)).toInt()) {
    case Dali::LevelCommand:
        frame.data = levelByte(values.value(QLatin1String(Dali::LevelKey)));
        break;
    case Dali::DaliCommand:
        frame.data = byteOf(values.value(QLatin1String(Dali::CommandKey)));
        break;
    default:
        frame.data = 0;
        break;
    }
    return frame.toByteArray();
}

int DALIPluginPacket::receivePacket(TQL::Object &block, TQL::Object &, TQL::Command &, QByteArray data,
                                    QMap<QString, QVariant> &)
{
    if (!data.startsWith("\xDA\x71") || !data.endsWith('\xEF'))
        return 0;
    // Frames of another gateway on the same line are taken off the line
    // without an event. The block's address is compared as it was sent:
    // modulo 256.
    const quint8 gateway = quint8(data.at(2));
    return gateway == byteOf(block.property(QLatin1String(Dali::GatewayProperty))) ? 3 : 1;
}
