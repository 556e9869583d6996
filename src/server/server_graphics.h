#pragma once
// The plot data channel: clients that show plots of project variables ask
// for them (packet 300, a string list of variable names), receive each
// variable's stored history and then every new sample at the moment it is
// stored.
//
// Packets (TQProtocol::PlotPacket; platform binary stream, little-endian):
//   GraphicRequest (300) client to server: string list, the names to plot
//   GraphicPoints (301) server to client: string name, int32 n, n points of
//       uint64 time in ms since the epoch (UTC) and float64 value; a history
//       packet holds at most 1024 points, a live packet exactly one
//   GraphicDone (302) server to client: string name, its history is complete
//
// A request replaces the watched names and sends the complete history of
// each named variable in order, GraphicDone after each (alone for a
// variable without points). The history packets are queued forced, the live samples
// unforced, so a graphics session holds its live samples back until its
// first history was queued (ServerClient::queueSend): live samples only ever
// follow the history.
//
// Threads: requests are served on the main thread (the main server's
// upkeep), under the core lock; samples are produced on the thread that
// stores a value and go out under the core lock. The watched names live in
// the session, guarded by its queue lock.

#include <neb/nbbytearray.h>
#include <neb/nbcontainers.h>

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class ServerClient;
class TQLVariablesDatabase;

class ServerGraphics
{
public:
    static constexpr int MaxPointsPerPacket = 1024;

    using Points = NBVector<NBPair<quint64, double>>;

    // The names of a request's body; a malformed body gives an empty list.
    static QStringList readRequest(const QByteArray &body);
    // The history of one variable: packets 301 of at most 1024 points, in
    // order, then 302.
    static QList<NBByteArray> historyPackets(const QString &name, const Points &points);
    static NBByteArray samplesPacket(const QString &name, const Points &points, int from, int count);
    static NBByteArray endPacket(const QString &name);
    // The live packet of one stored sample.
    static NBByteArray samplePacket(const QString &name, const QPair<QDateTime, double> &sample);

    // Serves a request of a session: watches the names from now on and
    // queues each one's history from the database. Stops after the current
    // packet when the session is stopping (the variable being sent gets no
    // 302 then); false in that case.
    static bool serve(ServerClient &session, const QStringList &names, const TQLVariablesDatabase &database);
    // Whether a stored sample of that variable goes to the session: a ready
    // graphics session that watches exactly that name.
    static bool wantsSample(const ServerClient &session, const QString &name);
    // Queues a sample packet to every session that wants it; the caller
    // holds the core lock.
    template <class Sessions>
    static void sendSample(const Sessions &sessions, const QString &name,
                           const QPair<QDateTime, double> &sample)
    {
        NBByteArray packet;
        for (ServerClient *session : sessions) {
            if (!wantsSample(*session, name))
                continue;
            if (packet.isEmpty())
                packet = samplePacket(name, sample);
            queue(*session, packet);
        }
    }

private:
    static void queue(ServerClient &session, const NBByteArray &packet);
};
