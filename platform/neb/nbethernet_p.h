#pragma once
// Socket helpers shared by the TCP and relay devices (not installed API).

#include <QByteArray>
#include <QString>

#include <functional>

namespace NBSocket {

// Monotonic milliseconds.
qint64 nowMs();
// Waits for the events on fd, in slices, until they come (1), the time is
// up (0) or stop() returns true (0); -1 on error or hang-up.
int waitFor(int fd, short events, int timeoutMs, const std::function<bool()> &stop = {});
// Writes all bytes of a non-blocking socket, waiting up to timeoutMs for
// room each time the socket is full. Bytes written, or -1.
long sendAll(int fd, const char *data, long size, int timeoutMs);
// Reads exactly n bytes within timeoutMs; empty on time-out, error, end of
// stream or stop().
QByteArray receiveExact(int fd, int n, int timeoutMs, const std::function<bool()> &stop = {});
QString errorText(int error);

}  // namespace NBSocket
