#pragma once
// The operator panel's connection to one automation server.
//
// Over its data channel it identifies itself as a panel, presents the
// server's access key, obtains the resource package and the form (or is told
// to take them from its encrypted cache), mirrors widget state both ways
// through the form mirror and acknowledges that it is ready. A second
// channel carries the plot data of the form's plots, and the data channel
// also carries client packages the server offers.
//
// Packets (TQProtocol; docs/protocol.md has their bodies):
//   data channel, sent:     Identification (panel), IdentityRequest,
//                           ServerInfoRequest, AccessKey, Ready, WidgetEvent,
//                           RemotePanorPackageNameRequest (once a run per
//                           server, when first ready), RemotePanorPackageRequest
//   data channel, received: ServerInfo, KeyVerdict, UseCachedResources,
//                           UseCachedForm, Resources, Form (qCompress),
//                           StateDiff, ReadyRequest, SyncVersionMismatch,
//                           NetworkVersionMismatch,
//                           ServerFull, RemotePanorPackageName,
//                           RemotePanorPackage
//   plot channel, sent:     Identification (graphics), IdentityRequest,
//                           ServerInfoRequest, AccessKey, Ready,
//                           GraphicRequest
//   plot channel, received: GraphicPoints, GraphicDone
// Other ids are ignored. Bodies too short for what they announce, and a
// form that claims to unpack to more than MaxFormSize, are dropped with a
// log line before anything is allocated for them.
//
// A connection that breaks (a frame from the server that does not decrypt,
// a server with another stream pass phrase, a server fallen silent) is
// dropped: the window shows why, and the
// client connects again after its back-off, one second first and twice as
// long each time up to ten, until the server has it ready again. A server
// that is full may close a connection whose key it has not accepted yet
// to make room for a newcomer, and says so first (ServerFull): the client
// connects again a second later (the server has just shown that it takes
// newcomers), the window stays at its key form, and a key the operator
// typed that no verdict answered goes on the next connection to the same
// server.
//
// Server identity: each connection asks the server to prove its identity
// (TQIdentity; the channel then runs on keys only the two ends know). The
// stored key goes only to a server that proved one; a server whose
// identity differs from the one the panel was admitted with before
// (TQKnownServers), or that proves none where one is known, is refused with
// a message naming it, and nothing is sent to it. A server that proves none
// and is known by none (an older server) is asked for no stored key: the
// operator types it. The plot connection gives the key only to a server of
// the data connection's identity.
//
// The channels raise their events on their own threads; they only enter
// this object's queue, which a 50 ms timer runs on the GUI thread. Window
// calls and sends happen on the GUI thread only.

#include "keystore.h"
#include <shared/tqclientchannel.h>
#include <shared/tqpackages.h>
#include <shared/tqpackets.h>
#include <ui_tools/tquisync.h>

#include <neb/nbobject.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>

class PanorWindowBase;
class TQLUiLoader;

class RemoteClient : public QObject, public NBObject
{
    Q_OBJECT

public:
    static constexpr int DrainIntervalMs = 50;
    // A first connection attempt that found nobody is repeated after a
    // second, then after twice as long each time, up to 10 s.
    static constexpr int RetryIntervalMs = 1000;
    static constexpr int MaxRetryIntervalMs = 10000;
    // Largest form text accepted from packet 9, unpacked.
    static constexpr int MaxFormSize = 64 * 1024 * 1024;

    explicit RemoteClient(PanorWindowBase *window);
    ~RemoteClient() override;

    // Connects the data channel to the address text (a TCP host with an
    // optional port or a cloud relay form); an empty text does nothing.
    void connect(const QString &address);
    // Stops both channels without a "disconnected" report.
    void stop();

    TQClientChannel &dataChannel() { return m_data; }
    TQClientChannel &plotChannel() { return m_plot; }
    TQUISync &mirror() { return m_sync; }
    const PacketServerInfo &server() const { return m_server; }
    QString serverName() const { return m_serverName; }
    QString lastAddress() const { return m_lastAddress; }
    QByteArray formText() const { return m_formText; }
    QByteArray resources() const { return m_resources; }
    const KeyStore &keyStore() const { return m_keys; }
    // Where offered client packages are saved; ends with a slash.
    QString downloadFolder() const { return m_downloadFolder; }
    // The identification packet 1 carries now (hashes of what is cached).
    PacketIdentification identification() const;

