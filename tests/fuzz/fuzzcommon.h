#pragma once
// Set-up shared by the fuzz harnesses (one harness per parser of outside
// input, each a libFuzzer program; see docs/fuzzing.md).
//
// - One Qt application object for the whole run, made in
//   LLVMFuzzerInitialize: the code under test expects one, as in the
//   programs.
// - Log lines are dropped: damaged input logs on purpose, and printing a
//   line per input would slow the run to a crawl. A fatal message still
//   ends the program, so libFuzzer reports it.
// - Settings, keys and data files stay away from $HOME: the per-user
//   folders of a scratch home in the private folder, with a key file that
//   does not exist (the built-in pass phrases, as an installation that
//   never set its own).

#include <common/scratchhome.h>
#include <common/testfiles.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace TqlFuzz {

inline void dropMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        QByteArray line = text.toLocal8Bit();
        fprintf(stderr, "qFatal: %s\n", line.constData());
        abort();
    }
}

// The input as a QByteArray of its own (network and file bytes always come
// in one, with its terminating zero).
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// A private folder of this process, removed at exit; in memory where the
// system has a memory file system, since the savers sync what they write.
inline QString scratchDir()
{
    static const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/tql-fuzz-XXXXXX"));
    return dir.path();
}

// Writes the input to one file of the private folder (replaced on every
// call) and returns its path: for the parsers that take a file name.
inline QString inputFile(const QByteArray &content, const QString &name = QStringLiteral("input"))
{
    const QString path = scratchDir() + QLatin1Char('/') + name;
    if (!TestFiles::writeFile(path, content)) {
        fprintf(stderr, "cannot write %s\n", qPrintable(path));
        abort();
    }
    return path;
}

// The packets of a session harness's input: one after another, each a
// 2-byte little-endian length and that many bytes (a length beyond the end
// takes what is left), so that one input is a whole session.
inline QList<QByteArray> packets(const QByteArray &input)
{
    QList<QByteArray> out;
    int pos = 0;
    while (input.size() - pos >= 2) {
        const int length = quint8(input.at(pos)) | (quint8(input.at(pos + 1)) << 8);
        pos += 2;
        const int take = qMin(length, input.size() - pos);
        out.append(input.mid(pos, take));
        pos += take;
    }
    return out;
}

inline void prepareEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never gone: the run ends with the process.
    static ScratchHome *home = new ScratchHome(scratchDir() + QStringLiteral("/user"));
    if (!home->apply()) {
        fprintf(stderr, "no scratch home in %s\n", qPrintable(scratchDir()));
        abort();
    }
    qInstallMessageHandler(dropMessage);
}

// Makes the application object (QCoreApplication, or QApplication for the
// harnesses that need widgets) once for the whole run.
template <class App = QCoreApplication>
void init(int *argc, char ***argv)
{
    prepareEnvironment();
    static int appArgc = 1;
    static char appName[] = "tql-fuzz";
    static char *appArgv[] = {appName, nullptr};
    // Never deleted: Qt's own clean-up at exit is not under test.
    static App *app = new App(appArgc, appArgv);
    (void)app;
    (void)argc;
    (void)argv;
}

}  // namespace TqlFuzz

// A leak inside a library, not in the code under test, that LeakSanitizer
// would otherwise report: fontconfig keeps what it allocated for its
// configuration (the widget harnesses).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Every harness makes the application object; the ones that need widgets
// define TQL_FUZZ_WIDGETS before including this header, and share what
// follows: silent discovery channels and work run inside the event loop.
#ifdef TQL_FUZZ_WIDGETS
#include <neb/nbbroadcast.h>

#include <QApplication>
#include <QTimer>

#include <functional>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    TqlFuzz::init<QApplication>(argc, argv);
    return 0;
}

namespace TqlFuzz {

// No discovery datagram at all: loopback only, and no loopback port.
inline void quiet(NBBroadcast &channel)
{
    channel.setLoopbackOnly(true);
    channel.setLoopbackPorts(0, 0);
}

// Runs work inside the application's event loop, as the program runs its
// handlers. A handler that ends the program (QCoreApplication::exit) ends
// this loop only; the next input starts with a loop that runs again.
inline void runInLoop(const std::function<void()> &work)
{
    QTimer::singleShot(0, qApp, [&work] {
        work();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
}

}  // namespace TqlFuzz
#else
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    TqlFuzz::init<QCoreApplication>(argc, argv);
#ifdef TQL_FUZZ_LEAKS_AT_EXIT
    // The harness keeps a script engine between inputs, and the engine
    // keeps some of what an input handed it (property names, its tables of
    // object layouts) in its own collected heap, which LeakSanitizer does
    // not scan: a check after an input would call that lost. The harness
    // tears the engine down at exit instead, and the check at exit judges
    // what is left. A flag given later on the command line still wins.
    static std::vector<char *> args(*argv, *argv + *argc);
    static char atExitOnly[] = "-detect_leaks=0";
    args.insert(args.begin() + 1, atExitOnly);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
#endif
    return 0;
}
#endif
