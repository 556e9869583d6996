#pragma once
// The bus plug-in of Ethernet buses in the system designer: every bus
// keeps its socket view (ethernetview.h) in "_ethernet_view_", every device
// pin on the bus its IP address and sockets (fixed sockets with kind and
// port, or variable ones written as "kind:port" texts). "Edit" shows the
// view, "Build view" makes it afresh; the generator asks for the "eth://"
// paths between two pins.
//
// Every program loads every plug-in, the server too: the editor window is
// made on first use, never at load. GUI thread only.

#include "ethernetview.h"

#include <shared/tqpluginbase.h>

#include <QPointer>
#include <QStringList>

#include <memory>

class EthernetEditor;

class EthernetPlugin : public TQPluginBaseBus
{
    Q_OBJECT

public:
    EthernetPlugin();
    ~EthernetPlugin() override;

    QString name() const override { return QStringLiteral("Ethernet bus plugin"); }
    QString description() const override
    {
        return QStringLiteral("Plugin for complex Ethernet TCP/IP UDP and more...");
    }
    QString version() const override { return QStringLiteral("alpha"); }

    QList<PropertyStorage::Property> addProperties(const BlockBusItem *bus, PropertyStorage current) override;
    QList<PropertyStorage::Property> addPropertiesToPin(const BlockItemPin *pin,
                                                        PropertyStorage current) override;
    QList<PluginAction> addActions(const BlockBusItem *bus) override;
    bool checkAction(const BlockBusItem *bus, const PluginAction &action) override;
    void runAction(BlockBusItem *bus, const PluginAction &action) override;
    void checkBus(BlockBusItem *bus) override;
    QList<QPair<QString, QString>> readPathes(BlockItemPin *pin, BlockItemPin *other) override;
    QList<QPair<QString, QString>> writePathes(BlockItemPin *pin, BlockItemPin *other) override;

    // "<block name> (<pin text>)", the pin's block in the socket view.
    static QString createEthBlockName(const BlockItemPin *pin);
    void updateBus(BlockBusItem *bus);
    void buildEthView(BlockBusItem *bus);
    void applyPinsProperties(BlockBusItem *bus);

    // The editor window, made on the first call.
    EthernetEditor *editor();
    // Whether the editor window has been made.
    bool hasEditor() const { return !m_editor.isNull(); }

    // More sockets than this on one pin are damage (a stored count).
    static constexpr int MaxSockets = 1024;

private:
    // Reads the device pin's sockets; false when its kind is neither
    // fixed nor variable.
    bool readPin(const BlockItemPin *pin, EthernetView::EthernetBlock &d) const;
    QList<QPair<QString, QString>> pathes(BlockItemPin *pin, BlockItemPin *other, bool write) const;
    void storeView(BlockBusItem *bus);
    EthernetView *view();

    QPointer<EthernetEditor> m_editor;
    // The last stored view paths were computed from: generation asks for
    // every pin pair of a bus, and each would load the same bytes again.
    mutable QByteArray m_pathBytes;
    mutable std::unique_ptr<EthernetView> m_pathView;
    QStringList m_socketKinds;
    QStringList m_portKinds;
};