    // Version texts compared by their first two numeric parts: <0, 0, >0.
    static int versionCompare(const QString &a, const QString &b);
    // A plain file name: not empty, no NUL, no path separator, not "." or "..".
    static bool isPlainFileName(const QString &name);

signals:
    void serverConnected(PacketServerInfo server);
    void statusChanged(QString text);
    void packageReady(QString path, bool forced);

public slots:
    void reconnect();
    void setForm(QObject *f, TQLUiLoader *loader);
    void keyProbe(QString key);
    void connectRequest(QString addr);
    void disconnectRequest();
    void exited();

private slots:
    void objectEvent(QByteArray data);

protected:
    void timerEvent(QTimerEvent *e) override;

private:
    // Tests and fuzz harnesses hand a client the address it "reached" and
    // then feed it packets without a network.
    friend class RemoteClientTestAccess;

    void bindChannels();
    void retryConnect();
    void connectedP(int channel);
    void disconnectedP(int channel);
    void connectionFailedP(const NBString &reason);
    // Ends a connection that cannot go on: tells the window why and
    // connects again after the back-off.
    void connectionBroken(const QString &why);
    // The back-off: the next attempt after m_retryDelay, which doubles.
    void retryLater();
    // An attempt that found no server: the window says why, and when the
    // next one goes.
    void reportAttemptFailed();
    // The server ended the connection: the window, back at the server
    // selection, says so, and the list no longer shows it as answering.
    void reportServerEnded(const PacketServerInfo &server);
    void receiveEvent(const NBByteArray &data);
    void identityP(const NBByteArray &key, const NBString &problem);
    // Ends the connection to a server that gets nothing, and says why.
    void refuseServer(const QString &why);
    void grConnectedP(int channel);
    void grIdentityP(const NBByteArray &key, const NBString &problem);
    void grDisconnectedP(int channel);
    void grReceiveEvent(const NBByteArray &data);

    // The server closes this connection to make room for a newcomer.
    void serverFull();
    // Sends m_key as packet 2; typed: the operator's.
    void sendKey(bool typed);
    // Shows the key form for the server.
    void askForKey();
    void serverRecordReceived(const QByteArray &body);
    void keyVerdictReceived(const QByteArray &body);
    void formReceived(const QByteArray &body);
    void probeStoredKey();
    void sendGraphicsRequest();
    void askForPackage();
    void packageNameReceived(const NBString &name);
    void packageReceived(const TQPackages::Package &package);
    void setStatus(const QString &text);
    // Id is a packet group of the catalogue (TQProtocol).
    template <class Id>
    void send(TQClientChannel &channel, Id id, const QByteArray &body = QByteArray());

    PanorWindowBase *m_window;
    QObject *m_form = nullptr;
    TQLUiLoader *m_loader = nullptr;
    QString m_key;
    // The operator typed m_key for the server of that name and no verdict
    // answered it yet: it goes again when the panel is back there.
    bool m_keyTyped = false;
    QString m_keyTypedFor;
    // The stored key was refused by the server of that name in this run:
    // on the next connection to it the operator is asked at once.
    bool m_storedKeyRefused = false;
    QString m_storedKeyRefusedFor;
    // Each key sent on this connection whose verdict is still to come, in
    // order, and whether the operator typed it (else it was the stored one).
    QList<QPair<bool, QString>> m_keyProbes;
    QString m_lastAddress;
    // The address the operator chose, as parsed when connecting; the key
    // store ties keys to it.
    ServerAddress m_address;
    QString m_serverName;
    // What the server of this connection proved (empty: nothing) and why not.
    QByteArray m_identity;
    QString m_identityProblem;
    // The plot connection has sent its key.
    bool m_plotAdmitted = false;
    TQUISync m_sync;
    TQClientChannel m_data;
    TQClientChannel m_plot;
    QString m_downloadFolder;
    PacketServerInfo m_server;
    KeyStore m_keys;
    QByteArray m_resources;
    QByteArray m_formText;
    QTimer m_retry;
    int m_retryDelay = RetryIntervalMs;
    int m_drainTimer = 0;
    bool m_draining = false;
    quint8 m_verdict = 0;
    // Why the channel ended the connection (until its "disconnected").
    QString m_failure;
    // The server refused this connection's versions (it then closes it).
    bool m_versionRefused = false;
    // This connection's key was accepted / the operator asked for a package.
    bool m_keyAccepted = false;
    bool m_packageRequested = false;
    // Servers (by name) asked for a package in this run.
    QSet<QString> m_packageAsked;
};
