/*
 * Turns stored points of variables into packets and queues them to plot sessions. samplesPacket()
 * writes both history and live points, so a client reads one layout for the two. serve() replaces
 * the watched names first, then queues the histories and at last marks them as sent; live samples
 * pass wantsSample() and go out through queue().
 */
#include "server_graphics.h"

#include "server_client.h"
#include "server_helpers.h"
#include <neb/nbbinarystream.h>
#include <script_engine/tqlvariablesdatabase.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqserver.h>
#include <shared/tqtaskmark.h>

#include <QDebug>

QStringList ServerGraphics::readRequest(const QByteArray &body)
{
    NBBinaryStream<> in(body);
    QStringList names;
    in >> names;
    // Names read before an error are dropped too, so a damaged request is never served in part.
    return in.hasError() ? QStringList() : names;
}

// The range is not checked here: from + count must not exceed points.size().
NBByteArray ServerGraphics::samplesPacket(const QString &name, const Points &points, int from, int count)
{
    NBBinaryStream<> s;
    s << NBString(name) << qint32(count);
    for (int i = from; i < from + count; ++i)
        s << points.at(i).first << points.at(i).second;
    return TQNetworkTypes::makeHeader(TQProtocol::PlotPacket::GraphicPoints) + s.data();
}

NBByteArray ServerGraphics::endPacket(const QString &name)
{
    NBBinaryStream<> s;
    s << NBString(name);
    return TQNetworkTypes::makeHeader(TQProtocol::PlotPacket::GraphicDone) + s.data();
}

QList<NBByteArray> ServerGraphics::historyPackets(const QString &name, const Points &points)
{
    QList<NBByteArray> packets;
    // 2500 points give packets starting at 0, 1024 and 2048 with 1024, 1024 and 452 points.
    // Without points the loop does not run and only the end packet remains.
    for (int from = 0; from < points.size(); from += MaxPointsPerPacket)
        packets.append(samplesPacket(name, points, from, qMin(MaxPointsPerPacket, points.size() - from)));
    packets.append(endPacket(name));
    return packets;
}

NBByteArray ServerGraphics::samplePacket(const QString &name, const QPair<QDateTime, double> &sample)
{
    const Points point{{quint64(sample.first.toMSecsSinceEpoch()), sample.second}};
    return samplesPacket(name, point, 0, 1);
}

bool ServerGraphics::serve(ServerClient &session, const QStringList &names,
                           const TQLVariablesDatabase &database)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(QLatin1Char('"') + ServerHelpers::printable(name) + QLatin1Char('"'));
    qDebug().noquote() << "[ServerGraphics::serve] GraphicRequest"
                       << "{" + quoted.join(QStringLiteral(", ")) + "}";

    const TQTaskMark mark("sending a plot its history");
    // From now on only these names get live samples.
    session.setGraphicsVariables(names);
    // Packets are built and queued one at a time instead of through historyPackets(), so the
    // session's state is tested after each one and a long history stops early.
    for (const QString &name : names) {
        const Points points = database.getVariableHistory(name);
        for (int from = 0; from < points.size(); from += MaxPointsPerPacket) {
            session.queueSend(
                samplesPacket(name, points, from, qMin(MaxPointsPerPacket, points.size() - from)), true);
            if (session.isStopping() || session.closed.load())
                return false;
        }
        session.queueSend(endPacket(name), true);
        // A session closed for a full queue takes nothing more: the rest of
        // a long request is not worth building.
        if (session.isStopping() || session.closed.load())
            return false;
    }
    // Reached only when every name's history and end packet were queued, also at once for an empty
    // list. The early returns above leave the mark unset.
    session.setHistorySent();
    return true;
}

bool ServerGraphics::wantsSample(const ServerClient &session, const QString &name)
{
    // The name is looked up last, so only ready graphics sessions with a stream pay for it.
    return session.stream && session.ready.load() && session.role() == TQServer::RoleGraphics
           && session.watchesVariable(name);
}

// The header only declares ServerClient, so the sendSample() template reaches queueSend() through
// this function.
void ServerGraphics::queue(ServerClient &session, const NBByteArray &packet)
{
    session.queueSend(packet, false);
}
