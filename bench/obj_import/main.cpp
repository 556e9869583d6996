// The OBJ importer on a large generated model, beside the floor under it,
// in the same run on the same file.
//
//   tql_bench_obj_import [--triangles N] [--runs R] [--quick]
//
// The model: a square grid of N triangles (default 1,000,000), every
// vertex with a texture point and a normal, faces written v/vt/vn, one
// group and one material. Per run, each in a child process of its own so
// that its peak memory is its own:
//   lines   QFile::readLine over the file, each line trimmed and split at
//           spaces, the parts counted (the least any text importer does);
//   import  loadFromOBJFile of the file, the tree then deleted.
// Figures: median and p99 of the time, the peak memory each adds, and the
// ratio of the medians.

#include <common/benchstats.h>
#include <glstage/globjectbase.h>
#include <glstage/loaderobj.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString Bench = QStringLiteral("obj_import");

bool writeModel(const QString &path, int triangles)
{
    const int cells = qMax(1, triangles / 2);
    const int side = int(std::ceil(std::sqrt(double(cells))));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray out;
    out.reserve(1 << 20);
    auto flush = [&]() {
        if (f.write(out) != out.size())
            return false;
        out.clear();
        return true;
    };
    out += "# generated grid\nmtllib none.mtl\n";
    const int points = side + 1;
    for (int y = 0; y < points; ++y)
        for (int x = 0; x < points; ++x) {
            const double h = std::sin(x * 0.1) * std::cos(y * 0.1);
            out += "v " + QByteArray::number(x * 0.01, 'f', 4) + ' ' + QByteArray::number(y * 0.01, 'f', 4) + ' ' +
                   QByteArray::number(h, 'f', 4) + '\n';
            out += "vt " + QByteArray::number(double(x) / side, 'f', 4) + ' ' +
                   QByteArray::number(double(y) / side, 'f', 4) + '\n';
            out += "vn 0 0 1\n";
            if (out.size() > (1 << 20) && !flush())
                return false;
        }
    out += "g grid\nusemtl surface\n";
    int written = 0;
    for (int y = 0; y < side && written < triangles; ++y)
        for (int x = 0; x < side && written < triangles; ++x) {
            const int a = y * points + x + 1, b = a + 1, c = a + points, d = c + 1;
            auto corner = [](int i) {
                const QByteArray n = QByteArray::number(i);
                return n + '/' + n + '/' + n;
            };
            out += "f " + corner(a) + ' ' + corner(b) + ' ' + corner(d) + '\n';
            if (++written < triangles)
                out += "f " + corner(a) + ' ' + corner(d) + ' ' + corner(c) + '\n';
            ++written;
            if (out.size() > (1 << 20) && !flush())
                return false;
        }
    return flush();
}

// Kilobytes of a line of /proc/self/status ("VmHWM:", "VmRSS:").
double statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toDouble();
    return 0;
}

struct Sample
{
    double ms = -1;
    double peakMb = 0;
    double check = 0;
};

// Runs the work in a child process: its time and the peak memory it added
// to what the child started with.
Sample inChild(const std::function<double()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Sample();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Sample s;
        const double before = statusKb("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        s.check = work();
        s.ms = clock.nsecsElapsed() / 1e6;
        s.peakMb = (statusKb("VmHWM:") - before) / 1024;
        const ssize_t n = write(fds[1], &s, sizeof s);
        _exit(n == ssize_t(sizeof s) ? 0 : 1);
    }
    close(fds[1]);
    Sample s;
    if (pid < 0 || read(fds[0], &s, sizeof s) != ssize_t(sizeof s))
        s = Sample();
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return s;
}

double readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    double parts = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        parts += line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    }
    return parts;
}

double import(const QString &path)
{
    GLObjectBase *root = loadFromOBJFile(path, 1.f);
    double triangles = 0;
    if (root)
        for (const GLObjectBase *c : root->children())
            triangles += c->vbo.vertices.size() / 9;
    delete root;
    return triangles;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int triangles = 1000000, runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            triangles = 100000;
            runs = 3;
        } else if (args.at(i) == QLatin1String("--triangles") && i + 1 < args.size()) {
            triangles = qMax(2, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qMax(1, args.at(++i).toInt());
        } else {
            fprintf(stderr, "usage: tql_bench_obj_import [--triangles N] [--runs R] [--quick]\n");
            return 2;
        }
    }
    // The importer's log lines would only measure the terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    fprintf(stderr, "[bench] %s\n", qPrintable(benchMachine()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.obj"));
    if (!dir.isValid() || !writeModel(path, triangles)) {
        fprintf(stderr, "[bench] the model could not be written\n");
        return 1;
    }
    fprintf(stderr, "[bench] %d triangles, file of %lld bytes\n", triangles, QFileInfo(path).size());

    QVector<double> lineMs, importMs, linePeak, importPeak;
    for (int r = 0; r < runs; ++r) {
        const Sample lines = inChild([&path] { return readLines(path); });
        const Sample loaded = inChild([&path] { return import(path); });
        if (lines.ms < 0 || loaded.ms < 0 || loaded.check != triangles) {
            fprintf(stderr, "[bench] a run failed (%g triangles imported)\n", loaded.check);
            return 1;
        }
        lineMs << lines.ms;
        importMs << loaded.ms;
        linePeak << lines.peakMb;
        importPeak << loaded.peakMb;
    }
    const BenchStats l = benchStats(lineMs), i = benchStats(importMs);
    benchResult(Bench, QStringLiteral("lines: readLine and split"), l, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("import: loadFromOBJFile"), i, QStringLiteral("ms"));
    benchValue(Bench, QStringLiteral("import / lines"), i.median / l.median, QStringLiteral("x"));
    benchResult(Bench, QStringLiteral("lines peak memory"), benchStats(linePeak), QStringLiteral("MB"));
    benchResult(Bench, QStringLiteral("import peak memory"), benchStats(importPeak), QStringLiteral("MB"),
                QStringLiteral("%1 bytes of buffers").arg(qint64(triangles) * (9 + 9 + 6) * 4));
    return 0;
}
