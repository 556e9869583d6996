#pragma once
// Socket helpers shared by the TCP and relay devices (not installed API).

#include <QByteArray>
#include <QString>

namespace NBSocket {

// Monotonic milliseconds.
qint64 nowMs();
// Waits for the events on fd: 1 when they came, 0 when the time is up, -1
// on error or hang-up.
int waitFor(int fd, short events, int timeoutMs);
// Writes all bytes of a non-blocking socket, waiting up to timeoutMs for
// room each time the socket is full. Bytes written, or -1.
long sendAll(int fd, const char *data, long size, int timeoutMs);
QString errorText(int error);

}  // namespace NBSocket
