/*
 * Lets one running program per user, application name and key be the first, and lets later ones
 * send it a message. The constructor settles the role by trying a lock file: the holder listens on
 * a local socket beside it, and the others may call sendMessage(). A message travels as a
 * four-byte big-endian length and then its bytes. Sending blocks with timeouts, while receiving is
 * driven by the event loop and ends in messageReceived(). The argument helpers convert a string
 * list to such a message and back, and callers use them on their own.
 */
#include "qsingleapplication.h"

#include <neb/nbdatastreamcheck.h>
#include <neb/nbstring.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace {

// Dynamic property of a socket that holds the bytes received so far, so it goes away with the
// socket.
constexpr char BufferProperty[] = "_tql_buffer";
// sun_path holds 108 bytes with its terminating zero; room left for ".lock".
constexpr int MaxSocketPath = 100;

// A file-name-safe piece of a name.
QString safePart(const QString &text)
{
    // Characters other than letters, digits, "_" and "-" become "_", so "my app/1" gives
    // "my_app_1". The cut to 32 characters keeps the path short.
    QString out;
    for (const QChar c : text)
        out += c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return out.left(32);
}

QString runtimeFolder()
{
    // Qt checks that the folder belongs to the user and is private (0700),
    // and makes /tmp/runtime-<user> when the session has no such folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

}  // namespace

QSingleApplication::QSingleApplication(const QString &key, QObject *parent)
    : QObject(parent)
{
    const QString folder = runtimeFolder() + QLatin1Char('/');
    const QString application = QCoreApplication::applicationName();
    // The user id keeps users apart when the folder is a shared temporary one. The length is
    // checked below in encoded bytes, since a letter outside ASCII can take more than one.
    m_path = folder + QStringLiteral("%1-%2-%3.single").arg(safePart(application), safePart(key)).arg(getuid());
    // A local socket's path has room for about a hundred bytes: a long one
    // goes by a hash of its names.
    if (m_path.toLocal8Bit().size() > MaxSocketPath)
        m_path = folder
                 + QStringLiteral("tql-%1-%2.single")
                       .arg(NBString::hash(application + QLatin1Char('\n') + key), 8, 16, QLatin1Char('0'))
                       .arg(getuid());
    m_lock.reset(new QLockFile(m_path + QStringLiteral(".lock")));
    // Staleness by owner only: a lock held for days by a live program is
    // still held.
    m_lock->setStaleLockTime(0);
    // A timeout of 0 means no waiting. On failure m_first stays unset and no server is made, which
    // is the state sendMessage() expects.
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError)
            qWarning().noquote() << "[QSingleApplication::QSingleApplication] Error: can`t use the lock"
                                 << m_path + QStringLiteral(".lock");
        return;
    }
    m_first = true;
    // Whatever is left at the path belongs to a dead owner.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(MaxPending);
    if (!m_server->listen(m_path))
        qWarning().noquote() << "[QSingleApplication::QSingleApplication] Error: can`t listen at" << m_path
                             << m_server->errorString();
    connect(m_server, &QLocalServer::newConnection, this, &QSingleApplication::acceptConnections);
}

QSingleApplication::~QSingleApplication()
{
    // Later instances have no server and must leave the first one's socket alone. The lock is a
    // member and is released after this body, so no successor can be listening at the path yet
    // when it is removed.
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(m_path);
    }
}

bool QSingleApplication::sendMessage(const QByteArray &message)
{
    if (m_first) {
        qWarning("[QSingleApplication::sendMessage] Error: this is the first instance");
        return false;
    }
    if (message.size() > MaxMessage) {
        qWarning().noquote() << "[QSingleApplication::sendMessage] Error: message of" << message.size()
                             << "bytes is over the limit";
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(SendTimeoutMs)) {
        qWarning().noquote()
            << "[QSingleApplication::sendMessage] Error: the first instance is not reachable:"
            << socket.errorString();
        return false;
    }
    // A message of 5 bytes becomes a frame of 9: 00 00 00 05 and then the message.
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(message.size()), frame.data());
    frame += message;
    socket.write(frame);
    // One wait may cover just a part of the frame, so it is repeated until nothing is left. The
    // timeout applies to each wait, not to the whole sending.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(SendTimeoutMs)) {
            qWarning().noquote() << "[QSingleApplication::sendMessage] Error: sending failed:"
                                 << socket.errorString();
            return false;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(SendTimeoutMs);
    // True means the bytes were written out; the receiver sends no answer.
    return true;
}

void QSingleApplication::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Accepted sockets become direct children of this object below, so counting the children
        // gives the senders still being served without a separate list.
        if (findChildren<QLocalSocket *>(QString(), Qt::FindDirectChildrenOnly).size() > MaxPending) {
            qWarning(
                "[QSingleApplication::acceptConnections] Warning: too many senders at once; one dropped");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        // Room for the largest allowed message and its length prefix.
        socket->setReadBufferSize(MaxMessage + 4);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A sender that stalls loses its connection.
        QTimer::singleShot(ReadTimeoutMs, socket, [socket] {
            // The socket is the timer's context object, so this doesn't run once a served socket
            // has been deleted.
            qWarning("[QSingleApplication::readFrom] Warning: a message did not arrive in time; dropped");
            socket->abort();
            socket->deleteLater();
        });
        // Data may have arrived before readyRead was connected, and no signal would follow for it.
        readFrom(socket);
    }
}

// Joins the stored bytes with the new ones and tries to cut a frame. If 9 bytes arrive as 3 and 6,
// the first call stores 3 and the second completes the message.
void QSingleApplication::readFrom(QLocalSocket *socket)
{
    QByteArray buffer = socket->property(BufferProperty).toByteArray() + socket->readAll();
    QByteArray message;
    bool tooLong = false;
    if (takeFrame(buffer, &message, &tooLong)) {
        socket->setProperty(BufferProperty, QByteArray());
        // One message per connection.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        // Emitted last, when the socket is already detached and closed, so a slot that runs its
        // own event loop can't bring this socket back here.
        emit messageReceived(message);
        return;
    }
    if (tooLong) {
        qWarning("[QSingleApplication::readFrom] Warning: a message over the limit; dropped");
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty(BufferProperty, buffer);
}

// False without tooLong means more bytes are needed. With 00 00 00 02 "abc" the message is "ab"
// and "c" stays in the buffer.
bool QSingleApplication::takeFrame(QByteArray &buffer, QByteArray *message, bool *tooLong)
{
    *tooLong = false;
    if (buffer.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // Compared unsigned and before the casts to int below, so a huge length can't turn negative.
    if (length > quint32(MaxMessage)) {
        *tooLong = true;
        return false;
    }
    if (quint32(buffer.size()) - 4 < length)
        return false;
    *message = buffer.mid(4, int(length));
    buffer.remove(0, 4 + int(length));
    return true;
}

QByteArray QSingleApplication::encodeArguments(const QStringList &arguments)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version lets both sides understand each other even when they run with
    // different Qt versions.
    out.setVersion(QDataStream::Qt_5_13);
    out << arguments;
    return bytes;
}

bool QSingleApplication::decodeArguments(const QByteArray &message, QStringList *arguments)
{
    arguments->clear();
    QDataStream in(message);
    in.setVersion(QDataStream::Qt_5_13);
    QStringList list;
    // Bytes left after the list also count as an error, and the caller's list then stays empty.
    if (!NBDataStreamCheck::readStringList(in, list) || !in.atEnd())
        return false;
    *arguments = list;
    return true;
}
