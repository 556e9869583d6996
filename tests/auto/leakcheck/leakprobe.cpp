// A program on the X screen that leaks on request, for tst_leakcheck: with
// --foreign <library> it opens a library that is not ours, lets it keep a
// block in its globals and lose another, and closes it again; with --own it
// loses a record of its own. Then it shows a window ("Leak probe") and ends
// with status 0 when the window is closed, or with LeakSanitizer's status
// when the leak check finds what it is to find.

#include <QApplication>
#include <QLabel>
#include <QString>

#include <cstdio>
#include <thread>

#include <dlfcn.h>

namespace {

struct ProbeRecord
{
    QString name;
    int value = 0;
};

// Made on a thread of its own, whose stack is gone when the leak check
// looks: nothing points to the record then. The pointer passes through a
// volatile global, or the compiler would leave out a record nothing reads.
ProbeRecord *volatile lastRecord = nullptr;

void leakOwnRecord()
{
    std::thread([] {
        lastRecord = new ProbeRecord{QStringLiteral("lost"), 1};
        lastRecord = nullptr;
    }).join();
}

bool useForeignLibrary(const char *path)
{
    void *library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "[leakprobe] cannot open %s: %s\n", path, ::dlerror());
        return false;
    }
    using Function = void (*)();
    auto keep = reinterpret_cast<Function>(::dlsym(library, "foreign_keep"));
    auto lose = reinterpret_cast<Function>(::dlsym(library, "foreign_lose"));
    if (!keep || !lose) {
        std::fprintf(stderr, "[leakprobe] %s lacks foreign_keep or foreign_lose\n", path);
        ::dlclose(library);
        return false;
    }
    keep();
    lose();
    ::dlclose(library);
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int foreign = arguments.indexOf(QStringLiteral("--foreign"));
    if (foreign > 0 && (foreign + 1 >= arguments.size()
                        || !useForeignLibrary(arguments.at(foreign + 1).toLocal8Bit().constData())))
        return 2;
    if (arguments.contains(QStringLiteral("--own")))
        leakOwnRecord();
    QLabel window(QStringLiteral("Leak probe"));
    window.setWindowTitle(QStringLiteral("Leak probe"));
    window.resize(240, 80);
    window.show();
    return app.exec();
}
