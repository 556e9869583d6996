// Server project files (".tqproj"): magic, then the project record.
#include "fuzzcommon.h"
#include "tqlserverproject.h"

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
        // A project that was read saves and loads back unchanged.
        const QString copy = TqlFuzz::scratchDir() + QStringLiteral("/copy.tqproj");
        TQL::ServerProject again;
        if (!project.save(copy) || !again.load(copy, false) || again != project)
            abort();
    }
    return 0;
}
