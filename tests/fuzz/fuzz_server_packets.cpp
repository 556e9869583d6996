// The server's side of a client session: every input is one session of a
// new client (PacketSession::run, tests/auto/server/packetsession.h), its
// packets handed to the session as its stream would hand them over, on a
// core that loaded a small package (PacketSession::pressCore): the press
// form with its resources, server data with an access key, a variable with
// some history, a connection model with one device. Identification in any
// role, access keys, ready, widget events, keep-alives, information
// requests, administrator parameters, package uploads and restarts, device
// forwarding, plot requests; then the administrators' fan-out and the
// upkeep that removes the session.
//
// No script in the package: a script engine keeps what its commands
// allocate referenced from its own memory pages, where the leak checker
// cannot tell it from a leak; a press reaches the form's button and no
// command behind it. Nothing leaves the process and no thread is started
// per input. The core stays for the whole run; nothing of a session
// outlives its input (the admission guard forgets every address, or a few
// wrong passwords would lock the fuzzer out for minutes).
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include "fuzzserver.h"

#include <common/packetsession.h>
#include <neb/nbbroadcast.h>
#include <neb/nbcout.h>

#include <QDir>

#include <memory>

#include <sanitizer/lsan_interface.h>

namespace {

using namespace TqlFuzz::Server;

struct Server
{
    Server()
    {
        NBBroadcast::setLoopbackOnlyDefault(true);
        // The variables store (in the current folder) and the unpacked
        // package land in the private folder; the inputs named on the
        // command line are read from where the program started.
        const QString startFolder = QDir::currentPath();
        QDir::setCurrent(TqlFuzz::scratchDir());
        qputenv("TQL_TEST_SOURCE_DIR", QByteArray(TQL_FUZZ_SERVER_TESTS));
        core = PacketSession::pressCore(TqlFuzz::scratchDir(), QLatin1String(AccessKey),
                                        QLatin1String(AdminPhrase), QLatin1String(Variable),
                                        QLatin1String(Device));
        if (!core)
            qFatal("the project package does not load");
        core->logs.windowReadsLog = true;  // no debug line per log entry
        // No log history either: what one session logged must not outlive
        // its input.
        core->logs.maxLogSize = 0;
        // The script engine took over Qt's messages for its console: they
        // are dropped again, and so are the platform's debug lines.
        qInstallMessageHandler(TqlFuzz::dropMessage);
        NBCout::setDebugEnabled(false);

        QDir::setCurrent(startFolder);
    }

    std::unique_ptr<ServerCore> core;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Server *server = [] {
        // The script engine keeps objects it allocated referenced from its
        // own memory pages, which the leak checker does not scan: what the
        // core allocates once for the run is no leak of any input.
        __lsan::ScopedDisabler notLeaks;
        // Gone before the program's static objects: the core's threads (the
        // variables store's among them) must not outlive what they use.
        static std::unique_ptr<Server> instance(new Server);
        return instance.get();
    }();
    ServerCore &core = *server->core;

    PacketSession::run(core, TqlFuzz::packets(TqlFuzz::bytes(data, size)));
    return 0;
}
