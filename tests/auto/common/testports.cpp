#include "testports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestPorts {

namespace {

sockaddr_in address(quint32 host, quint16 port)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(host);
    sin.sin_port = htons(port);
    return sin;
}

// Binds a socket of the type at host:port; the port bound (the one the
// system chose for port 0), or 0 when the bind failed. The socket is closed
// unless kept (then *fd holds it).
quint16 bindOnce(int type, quint32 host, quint16 port, bool reuse = false, int *fd = nullptr)
{
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    if (reuse) {
        const int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in sin = address(host, port);
    socklen_t length = sizeof sin;
    quint16 bound = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&sin), &length) == 0)
        bound = ntohs(sin.sin_port);
    if (fd && bound)
        *fd = s;
    else
        ::close(s);
    return bound;
}

}  // namespace

quint16 freeTcpPort()
{
    return bindOnce(SOCK_STREAM, INADDR_LOOPBACK, 0);
}

int freeUdpPortRange(int count)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int first = bindOnce(SOCK_DGRAM, INADDR_LOOPBACK, 0);
        if (first == 0 || first + count > 65536)
            continue;
        bool free = true;
        for (int port = first; port < first + count && free; ++port)
            free = bindOnce(SOCK_DGRAM, INADDR_LOOPBACK, quint16(port)) == port;
        if (free)
            return first;
    }
    return 0;
}

bool tcpPortTaken(quint16 port)
{
    // As a Qt listener binds: the address reused, so that connections of an
    // ended program that wait out their time do not count.
    int fd = -1;
    if (!bindOnce(SOCK_STREAM, INADDR_ANY, port, true, &fd))
        return true;
    const bool taken = ::listen(fd, 1) != 0;
    ::close(fd);
    return taken;
}

}  // namespace TestPorts
