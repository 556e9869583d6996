// TQL_Server: the automation server.
//
//   TQL_Server [-hnrc] [--no-graphics] [--reservation] [*.baf]
//   TQL_Server --passwd [<admin-passphrase> | -]
//
// One-shot commands (--version, --help, --passwd, --cloud) print or store
// what they are asked for and end; otherwise the server starts and runs
// until its event loop ends. Without a value (or with "-") --passwd reads
// the pass phrase from the terminal with echo off, twice (two entries that
// differ store nothing), or one line from standard input, so it shows
// neither in the process list nor in the shell's history.

#include "server_starter.h"
#include <kel/kelutils.h>
#include <kel/programsignals.h>
#include <neb/nbcout.h>
#include <neb/nbdescriptorlimit.h>
#include <neb/nbethutilbase.h>
#include <neb/nbmemory.h>
#include <neb/nbpassphrases.h>
#include <neb/nbservicemanager.h>
#include <script_engine/tqldebughandler.h>
#include <shared/tqassembly.h>
#include <shared/tqbase.h>
#include <shared/tqlserverdata.h>
#include <shared/tqpackets.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <termios.h>
#include <unistd.h>

#ifndef TQL_CLIENT_WEB_PAGE
#define TQL_CLIENT_WEB_PAGE "http://localhost"
#endif

namespace {

// Versions of the platform and toolkit libraries the program is built with.
constexpr char PlatformVersion[] = "3.14.1";
constexpr char ToolkitVersion[] = "2.21.1";
constexpr int MaxPassPhraseBytes = 64 * 1024;

// The program's answers go to standard output, one statement per line.
NBCout console()
{
    return NBCout(stdout);
}

void printUsage()
{
    console() << NBCout::Bold << "TQL Server";
    console() << NBCout::Cyan << "Versions:";
    console() << "  TQL:" << NBCout::Bold << TQLVersionText;
    console() << "  NEB:" << NBCout::Bold << PlatformVersion;
    console() << "  KEL:" << NBCout::Bold << ToolkitVersion << NBCout::Default;
    console();
    console() << NBCout::Green << NBCout::Bold << "Usage:" << NBCout::Default
              << "TQL_Server [-hnrc] [--no-graphics] [--reservation] [*.baf]";
    // The prompt form first: a pass phrase on the command line shows in the
    // process list and stays in the shell's history.
    console() << "      "
              << "TQL_Server --passwd";
    console() << "      "
              << "TQL_Server --passwd <admin-passphrase>";
    console();
    console() << NBCout::Green << NBCout::Bold << "Details:" << NBCout::Default;
    const char *const rows[][2] = {
        {"-h --help         ", "- display this message and exit"},
        {"-n --no-graphics  ", "- start with hidden window (but also need some Gui QPA)"},
        {"-r --reservation  ", "- enable reservation mechanism"},
        {"*.baf             ", "- path to .baf file"},
        {"-p --passwd       ", "- set admin password and exit; without \"admin-passphrase\" (or with \"-\")"},
        {"                  ", "  it is asked for without echo, or read as one line from standard input"},
        {"-c --cloud        ", "- show cloud name and exit"},
    };
    for (const auto &row : rows)
        console() << row[0] << NBCout::Green << row[1] << NBCout::Default;
}

void printVersion()
{
    console() << "Versions:";
    console() << "  NEB" << PlatformVersion;
    console() << "   Qt" << qVersion();
    console() << "  KEL" << ToolkitVersion;
    console() << "  TQL" << TQLVersionText;
    console() << "  Ui sync" << TQNetworkTypes::SyncVersion;
    console() << "  Network" << TQNetworkTypes::NetworkVersion;
}

// A warning only: the commands still run.
bool checkRoot()
{
    if (::getuid() != 0)
        return false;
    console() << "Attention, root user!";
    return true;
}

// ---- Pass phrase from the terminal ---------------------------------------------

termios savedTerminal;
volatile std::sig_atomic_t echoIsOff = 0;

void restoreTerminal()
{
    if (echoIsOff) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        echoIsOff = 0;
    }
}

