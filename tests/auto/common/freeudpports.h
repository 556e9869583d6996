#pragma once
// The first of `count` consecutive loopback UDP ports that are free now, or 0.
// Discovery tests give their channels such a range instead of the fixed
// loopback ports, so parallel tests never hear each other.

#include <neb/nbnetworkaddress.h>

#include <QRandomGenerator>
#include <QVector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline int freeUdpPorts(int count)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int base = 20000 + int(QRandomGenerator::global()->bounded(40000));
        QVector<int> fds;
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in sin{};
            NBNetworkAddress(0x7f000001, quint16(base + i)).toSockAddr(&sin);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) != 0) {
                ::close(fd);
                break;
            }
            fds << fd;
        }
        const bool ok = fds.size() == count;
        for (int fd : fds)
            ::close(fd);
        if (ok)
            return base;
    }
    return 0;
}
