// Plug-ins whose property hooks the device database merges into scheme
// items: a block plug-in and two bus plug-ins that offer a block property
// of the same name with values of different types.
#include <kel/blockitem.h>
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

namespace {

using Property = PropertyStorage::Property;

class ProbeBlock : public TQPluginBaseBlock
{
public:
    QString name() const override { return QStringLiteral("Probe"); }
    QList<Property> projectProperties() const override
    {
        // One value is a string and the other an integer, so a merge that turned everything into
        // text would show.
        return {Property(QStringLiteral("server"), QStringLiteral("localhost")),
                Property(QStringLiteral("port"), 13361)};
    }
    // "echo": how many properties the list it was given had.
    QList<Property> addProperties(const BlockItem *, PropertyStorage current) override
    {
        // The count is taken from the list as passed in, before these two are added: a list of
        // three gives an echo of 3.
        return {Property(QStringLiteral("address"), 1, QStringLiteral("bus address")),
                Property(QStringLiteral("echo"), current.count())};
    }
};

// Each hook returns a fixed list and ignores the properties passed to it, so what a test finds on
// an item depends only on which plug-ins were asked.
class LineA : public TQPluginBaseBus
{
public:
    QString name() const override { return QStringLiteral("LineA"); }
    QList<Property> addProperties(const BlockBusItem *, PropertyStorage) override
    {
        return {Property(QStringLiteral("baud"), 9600)};
    }
    QList<Property> addPropertiesToPin(const BlockItemPin *pin, PropertyStorage) override
    {
        // A null pin is accepted and gives an empty pin_a; otherwise pin_a carries the pin's text,
        // which shows which pin the hook was called for.
        return {Property(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS0:9600")),
                Property(QStringLiteral("pin_a"), pin ? pin->text() : QString())};
    }
    QList<Property> addPropertiesToBlock(const BlockItem *, PropertyStorage) override
    {
        // "speed" is the integer 9600 here and the string "fast" in LineB. The line_a flag has a
        // name of its own, so it shows that this plug-in contributed whichever speed is kept.
        return {Property(QStringLiteral("speed"), 9600), Property(QStringLiteral("line_a"), true)};
    }
};

class LineB : public TQPluginBaseBus
{
public:
    QString name() const override { return QStringLiteral("LineB"); }
    QList<Property> addProperties(const BlockBusItem *, PropertyStorage) override
    {
        return {Property(QStringLiteral("mtu"), 1500)};
    }
    QList<Property> addPropertiesToPin(const BlockItemPin *, PropertyStorage) override
    {
        // The same name as LineA's pin property, but with an eth path instead of a serial one and
        // no second property beside it.
        return {Property(QStringLiteral("device"), QStringLiteral("eth://10.0.0.1:502"))};
    }
    QList<Property> addPropertiesToBlock(const BlockItem *, PropertyStorage) override
    {
        return {Property(QStringLiteral("speed"), QStringLiteral("fast")),
                Property(QStringLiteral("line_b"), true)};
    }
};

}  // namespace

TQL_PLUGIN(ProbeBlock, LineA, LineB)
