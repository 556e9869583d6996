// Server project files (".tqproj"): magic, then the project record.
#include "fuzzcommon.h"
#include <shared/tqlserverproject.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (TQL::ServerProject::setMessageHook([](const QString &) {}), true);
    (void)quiet;
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("p.tqproj"));
    TQL::ServerProject project;
    if (project.load(path, true)) {
        project.getAssFiles();
        project.deviceParameterByName(project.mainScript);
        project.mainScriptText(QDir(TqlFuzz::scratchDir() + QStringLiteral("/none")));
        // A project that was read saves, loads and saves again to the same
        // bytes (compared as files: an interval may be NaN, which is never
        // equal to itself).
        const QString copy = TqlFuzz::scratchDir() + QStringLiteral("/copy.tqproj");
        const QString second = TqlFuzz::scratchDir() + QStringLiteral("/second.tqproj");
        TQL::ServerProject again;
        if (!project.save(copy) || !again.load(copy, false) || !again.save(second))
            abort();
        // A saved project is never empty: empty is a file that cannot be read.
        const QByteArray first = TestFiles::readFile(copy);
        if (first.isEmpty() || first != TestFiles::readFile(second))
            abort();
    }
    return 0;
}
