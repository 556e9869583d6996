#pragma once
// Sends a built project package to a running automation server as its
// administrator: the server is chosen from the known and discovered ones,
// the password asked for every connection, and the package goes out only
// once the server has accepted the password.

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
    void disconnected();
    void receiveEvent(QByteArray data);

    TQClientChannel m_channel;
    QByteArray m_package;
    bool m_sent = false;
};
