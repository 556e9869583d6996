#pragma once
// Loopback ports for tests and benchmarks: ports free right now, for the
// peers a test starts (servers, brokers, discovery channels), so that
// parallel tests never meet, and whether a fixed port is taken.

#include <QtGlobal>

#include <netinet/in.h>

namespace TestPorts {

// 127.0.0.1 at `port`, for the plain sockets of a test.
inline sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A TCP port on 127.0.0.1 on which nothing listens now (bound for a moment,
// then freed); 0 when none could be had.
quint16 freeTcpPort();
// The first of `count` consecutive UDP ports on 127.0.0.1 that are all free
// now; 0 when no such range was found.
int freeUdpPortRange(int count);
// Whether a TCP listener on every address at `port` is refused now, because
// another program holds the port.
bool tcpPortTaken(quint16 port);

}  // namespace TestPorts
