#pragma once
// The relay's listening socket, on the Qt event loop of the thread that
// made it. It takes every connection the system queues and hands it on as
// a descriptor (accepted()); what to do with it is the relay's.
//
// A listener must never leave a connection in the queue that it cannot
// take: the queue stays readable, and the event loop would wake for it
// again and again at full speed. So it keeps one descriptor in reserve:
// when the process is out of descriptors (EMFILE), it gives that one up,
// takes the connection, closes it at once (the peer sees it end) and takes
// the reserve back. When the system itself is short (ENFILE, ENOBUFS,
// ENOMEM) and that does not help, it stops listening for PauseMs. Such
// events are counted and logged once per LogIntervalMs at most.
//
// The relay keeps enough descriptors free that none of this happens in
// its ordinary run (see Relay::Limits); this is the last line.

#include <neb/repeatedline.h>

#include <QHostAddress>
#include <QObject>

class QSocketNotifier;
class QTimer;

class RelayListener : public QObject
{
    Q_OBJECT

public:
    static constexpr int PauseMs = 100;
    static constexpr qint64 LogIntervalMs = 10000;

    explicit RelayListener(QObject *parent = nullptr);
    ~RelayListener() override;

    // False with the reason in errorString().
    bool listen(const QHostAddress &address, quint16 port);
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    // Connections closed at once for want of a descriptor, since the start.
    int droppedCount() const { return m_dropped; }

signals:
    // A connection, non-blocking and closed on exec; the receiver owns it.
    void accepted(int descriptor);

private:
    void acceptPending();
    void dropOne();
    void pause(const QString &reason);

    int m_fd = -1;
    int m_reserve = -1;  // /dev/null, given up to take a connection at EMFILE
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_resume = nullptr;
    int m_dropped = 0;
    RepeatedLine m_droppedLine{LogIntervalMs};
    RepeatedLine m_pausedLine{LogIntervalMs};
};
