#pragma once
// Set-up shared by the panel program's harnesses (fuzz_panor_*): the
// panel's per-user files in the private folder, modal message boxes
// answered at once, and the input cut into the packets a channel would
// deliver. Silent channels and the event loop are fuzzcommon.h's
// (TQL_FUZZ_WIDGETS).
//
// Input: packets one after another (TqlFuzz::packets(): a channel payload
// each, int32 packet id and body). So the fuzzer drives whole sessions:
// identification, key verdict, form, diffs.
//
// Include after fuzzcommon.h (with TQL_FUZZ_WIDGETS).

#include "fuzzidentity.h"

#include <common/boxanswerer.h>
#include <common/scratchhome.h>
#include <panor/formcache.h>
#include <panor/remoteclient.h>
#include <shared/tqbase.h>
#include <shared/tqknownservers.h>
#include <shared/tqprotocol.h>

#include <neb/nbbroadcast.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

// The address a harness's client "reached": the client keeps it from
// connect(), which a harness never calls. A relay form on loopback port 1,
// where nothing listens: the plot channel then follows the (unconnected)
// data channel instead of dialling, and the one probe the server list
// makes of it is refused at once.
class RemoteClientTestAccess
{
public:
    static void setAddress(RemoteClient &client, const QString &text)
    {
        client.m_address = parseServerAddress(text);
    }
    // What a client holds of the cache when it starts: the program's client
    // reads the cached form and resources once, then keeps its own copies.
    static void reloadCache(RemoteClient &client)
    {
        client.m_formText = FormCache::restoreData(FormCache::sTypeUI);
        client.m_resources = FormCache::restoreData(FormCache::sTypeRCC);
    }
};

namespace TqlFuzz {

constexpr char ReachedAddress[] = "127.0.0.1:1@fuzz";

// The panel program's names, under which its per-user files (settings,
// data, cache, downloads) land in the scratch home of the run (made by
// prepareEnvironment()); datagrams stay in this process (see quiet()).
// Returns the home folder.
inline QString preparePanel()
{
    QCoreApplication::setApplicationName(QStringLiteral("TQL_Panor"));
    QCoreApplication::setOrganizationName(QStringLiteral("TQL"));
    // As the program: closing the last box does not end it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    NBBroadcast::setLoopbackOnlyDefault(true);
    return qEnvironmentVariable("HOME");
}

// Raises each packet as the channel's "dataReceived" event and lets the
// receiver's queue run it, as the program's channels deliver them. An
// identity proof is checked as the channel checks it (against the fixed
// exchange of fuzzidentity.h) and raised as its "serverIdentity" event.
// The identities a session's client remembers go with the session.
inline void deliver(TQClientChannel &channel, NBObject &receiver, const QList<QByteArray> &packets)
{
    TQKnownServers().forget(QLatin1String(ReachedAddress));
    for (const QByteArray &packet : packets) {
        QByteArray body = packet;
        if (TQNetworkTypes::takeHeader(body) == TQProtocol::packetId(TQProtocol::DataPacket::IdentityProof)) {
            QString problem;
            const QByteArray key = check(body, &problem);
            channel.raiseEvent(QStringLiteral("serverIdentity"), NBByteArray(key), NBString(problem));
        } else {
            channel.raiseEvent(QStringLiteral("dataReceived"), NBByteArray(packet));
        }
        receiver.callQueuedEvents();
    }
    TQKnownServers().forget(QLatin1String(ReachedAddress));
}

}  // namespace TqlFuzz
