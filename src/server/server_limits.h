#pragma once
// How much the server lets its peers take, and how fresh a discovery frame
// must be: the keys of the configuration file "server" beyond the
// starter's own, read once per process by the starter with the others.
// They are not appended to the file; a key that is absent takes its
// default.
//
//   max_clients              1000  admitted connections at once (access
//                                  key or administrator's password taken)
//   max_clients_per_address    64  connections at once from one address
//   max_unidentified_clients  250  beside those, however many they are,
//                                  connections not admitted yet (whether
//                                  identified or not)
//
// So at most max_clients + max_unidentified_clients connections are open
// at once (ServerCore::roomFor).
//   identify_timeout           10  s for a new connection to identify itself
//   idle_timeout               60  s an admitted connection may stay silent
//                                  (clients keep alive every 10 s)
//   discovery_window           10  s: election frames and discovery
//                                  requests whose sender's clock is older
//                                  are refused as replays
//
// A value that is no whole number, or lies outside its range, is reported
// and replaced by its default: a typing error must not become 0.
//
// What a peer may send grows with its admission: until its role is
// admitted (a panel's, message or plot client's access key accepted, an
// administrator's or forwarding tool's password) its frames are small and
// what it holds of frames not yet complete comes out of a budget that only
// such peers share; once admitted, its frames may be as large as its
// role's largest packet, out of the budget of the admitted.

#include <QString>
#include <QStringList>

class QNBConfig;

struct ServerLimits
{
    int maxClients = 1000;
    int maxClientsPerAddress = 64;
    int maxUnidentifiedClients = 250;
    int identifyTimeoutS = 10;
    int idleTimeoutS = 60;
    int discoveryWindowS = 10;

    // Until its role is admitted a peer sends identifications, keys,
    // keep-alives and requests for the server's description, whose frames
    // stay far below this.
    static constexpr int MaxUnadmittedFrame = 64 * 1024;
    // Admitted panels, message, plot and forwarding clients: widget events,
    // plot requests, device writes.
    static constexpr int MaxAdmittedFrame = 1024 * 1024;
    // Bytes of frames not yet complete that the sessions not admitted hold
    // together (a few hundred such peers half through a frame each), and
    // that the admitted ones hold together (an upload among them).
    static constexpr qint64 MaxUnadmittedHeldInput = 16LL * 1024 * 1024;
    static constexpr qint64 MaxHeldInput = 256LL * 1024 * 1024;

    // The largest frame a session of this role may send; 0 for the
    // stream's own maximum (an administrator's upload).
    static int frameLimit(int role, bool admitted);

    // The keys from an open configuration; each problem adds one line.
    static ServerLimits read(const QNBConfig &config, QStringList *problems);
};

// An integer key: defaultValue when absent; when the text is no whole
// number or lies outside [min, max], a line in *problems and defaultValue.
int readIntSetting(const QNBConfig &config, const QString &key, int defaultValue, int min, int max,
                   QStringList *problems);