// Gives the terminal its echo back when the prompt is interrupted.
void onSignal(int signal)
{
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line of standard input, without its line end (the prompt, on a
// terminal, goes before it). False when nothing could be read at all or
// the line is unreasonably long.
bool readLine(const char *prompt, bool terminal, QByteArray *line)
{
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    bool sawAny = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sawAny = true;
        if (c == '\n')
            break;
        if (line->size() >= MaxPassPhraseBytes)
            return false;
        line->append(c);
    }
    if (line->endsWith('\r'))
        line->chop(1);
    return sawAny;
}

// The pass phrase from standard input; with a terminal the typed text is
// not shown, and it is asked twice, so that a typing mistake is not
// stored. False, with why, when nothing could be read, the line is
// unreasonably long, or the two entries differ.
bool readPassPhrase(QString *phrase, QString *why)
{
    const bool terminal = ::isatty(STDIN_FILENO);
    bool quiet = false;
    if (terminal && ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        termios silent = savedTerminal;
        silent.c_lflag &= ~tcflag_t(ECHO);
        silent.c_lflag |= ECHONL;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(s, onSignal);
        echoIsOff = ::tcsetattr(STDIN_FILENO, TCSANOW, &silent) == 0;
        quiet = true;
    }
    // Asked only once nothing typed can show any more.
    const auto failed = [](const QByteArray &line, const QString &none) {
        return line.size() >= MaxPassPhraseBytes ? QStringLiteral("the pass phrase is too long") : none;
    };
    QByteArray first, second;
    bool ok = readLine("Administrator pass phrase: ", quiet, &first);
    if (!ok)
        *why = failed(first, QStringLiteral("no pass phrase read"));
    if (ok && quiet) {
        ok = readLine("Repeat the pass phrase: ", quiet, &second);
        if (!ok)
            *why = failed(second, QStringLiteral("the pass phrase was not repeated"));
        else if (second != first)
            *why = QStringLiteral("the two pass phrases differ");
        ok = ok && second == first;
    }
    restoreTerminal();
    *phrase = ok ? QString::fromUtf8(first) : QString();
    first.fill('\0');
    second.fill('\0');
    return ok;
}

// ---- One-shot commands ----------------------------------------------------------

int setPassword(ServerStarter &starter, const QString &value)
{
    checkRoot();
    QString phrase = value;
    QString why;
    if (value == QLatin1String("-") && !readPassPhrase(&phrase, &why)) {
        NBCout() << "Error:" << why << "- nothing stored";
        return 1;
    }
    const bool empty = phrase.isEmpty();
    const NBByteArray hash = passwordHash(phrase);
    phrase.fill(QLatin1Char(' '));
    if (hash.isEmpty() || !starter.writePassword(hash)) {
        NBCout() << "Error: the administrator password is not stored in" << starter.configFile;
        return 1;
    }
    // Said in so many words: a command that ends without a word leaves the
    // user guessing whether it did anything.
    if (empty)
        console() << "Empty pass phrase stored: administrator access stays closed";
    else
        console() << "Administrator password stored in" << starter.configFile
                  << "- a running server takes it at its next start";
    return 0;
}

int showCloud()
{
    checkRoot();
    // The default package only: the configured one and a path on the command
    // line do not count here.
    TQAssembly assembly;
    const QStringList files =
        assembly.unpack_(KEL::userPath(KEL::UserData, QStringLiteral("data")) + QStringLiteral(".baf"),
                         QDir::tempPath(), true);
    QString dat;
    for (const QString &file : files) {
        if (file.endsWith(QLatin1String(".dat"))) {
            dat = file;
            break;
        }
    }
    TQL::ServerData data;
    const bool enabled =
        !dat.isEmpty() && data.load(dat)
        && data.projectProperties.propertyValueByName(QStringLiteral("cloud_enabled")).toBool();
    if (!enabled) {
        console() << "Cloud disabled in project!";
        return 0;
    }
    const QString address =
        data.projectProperties.propertyValueByName(QStringLiteral("cloud_address")).toString()
        + QLatin1Char('@') + getThisCloudName();
    QString page = QStringLiteral(TQL_CLIENT_WEB_PAGE);
    while (page.endsWith(QLatin1Char('/')))
        page.chop(1);
    console() << address;
    console() << page + QStringLiteral("/panor/?address=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(address));
    return 0;
}

// Each connection takes two descriptors (its socket and the wake-up of its
// read thread): a thousand panels need more than the usual soft limit, so
// the server takes what the hard limit allows (within reason: programs it
// starts inherit the limit).
void raiseDescriptorLimit()
{
    constexpr qint64 Enough = 65536;
    NBDescriptorLimit::raiseTo(Enough);
}

// "--passwd" (or "-p") as the last argument asks for the pass phrase.
QStringList withPassPhrasePrompt(QStringList args)
{
    if (args.size() > 1 && (args.last() == QLatin1String("--passwd") || args.last() == QLatin1String("-p")))
        args.append(QStringLiteral("-"));
    return args;
}

}  // namespace

int main(int argc, char **argv)
{
    // Two threads come and go with every client: one arena per core keeps
    // what outlives them together (docs/server-memory.md).
    NBMemory::limitArenas();
    // Every line through the one handler from the start, so that under
    // systemd each reaches the journal with its priority.
    TQLDebugHandler::instance();
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption noGraphics(QStringList{QStringLiteral("n"), QStringLiteral("no-graphics")});
    const QCommandLineOption reservation(QStringList{QStringLiteral("r"), QStringLiteral("reservation")});
    const QCommandLineOption passwd(QStringList{QStringLiteral("p"), QStringLiteral("passwd")}, QString(),
                                    QStringLiteral("admin-passphrase"));
    const QCommandLineOption cloud(QStringList{QStringLiteral("c"), QStringLiteral("cloud")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({help, noGraphics, reservation, passwd, cloud, version});
    parser.addPositionalArgument(QStringLiteral("baf"), QString(), QStringLiteral("[*.baf]"));
    const bool parsed = parser.parse(withPassPhrasePrompt(args));

    const bool oneShot =
        parser.isSet(version) || parser.isSet(help) || parser.isSet(passwd) || parser.isSet(cloud);
    // A server's output begins with the versions block, before any notice
    // of Qt's, the key settings' or its own.
    if (!oneShot)
        printVersion();
    const bool headless = !oneShot && parser.isSet(noGraphics);
    // A headless server still needs a platform plug-in; with no display
    // around, the offscreen one serves unless the user chose another.
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // High-DPI scaling must be chosen before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    std::unique_ptr<QCoreApplication> app(oneShot ? new QCoreApplication(argc, argv)
                                                  : new QApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("TQL_Server"));
    QCoreApplication::setOrganizationName(QStringLiteral("TQL"));
    QCoreApplication::setApplicationVersion(QLatin1String(TQLVersionText));

    auto starter = std::make_unique<ServerStarter>();
    if (!parsed)
        NBCout() << "Warning:" << parser.errorText();

    if (parser.isSet(version)) {
        printVersion();
        return 0;
    }
    if (parser.isSet(help)) {
        printUsage();
        return 0;
    }
    if (parser.isSet(passwd))
        return setPassword(*starter, parser.value(passwd));
    if (parser.isSet(cloud))
        return showCloud();

    // The discovery and stream keys take an Argon2id run each: derived
    // now, while the project loads, so that neither the election's channel
    // nor the first panel to connect waits for all of one. One after the
    // other (64 MiB each), the discovery key first: the election needs it
    // as soon as the listeners start, the stream key waits for a client.
    const NBPassPhrases &phrases = NBPassPhrases::instance();
    NBEthUtilBase::prepareCryptKeys({phrases.discoveryPhrase(), phrases.streamPhrase()});
    raiseDescriptorLimit();
    // A service manager's SIGTERM, a terminal's SIGINT or SIGHUP end the
    // server as its own stop does: queued history written, the widget
    // state saved, sessions closed, the unpack folder removed. SIGUSR1
    // writes what its memory comes to into its log.
    // A stop asked for is no failed start: a service manager's restart
    // soon after a start (an administrator setting the password, then
    // the project) must not count towards stand-by as a crash does.
    ProgramSignals programSignals;
    QObject::connect(&programSignals, &ProgramSignals::stopRequested, [&starter](int signal) {
        qInfo().noquote() << "[TQL_Server] stop signal" << signal << "(" << ::strsignal(signal)
                          << "): stopping";
        starter->zeroFailure();
        NBServiceManager::notify("STOPPING=1");
        QCoreApplication::exit(0);
    });
    QObject::connect(&programSignals, &ProgramSignals::reportRequested, starter.get(),
                     &ServerStarter::reportMemory);
    // Unpack folders of earlier runs that were killed.
    qint64 staleBytes = 0;
    const int stale = TQAssembly::removeStaleFolders(QDir::tempPath(), &staleBytes);
    if (stale > 0)
        qInfo().noquote() << QStringLiteral(
                                 "[TQL_Server] removed %1 unpack folders of earlier runs (%2 bytes)")
                                 .arg(stale)
                                 .arg(staleBytes);
    const QStringList positional = parser.positionalArguments();
    starter->noGraphics = parser.isSet(noGraphics);
    starter->reservation = parser.isSet(reservation);
    if (starter->noGraphics)
        QGuiApplication::setQuitOnLastWindowClosed(false);
    // The window's texts in the user's language, where the install has them.
    KEL::loadTranslations();
    starter->restart(positional.isEmpty() ? QString() : positional.first());
    const int code = app->exec();
    starter->destroy();
    starter.reset();
    KEL::unloadTranslations();
    app.reset();
    return code;
}
