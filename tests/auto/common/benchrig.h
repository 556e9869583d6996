#pragma once
// What the road benchmarks stand on: a socat pseudo-terminal pair, the real
// server running the benchmark project with its serial device on one end,
// and the benchmark itself as the device on the other end, timing every
// byte it reads with the steady clock that the panels use too.

#include "benchproject.h"
#include "deviceend.h"
#include "ptypair.h"
#include "scriptedpanel.h"
#include "serverrig.h"
#include "testfiles.h"

#include <memory>

class BenchRig
{
public:
    // Starts the pair, writes the project with `objects` objects and starts
    // the server on it; with a relay ("host:port") the server registers
    // there as well, under this machine's cloud name.
    bool start(int objects, QString *error, const QString &relay = QString())
    {
        if (!rig.isValid() || !pty.start()) {
            *error = QStringLiteral("no pseudo-terminal pair: ") + pty.error();
            return false;
        }
        package = rig.path(QStringLiteral("bench.baf"));
        if (!BenchProject::make(package, rig.path(QStringLiteral("project")), pty.first(), objects, error,
                                relay))
            return false;
        if (!device.open(pty.second(), error))
            return false;
        // Every panel of a benchmark comes from this host: the bounds on
        // connections in all, per address and before their key leave room
        // for them (unless the caller wrote a configuration of its own).
        const QString config = rig.path(QStringLiteral("config/TQL/TQL_Server/server"));
        if (!QFile::exists(config)
            && !TestFiles::writeFile(config, "max_clients = 4000\nmax_clients_per_address = 4000\n"
                                             "max_unidentified_clients = 4000\n")) {
            *error = QStringLiteral("cannot write the server's configuration");
            return false;
        }
        // On a shared machine another server (a test, a demo) may hold the
        // port for a while, or take it between our look and the start.
        for (int attempt = 0; attempt < 5; ++attempt) {
            waitUntil([] { return !ServerRig::serverPortTaken(); }, 60000);
            // TQL_BENCH_SERVER names another program to start in its place
            // (a wrapper that runs the server under a profiler).
            if (rig.startServer(package, error, {}, 30000, qEnvironmentVariable("TQL_BENCH_SERVER")))
                return true;
            if (!error->contains(QLatin1String("could not listen")))
                return false;
        }
        return false;
    }

    // A panel with the form, admitted.
    std::unique_ptr<ScriptedPanel> operatorPanel(QString *error)
    {
        auto panel = std::make_unique<ScriptedPanel>();
        if (!panel->connect()) {
            *error = QStringLiteral("panel cannot connect");
            return nullptr;
        }
        if (!panel->admit(QString::fromLatin1(BenchProject::Key), error))
            return nullptr;
        return panel;
    }

    ServerRig rig;
    PtyPair pty;
    DeviceEnd device;
    QString package;
};
