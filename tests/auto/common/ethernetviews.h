#pragma once
// Socket views of Ethernet buses built in code, for the plug-in's tests,
// the fuzz seeds and the generation benchmark (header only: users link
// tql_ethernet_core): blocks from descriptions, joined by the view's own
// automatic connections.

#include <Ethernet/ethernetview.h>

namespace EthernetViews {

inline EthernetView::EthernetPin socket(int type, int port)
{
    EthernetView::EthernetPin p;
    p.type = type;
    p.port = port;
    return p;
}

inline EthernetView::EthernetBlock block(const QString &name, const QString &ip,
                                         const QList<EthernetView::EthernetPin> &pins, bool variable = false,
                                         const QPointF &pos = QPointF())
{
    EthernetView::EthernetBlock d;
    d.name = name;
    d.ip = ip;
    d.pins = pins;
    d.variable = variable;
    d.pos = pos;
    return d;
}

// The server at 10.0.0.2 and a device at 10.0.0.5, sockets of the given
// kinds on port, joined.
inline void pair(EthernetView &view, int serverType, int deviceType, int port)
{
    view.addNewBlock(
        block(QStringLiteral("srv (Eth)"), QStringLiteral("10.0.0.2"), {socket(serverType, port)}));
    view.addNewBlock(block(QStringLiteral("dev (Eth)"), QStringLiteral("10.0.0.5"),
                           {socket(deviceType, port)}, false, QPointF(300, 0)));
    view.connectBlocks();
}

// A server, two fixed devices (TCP and UDP) and a variable device that
// mirrors them.
inline void network(EthernetView &view)
{
    view.addNewBlock(
        block(QStringLiteral("srv (Eth)"), QStringLiteral("10.0.0.2"),
              {socket(EthernetView::TCP_Client, 502), socket(EthernetView::UDP_Receiver, 5000)}));
    view.addNewBlock(block(QStringLiteral("plc (Eth)"), QStringLiteral("10.0.0.5"),
                           {socket(EthernetView::TCP_Server, 502)}, false, QPointF(300, 0)));
    view.addNewBlock(block(QStringLiteral("meter (Eth)"), QStringLiteral("10.0.0.6"),
                           {socket(EthernetView::UDP_Sender, 5000)}, false, QPointF(300, 200)));
    view.addNewBlock(
        block(QStringLiteral("panel (Eth)"), QStringLiteral("10.0.0.7"), {}, true, QPointF(0, 300)));
    view.addPinsToVariableBlocks();
    view.connectBlocks();
}

}  // namespace EthernetViews
