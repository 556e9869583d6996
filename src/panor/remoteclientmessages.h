#pragma once
// A light second connection of the panel in the role "messages": it
// receives the text messages a server fans out (packet 13) and hands each to
// the notification dispatcher. It keeps its own server (setting
// "messages.last_server", the record of the last server it reached),
// reconnects every 10 s while down, and reports its state by status().
//
// Sent: 1 identification (role 2), the identity request, then 2 the access
// key stored for that server, which the server requires before it sends
// messages; the key goes only to a server that proves the identity known
// for it (or any identity while none is known yet, as the data connection
// does), never to one that proves none. Received: 13 one message record;
// other ids are ignored.
//
// The desktop program does not create it; a start-up that wants server
// messages as popups makes one per process. GUI thread only: the channel's
// events are queued to this object and run by its 50 ms timer.

#include <shared/tqclientchannel.h>
#include <shared/tqpackets.h>

#include <neb/nbobject.h>

#include <QObject>
#include <QSettings>

class RemoteClientMessages : public QObject, public NBObject
{
    Q_OBJECT

public:
    static constexpr int DrainIntervalMs = 50;
    static constexpr int ReconnectIntervalMs = 10000;

    RemoteClientMessages();
    ~RemoteClientMessages() override;

    TQClientChannel &channel() { return m_channel; }
    const PacketServerInfo &server() const { return m_server; }
    void requestLang();

signals:
    void status(QString text);

public slots:
    void connectedToServer(PacketServerInfo si);
    // Tries the remembered server again in a second; an open connection
    // stays open.
    void disconnect();

private slots:
    void connect();

protected:
    void timerEvent(QTimerEvent *e) override;

private:
    void connectedP(int channel);
    void disconnectedP(int channel);
    void receiveEvent(const NBByteArray &data);
    void identityP(const NBByteArray &key, const NBString &problem);
    void addressesChangedEvent();

    TQClientChannel m_channel;
    PacketServerInfo m_server;
    QSettings m_settings;
    int m_drainTimer = 0;
    int m_reconnectTimer = 0;
};
