/*
 * Gives blocks and pins on a USB bus their default properties, decides which blocks a bus
 * connects, and warns about wrong links. isConnected() and checkBus() share the helpers that read
 * the host and gateway properties, so both judge a link alike. Nothing is stored between calls:
 * each result is worked out from the properties as they stand.
 */
#include "usbplugin.h"

#include <kel/blockitem.h>
#include <kel/keltypes.h>
#include <shared/tqlflags.h>

namespace {

bool isHost(const BlockItem *block)
{
    return block->propertyValueByName(QStringLiteral("USB Host")).toBool();
}

bool isGateway(const BlockItem *block)
{
    // A block without "__flags__" reads as 0 and so is no gateway.
    return block->propertyValueByName(QStringLiteral("__flags__")).toInt() & TQL::Gateway;
}

// The selected value of a pin's "USB Version", a higher one newer; a value
// stored as something else is read as an enumeration of the three names.
int versionOf(const BlockItemPin *pin)
{
    const QVariant v = pin->propertyValueByName(QStringLiteral("USB Version"));
    if (v.userType() == qMetaTypeId<KEL::Enum>())
        return v.value<KEL::Enum>().selectedValue();
    // A stored text is tried as a name first. A stored 2 becomes the text "2", which is none of
    // the names, and is then selected as a value.
    KEL::Enum e({QStringLiteral("USB 1.1"), QStringLiteral("USB 2.0"), QStringLiteral("USB 3.0")});
    if (!e.selectName(v.toString()))
        e.selectValue(v.toInt());
    // A pin without the property gives -1, below any real version.
    return v.isValid() ? e.selectedValue() : -1;
}

}  // namespace

QList<PropertyStorage::Property> USBPlugin::addProperties(const BlockBusItem *, PropertyStorage)
{
    return {};
}

QList<PropertyStorage::Property> USBPlugin::addPropertiesToBlock(const BlockItem *, PropertyStorage)
{
    return {{QStringLiteral("USB Host"), false, QStringLiteral("USB Host"), 3}};
}

QList<PropertyStorage::Property> USBPlugin::addPropertiesToPin(const BlockItemPin *, PropertyStorage)
{
    const KEL::Enum versions(
        {QStringLiteral("USB 1.1"), QStringLiteral("USB 2.0"), QStringLiteral("USB 3.0")}, 1);
    return {{QStringLiteral("USB Version"), QVariant::fromValue(versions), QStringLiteral("USB Version"), 1},
            {QStringLiteral("device"), QStringLiteral("ser://"), QString(), 0}};
}

bool USBPlugin::isConnected(BlockItemPin *a, BlockItemPin *b)
{
    const BlockItem *x = a ? a->block() : nullptr;
    const BlockItem *y = b ? b->block() : nullptr;
    if (!x || !y)
        return false;
    // A gateway links to either side, so this has to come before the host test.
    if (isGateway(x) || isGateway(y))
        return true;
    // Exactly one side must be the host: two hosts or two devices are not connected.
    return isHost(x) != isHost(y);
}

void USBPlugin::checkBus(BlockBusItem *bus)
{
    if (!bus)
        return;
    const QList<BlockItem *> blocks = bus->connectedBlocks();
    // Only a finished link of two blocks is judged; a bus still being drawn gives no warnings.
    if (blocks.size() != 2)
        return;
    const bool gateway = isGateway(blocks.at(0)) || isGateway(blocks.at(1));
    int hosts = 0;
    const BlockItem *host = nullptr;
    for (const BlockItem *block : blocks) {
        if (isHost(block)) {
            ++hosts;
            host = block;
        }
    }
    // A gateway lifts the one-host rule only; the version check below still runs.
    if (hosts != 1 && !gateway)
        emit __message(TQL::Warning,
                       QStringLiteral("USB connection is wrong, check for right connection host to device"));
    int hostVersion = -1;
    const QList<BlockItemPin *> pins = bus->connectedPins();
    for (const BlockItemPin *pin : pins)
        if (host && pin->block() == host)
            hostVersion = versionOf(pin);
    for (const BlockItemPin *pin : pins) {
        if (host && pin->block() == host)
            continue;
        // A "USB 3.0" device on a "USB 2.0" host is reported, while an older or equal device
        // passes.
        if (versionOf(pin) > hostVersion) {
            const QString name = pin->block()->propertyValueByName(QStringLiteral("name")).toString();
            emit __message(TQL::Warning, QStringLiteral("USB version of %1 mismatch with host")
                                             .arg(name + QLatin1Char('(') + pin->text() + QLatin1Char(')')));
        }
    }
}
