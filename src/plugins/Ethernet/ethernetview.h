#pragma once
// The socket view of an Ethernet bus: a small block scheme with one block
// per device pin on the bus, one pin per socket the device uses and buses
// between sockets that talk to each other. From it come the "eth://" device
// paths the server data generator writes for the devices on the bus. The
// whole view is stored in the bus property "_ethernet_view_" (save/load).
//
// Sockets are kept in ordered lists, never in hash order: generated files
// and socket numbers must come out the same in every run.
//
// Stored form: a version-2 ChunkStream whose values are data-stream values
// of version 12; chunk 1 (once, first) the buses as a 32-bit count and that
// many byte arrays (BlockBusItem::save), then one chunk 3 per block, a byte
// array holding a nested version-2 ChunkStream with chunk 1 the block's
// model bytes and chunk 2 its state bytes. load takes the bytes as outside
// input: damaged parts are skipped with a log line, the rest is kept.
//
// GUI thread only.

#include <kel/blockview.h>
#include <kel/keltypes.h>

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

class EthernetView : public BlockView
{
    Q_OBJECT

public:
    enum PortType { TCP_Server = 0, TCP_Client = 1, UDP_Sender = 2, UDP_Receiver = 3 };
    Q_ENUM(PortType)

    // One socket. Equality looks at kind and port only.
    struct EthernetPin
    {
        int type = 0;
        int port = 0;
        bool editable = true;   // false for mirror sockets
        bool variable = false;  // a mirror socket on a variable block
        bool operator==(const EthernetPin &o) const { return type == o.type && port == o.port; }
        bool operator!=(const EthernetPin &o) const { return !(*this == o); }
        // "UDP_Sender:5000"; a kind that is no PortType gives ":5000".
        QString name() const;
        // The four kind names with this socket's kind selected.
        KEL::Enum typeEnum() const;
        // Pins join only pins of the same bus type: TCP kinds port + 4096,
        // UDP kinds the port.
        int busType() const;
    };
    // Sockets in the order they were added, each once.
    using PinSet = QList<EthernetPin>;
    static void addToSet(PinSet &set, const EthernetPin &pin);

    struct EthernetBlock
    {
        QString name;
        QString ip = QStringLiteral("0.0.0.0");
        bool editable = true;
        PinSet pins;
        bool variable = false;
        QPointF pos;
    };

    static constexpr int blockWidth = 140;

    explicit EthernetView(QWidget *parent = nullptr);

    // The key names of PortType in value order.
    static QStringList portTypeNames();

    // Device paths between the two named blocks; write selects the
    // direction of UDP pairs.
    QStringList getPathes(const QString &from, const QString &to, bool write) const;
    // The last block whose "name" is exactly this, or null.
    BlockItem *findBlock(const QString &name) const;

    EthernetPin ethPinProperties(const BlockItemPin *pin) const;
    EthernetBlock ethBlockProperties(const BlockItem *block) const;
    EthernetBlock ethBlockProperties(const QString &name) const;

    BlockItem *addNewBlock(const EthernetBlock &d);
    void updateEthBlock(BlockItem *block, const EthernetBlock &d);
    // Refreshes the block from its own properties (after the user edited
    // them).
    void updateEthBlock(BlockItem *block);

    void addBlockPins(BlockItem *block, const PinSet &pins);
    void removeEthRedundantPins(BlockItem *block, const QList<BlockItemPin *> &keep);
    void removeEthVariablePins(BlockItem *block, const PinSet &keep);
    void removeRedundantBlocks(const QStringList &names);

    void addPinsToVariableBlocks();
    void connectBlocks();
    void removeRedundantBuses();

    QByteArray save();
    void load(const QByteArray &bytes);

    void fitView();

private:
    void setBlockProperties(BlockItem *block, const EthernetBlock &d);
    void placeCaption(BlockItem *block);
};
