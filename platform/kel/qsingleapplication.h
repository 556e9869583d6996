#pragma once
// One running instance per user, program and key. The first process to
// start with a key holds it; a later start finds it held, hands its message
// (typically its command line) to the first and ends.
//
// The key is held by a lock file, and messages travel over a local socket,
// both in the user's runtime folder ($XDG_RUNTIME_DIR, mode 0700) under a
// name made of the application name, the key and the user id, and the socket
// admits only its user. A lock whose owner died (even killed) is taken over,
// and its socket is removed. A message is framed by its 32-bit big-endian
// length; more than MaxMessage bytes, or a frame not complete within
// ReadTimeoutMs, is dropped with a log line, and at most MaxPending senders
// are served at once.
//
// Threads: everything runs on the thread that made the object (the GUI
// thread in programs); messageReceived is emitted there. The object owns its
// lock, its server and the connections of senders.

#include <QByteArray>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <kel/kel_export.h>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class KEL_EXPORT QSingleApplication : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxMessage = 64 * 1024;
    static constexpr int MaxPending = 8;
    static constexpr int ReadTimeoutMs = 5000;
    static constexpr int SendTimeoutMs = 5000;

    explicit QSingleApplication(const QString &key, QObject *parent = nullptr);
    ~QSingleApplication() override;

    // Whether this process holds the key.
    bool isFirst() const { return m_first; }
    // Where the socket is (the lock file is the same path with ".lock").
    QString serverPath() const { return m_path; }

    // Sends bytes to the first instance and waits (bounded) until they are
    // written. False in the first instance itself, for a message over
    // MaxMessage, or when the first instance cannot be reached.
    bool sendMessage(const QByteArray &message);

    // The usual message: an argument list as Qt's data stream (version 19)
    // writes a QStringList (a 32-bit count, then each text as its 32-bit
    // byte length and UTF-16 big-endian units).
    static QByteArray encodeArguments(const QStringList &arguments);
    // The list back; false (list empty) for bytes that are no such list or
    // that carry anything after it.
    static bool decodeArguments(const QByteArray &message, QStringList *arguments);
    // Cuts one frame off the front of buffer: true with the message when a
    // whole frame is there; false when more bytes are needed, with tooLong
    // set when the frame announces more than MaxMessage bytes.
    static bool takeFrame(QByteArray &buffer, QByteArray *message, bool *tooLong);

signals:
    void messageReceived(QByteArray message);

private:
    void acceptConnections();
    void readFrom(QLocalSocket *socket);

    QString m_path;
    bool m_first = false;
    QScopedPointer<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
