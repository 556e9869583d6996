/*
 * Turns configuration entries into checked limits and gives the frame size a session may send.
 * ServerLimits::read() starts from the struct's own initial values and passes each one to
 * readIntSetting() as the default, so an absent or refused key leaves that value standing.
 * Problems go to the caller's list and do not stop the reading.
 */
#include "server_limits.h"

#include <kel/qnbconfig.h>
#include <shared/tqserver.h>

#include <limits>

namespace {

// Clients send a keep-alive after this many seconds without a send.
constexpr int KeepAliveS = 10;

}  // namespace

int readIntSetting(const QNBConfig &config, const QString &key, int defaultValue, int min, int max,
                   QStringList *problems)
{
    if (!config.hasEntry(key))
        return defaultValue;
    const QString text = config.value(key).trimmed();
    bool ok = false;
    // Only a 0x prefix selects base 16, so "0x40" gives 64 while "010" is decimal 10. A
    // hexadecimal value above the int range, such as 0xFFFFFFFF, becomes -1 here and is then
    // refused by a range that starts at 1.
    const int value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                          ? int(text.mid(2).toUInt(&ok, 16))
                          : text.toInt(&ok, 10);
    if (!ok) {
        problems->append(QStringLiteral("%1 = \"%2\" is no whole number; the default %3 is used")
                             .arg(key, text.left(64))
                             .arg(defaultValue));
        return defaultValue;
    }
    if (value < min || value > max) {
        problems->append(QStringLiteral("%1 = %2 lies outside %3 .. %4; the default %5 is used")
                             .arg(key)
                             .arg(value)
                             .arg(min)
                             .arg(max)
                             .arg(defaultValue));
        return defaultValue;
    }
    return value;
}

ServerLimits ServerLimits::read(const QNBConfig &config, QStringList *problems)
{
    constexpr int Most = std::numeric_limits<int>::max();
    ServerLimits l;
    l.maxClients = readIntSetting(config, QStringLiteral("max_clients"), l.maxClients, 1, 1000000, problems);
    l.maxClientsPerAddress = readIntSetting(config, QStringLiteral("max_clients_per_address"),
                                            l.maxClientsPerAddress, 1, 1000000, problems);
    l.maxUnidentifiedClients = readIntSetting(config, QStringLiteral("max_unidentified_clients"),
                                              l.maxUnidentifiedClients, 1, 1000000, problems);
    l.identifyTimeoutS =
        readIntSetting(config, QStringLiteral("identify_timeout"), l.identifyTimeoutS, 1, 3600, problems);
    // The upper bound is 2147483 s, the largest number of whole seconds whose milliseconds still
    // fit an int.
    l.idleTimeoutS =
        readIntSetting(config, QStringLiteral("idle_timeout"), l.idleTimeoutS, 1, Most / 1000, problems);
    l.discoveryWindowS =
        readIntSetting(config, QStringLiteral("discovery_window"), l.discoveryWindowS, 1, 86400, problems);
    // A warning only: 19 is reported but kept, 20 passes silently.
    if (l.idleTimeoutS < 2 * KeepAliveS)
        problems->append(QStringLiteral("idle_timeout = %1 s leaves little room for the clients' keep-alive "
                                        "every %2 s; clients on a slow link may be cut")
                             .arg(l.idleTimeoutS)
                             .arg(KeepAliveS));
    return l;
}

int ServerLimits::frameLimit(int role, bool admitted)
{
    // The role does not count before admission, so an administrator's session too is held to 64
    // KiB until then.
    if (!admitted)
        return MaxUnadmittedFrame;
    return role == TQServer::RoleAdmin ? 0 : MaxAdmittedFrame;
}
