#pragma once
// How much the server lets its peers take, and how fresh a discovery frame
// must be: the keys of the configuration file "server" beyond the
// starter's own, read once per process by the starter with the others.
// They are not appended to the file; a key that is absent takes its
// default.
//
//   max_clients              1000  connections at once, all peers together
//   max_clients_per_address    64  connections at once from one address
//   identify_timeout           10  s for a new connection to identify itself
//   idle_timeout               60  s an admitted connection may stay silent
//                                  (clients keep alive every 10 s)
//   discovery_window           10  s: election frames and discovery
//                                  requests whose sender's clock is older
//                                  are refused as replays
//
// A value that is no whole number, or lies outside its range, is reported
// and replaced by its default: a typing error must not become 0.

#include <QString>
#include <QStringList>

class QNBConfig;

struct ServerLimits
{
    int maxClients = 1000;
    int maxClientsPerAddress = 64;
    int identifyTimeoutS = 10;
    int idleTimeoutS = 60;
    int discoveryWindowS = 10;

    // Before its identification a peer may send only packets 1 and 15,
    // whose frames stay far below this.
    static constexpr int MaxUnadmittedFrame = 64 * 1024;
    // Bytes of frames not yet complete that all sessions together may hold.
    static constexpr qint64 MaxHeldInput = 256LL * 1024 * 1024;

    // The keys from an open configuration; each problem adds one line.
    static ServerLimits read(const QNBConfig &config, QStringList *problems);
};

// An integer key: defaultValue when absent; when the text is no whole
// number or lies outside [min, max], a line in *problems and defaultValue.
int readIntSetting(const QNBConfig &config, const QString &key, int defaultValue, int min, int max,
                   QStringList *problems);
