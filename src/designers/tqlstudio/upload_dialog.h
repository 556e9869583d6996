#pragma once
// Sends a built project package to a running automation server as its
// administrator: the server is chosen from the known and discovered ones,
// the password asked for every connection, and the package goes out only
// once the server has accepted the password.
//
// The password is asked before the connection is made, not once it stands:
// a server closes a connection that has not identified itself within
// seconds, and a user may take longer than that to type. The hash waits in
// memory until the connection is up, goes out with the identification and
// is wiped; nothing of it is kept. A connection that fails or ends before
// the server answered says so in the state line, so the dialog never sits
// on a step that can no longer finish.

#include <shared/tqclientchannel.h>
#include <shared/tqpackets.h>

#include <QByteArray>
#include <QDialog>

class QLabel;
class QPushButton;
class TQServersTreeWidget;

class UploadDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UploadDialog(QWidget *parent = nullptr);
    ~UploadDialog() override;

    // Runs the dialog modally with the package; nothing without bytes.
    void exec(const QByteArray &package);
    void setState(const QString &text);
    QString state() const;
    // The status while no listed server answers.
    static QString noServerText();
    // The status after the server could not be reached, or ended the
    // connection before it answered.
    static QString notReachedText(const PacketServerInfo &server);
    static QString connectionLostText(const PacketServerInfo &server);

    TQServersTreeWidget *treeServers;
    QLabel *labelState;
    QPushButton *buttonUpload;
    QPushButton *buttonCancel;

private slots:
    void on_buttonUpload_clicked();
    void on_treeServers_serverSelected(PacketServerInfo info);

private:
    // Channel events, run on the GUI thread in the order they were raised.
    void connected();
    // The server's identity, or why it proved none.
    void identified(const QByteArray &key, const QString &problem);
    void disconnected();
    void receiveEvent(QByteArray data);

    // Where the conversation with the chosen server stands.
    enum Step { Waiting, Connecting, Proving, Identifying, Sending };
    void setStep(Step step);
    // Forgets the password's hash, its bytes overwritten first.
    void wipeHash();

    TQClientChannel m_channel;
    QByteArray m_package;
    PacketServerInfo m_server;
    NBByteArray m_hash;
    QByteArray m_identity;  // what the server proved, remembered once it takes the password
    Step m_step = Waiting;
};
