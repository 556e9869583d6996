#pragma once
// The list through which a user picks an automation server: the servers
// that answer discovery and those added by address, remembered across runs
// (Qt settings "TQL"/"ServersTreeWidget", keys "servers" and
// "last_address"). Each listed server has a probe channel of its own that
// connects, asks for the server's description (packet 15) and shows by its
// icon whether the server answered (16): off, green (a project is loaded)
// or on (no project). The probe stops after the answer; "Update
// availability" probes every server again.
//
// Servers are keyed by the hash of their parsed address (ServerAddress::hash),
// so one address is listed once. A listed server's description follows the
// server: a discovery reply or a probe's answer that names another project
// (the server took a new package) replaces the one shown. Work on the list and the probe table happens
// on the GUI thread: probe events only post calls to it, discovery replies
// arrive through the platform event queue drained by a 10 ms timer, and a
// posted call for a probe that was removed meanwhile finds no probe and does
// nothing. servers() may be called from any thread.
//
// A server found by discovery is shown as answering only while it keeps
// answering discovery: silent for DiscoverySilenceMs while discovery runs,
// it is shown as not answering and probed again (a probe that finds it
// shows it again); a discovery reply from a server shown as not answering
// probes it again, at most once every DiscoverySilenceMs. Servers added by
// address, which discovery may never reach, keep what their probe found.
//
// Whether anyone answers: AnswerWaitMs after startBroadcast() or "Update
// availability" without an answering server, noServerAnswers() says so
// (and a log line); each server that answers its probe is told by
// serverAnswered() (and a log line naming it and its address), so the
// embedders' status can follow.

#include "tqclientchannel.h"
#include "tqpackets.h"
#include <shared/tql_shared_export.h>

#include <neb/nbmutex.h>
#include <neb/nbobject.h>

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <map>
#include <memory>

class QGesture;
class QMenu;
class QModelIndex;

namespace Ui {
class TQServersTreeWidget;
}

class TQL_SHARED_EXPORT TQServersTreeWidget : public QWidget, public NBObject
{
    Q_OBJECT

public:
    // How long discovery and the probes may stay silent before
    // noServerAnswers().
    static constexpr int AnswerWaitMs = 3000;
    // How long a server found by discovery may stay silent to it (six
    // requests) before it is shown as not answering.
    static constexpr int DiscoverySilenceMs = 3000;

    explicit TQServersTreeWidget(QWidget *parent = nullptr);
    ~TQServersTreeWidget() override;

    // Discovery: read replies and ask at once / stop reading replies. The
    // discovery channel asks every 500 ms while unconnected either way.
    void startBroadcast();
    void stopBroadcast();
    // The channel that asks for servers, for embedders that tune it.
    TQClientChannel *discoveryChannel() const { return m_discovery.get(); }

    // Lists a server (ignored without addressText or when its address is
    // listed already) and starts its probe.
    void addServer(const PacketServerInfo &info);
    QVector<PacketServerInfo> servers() const;
    // The server of the current row; an empty record without one.
    PacketServerInfo currentServer() const;
    // Emits serverSelected with the current server if it ever answered.
    void selectCurrentServer();
    // The operator panel's view: only "Server" and "Address".
    void setPanorView();
    // Deletes all probes and empties the list and the tree.
    void clear();

    // The stored list: loadServers() replaces the list with it (probing each
    // entry); saveServers() stores the list merged with stored entries that
    // are not listed now, leaving out `drop`.
    void loadServers();
    void saveServers(const PacketServerInfo &drop);
    // Asks the user for an address; a null string when cancelled.
    QString queryAddress();

    // Listed servers that answered their probe since it last started.
    int answeringServers() const;
    // Probes the listed server at this address again, so that the list
    // shows what it runs now (after an upload or a restart); nothing for
    // an address not listed.
    void probeAgain(const ServerAddress &address);

signals:
    void serverSelected(const PacketServerInfo &info);
    // No listed server answered within AnswerWaitMs of the search's start.
    void noServerAnswers();
    // A listed server answered its probe.
    void serverAnswered(const PacketServerInfo &info);

public slots:
    // Stores addr as the last address and lists it (empty: nothing happens).
    void addressEntered(const QString &addr);

protected:
    bool event(QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void procGesture(QGesture *gesture);

private slots:
    void fill();
    void setIcons();
    void on_tree_customContextMenuRequested(const QPoint &pos);
    void on_tree_doubleClicked(const QModelIndex &index);
    void on_buttonAddServer_clicked();
    void on_buttonUpdate_clicked();
    void on_actionRemove_triggered();

private:
    using Probe = std::unique_ptr<TQClientChannel>;

    void broadcastReceiveEvent(const NBByteArray &data);
    Probe makeProbe(const PacketServerInfo &info);
    // Restarts a probe (under the caller's care: GUI thread).
    void restartProbe(TQClientChannel *probe);
    // Takes a newer description of a listed server; false when the address
    // is not listed.
    bool updateListed(const PacketServerInfo &info);
    // The probe still listed under hash, if it is the one that posted.
    TQClientChannel *probeFor(quint32 hash, const TQClientChannel *poster) const;
    void probeConnected(quint32 hash, const TQClientChannel *poster);
    void probeReplied(quint32 hash, const TQClientChannel *poster, QByteArray payload);
    void updateIconSizes();
    // The wait for answers starts again (discovery started, probes restarted).
    void awaitAnswers();
    void answerWaitEnded();
    // A discovery reply of a listed server (GUI thread).
    void heardByDiscovery(quint32 hash);
    // Servers silent to discovery for too long: shown as not answering.
    void checkDiscoverySilence();

    Ui::TQServersTreeWidget *ui;
    QMenu *m_menu;
    QIcon m_iconOff;
    QIcon m_iconGreen;
    QIcon m_iconOn;
    std::unique_ptr<TQClientChannel> m_discovery;

    mutable NBMutex m_mutex;  // m_servers, m_probes
    QVector<PacketServerInfo> m_servers;
    std::map<quint32, Probe> m_probes;

    bool m_dirty = false;
    bool m_loading = true;
    int m_timerId = 0;
    QTimer *m_answerWait;
    // GUI thread only: when each server found by discovery last answered
    // it, and when its probe was last started on a reply (m_clock's ms).
    QElapsedTimer m_clock;
    QHash<quint32, qint64> m_heard;
    QHash<quint32, qint64> m_reprobed;
    QTimer *m_silenceCheck;
};
