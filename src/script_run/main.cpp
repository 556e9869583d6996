// tql_script_run <project dir> <main.qs> [server data .dat]
//
// Loads a project's main script (with its includes) against the server data,
// starts it, calls server_started and prints every script error as
// "file:line: text". With --time it keeps the script running that many
// milliseconds, so timers and delayed calls get their turn. Exit status 0
// when no error was reported, 1 after script errors, 2 for bad arguments.

#include <script_engine/tqlscriptengine.h>
#include <shared/tqlserverdata.h>
#include <shared/tqlserverproject.h>
#include <shared/tqruntime.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tql_script_run"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Runs a project's main script and prints its errors as file:line: text."));
    parser.addHelpOption();
    const QCommandLineOption timeOption(QStringLiteral("time"),
                                        QStringLiteral("Keep the script running <ms> milliseconds."),
                                        QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOption(timeOption);
    parser.addPositionalArgument(QStringLiteral("project"), QStringLiteral("Project folder."));
    parser.addPositionalArgument(QStringLiteral("main"), QStringLiteral("Main script, in the folder."));
    parser.addPositionalArgument(QStringLiteral("data"), QStringLiteral("Server data file (.dat)."),
                                 QStringLiteral("[data]"));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    bool timeOk = false;
    const int runMs = parser.value(timeOption).toInt(&timeOk);
    if (args.size() < 2 || args.size() > 3 || !timeOk || runMs < 0) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }

    const QDir projectDir(args.at(0));
    if (!QFileInfo(projectDir, args.at(1)).isFile()) {
        std::fprintf(stderr, "Can`t find main script \"%s\" in \"%s\"\n", qPrintable(args.at(1)),
                     qPrintable(args.at(0)));
        return 2;
    }

    TQRuntime *runtime = TQRuntime::instance();
    if (args.size() == 3) {
        TQL::ServerData data;
        if (!data.load(args.at(2))) {
            std::fprintf(stderr, "Can`t read server data \"%s\"\n", qPrintable(args.at(2)));
            return 2;
        }
        runtime->setServerData(data);
    }

    TQLScriptEngine engine;
    int errors = 0;
    QObject::connect(&engine, &TQLScriptEngine::error,
                     [&errors](int line, const QString &file, const QString &text, const QString &) {
                         ++errors;
                         std::printf("%s:%d: %s\n", qPrintable(file), line, qPrintable(text));
                         std::fflush(stdout);
                     });

    engine.loadPlugins();
    engine.createBlockObjects();
    engine.assignConnection(&runtime->connection);
    engine.prepare();

    TQL::ServerProject project;
    project.mainScript = args.at(1);
    project.scriptFiles = QStringList{args.at(1)};
    engine.scriptDirectory = projectDir;
    engine.loadFromProject(project);
    if (engine.start())
        engine.started();

    // Errors arrive through the event queue; let them and the script's
    // timers run before the end.
    QTimer::singleShot(runMs, &app, &QCoreApplication::quit);
    app.exec();
    engine.remove();
    QCoreApplication::processEvents();
    return errors == 0 ? 0 : 1;
}
