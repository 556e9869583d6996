#pragma once
// What a service tells the service manager that runs it (systemd's
// notification protocol, for units of Type=notify): one datagram of
// "KEY=value" lines to the socket that $NOTIFY_SOCKET names, for example
//
//   NBServiceManager::notify("READY=1\nSTATUS=Stand-by, no project");
//
// Without $NOTIFY_SOCKET (not started by systemd) nothing is sent. Any
// thread; nothing is kept between calls.

#include <QByteArray>
#include <QString>
#include <neb/neb_export.h>

namespace NBServiceManager {

// Sends the state; false when no service manager listens or it could not be
// reached.
NEB_EXPORT bool notify(const QByteArray &state);

// A "STATUS=" line of the text, on one line (line ends become blanks).
NEB_EXPORT QByteArray statusLine(const QString &text);

}  // namespace NBServiceManager
