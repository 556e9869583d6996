/*
 * Sends one state datagram to the socket the environment names, opening and closing a socket per
 * call, and builds status lines for it.
 */
#include "nbservicemanager.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace NBServiceManager {

bool notify(const QByteArray &state)
{
    const char *path = std::getenv("NOTIFY_SOCKET");
    // Only a file path or an abstract name fits a Unix socket address; another form counts as no
    // manager.
    if (!path || (path[0] != '/' && path[0] != '@'))
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    if (length >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path, length);
    // A name that begins with "@" lies in the abstract namespace.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The size covers just the name, since in the abstract namespace trailing zero bytes would
    // belong to it.
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length);
    ssize_t sent;
    do {
        sent = ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr *>(&address), size);
    } while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == state.size();
}

QByteArray statusLine(const QString &text)
{
    QByteArray line = text.toUtf8();
    line.replace('\n', ' ');
    line.replace('\r', ' ');
    return "STATUS=" + line;
}

}  // namespace NBServiceManager
