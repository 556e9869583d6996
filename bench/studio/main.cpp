// tql_bench_studio [--scripts N] [--images M] [--runs R] [--quick]
//
// Builds the project package of a project with N scripts (about 4 kB each)
// and M images (PNG, 64 x 64, noise, so they do not compress away) the way
// "Build assembly ..." does, and beside it packs the same files with
// tar czf, the common way to bundle a folder.
#include <common/benchstats.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <shared/tqruntime.h>
#include <tqlstudio/form_widget.h>
#include <tqlstudio/tql_studio.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {
const QString Bench = QStringLiteral("studio");

QByteArray script(int i)
{
    QByteArray text = "// script " + QByteArray::number(i) + "\n";
    while (text.size() < 4000)
        text += "function f" + QByteArray::number(i) + "_" + QByteArray::number(text.size())
                + "(x) { return x * " + QByteArray::number(text.size()) + "; }\n";
    return text;
}
}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int scripts = 100, images = 200, runs = 7;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            scripts = 20;
            images = 40;
            runs = 3;
        } else if (args.at(i) == QLatin1String("--scripts") && i + 1 < args.size()) {
            scripts = qMax(1, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--images") && i + 1 < args.size()) {
            images = qMax(1, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qMax(1, args.at(++i).toInt());
        } else {
            fprintf(stderr, "usage: tql_bench_studio [--scripts N] [--images M] [--runs R] [--quick]\n");
            return 2;
        }
    }
    ScratchHome home;
    QTemporaryDir work;
    if (!home.apply() || !work.isValid() || !QDir::setCurrent(work.path())) {
        fprintf(stderr, "[bench] no folder to work in\n");
        return 1;
    }
    QCoreApplication::setApplicationName(QStringLiteral("tqlstudio"));
    fprintf(stderr, "[bench] %s\n", qPrintable(benchMachine()));

    // The project: scripts, a form naming every image, the images in res/img.
    QDir().mkpath(QStringLiteral("res/img"));
    TQL::ServerProject project;
    QStringList files;
    for (int i = 0; i < scripts; ++i) {
        const QString name = QStringLiteral("s%1.qs").arg(i);
        TestFiles::writeFile(name, script(i));
        project.addScriptFile(name);
        files << name;
    }
    QByteArray icons;
    QRandomGenerator random(7);
    for (int i = 0; i < images; ++i) {
        QImage image(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, random.generate());
        const QString name = QStringLiteral("res/img/i%1.png").arg(i);
        image.save(name);
        files << name;
        icons += "<widget class=\"QPushButton\" name=\"b" + QByteArray::number(i)
                 + "\"><property name=\"icon\"><iconset><normaloff>" + name.toUtf8()
                 + "</normaloff></iconset></property></widget>";
    }
    QByteArray form = FormWidget::skeleton(QStringLiteral("Panel"));
    form.replace("</widget><resources/>", icons + "</widget><resources/>");
    TestFiles::writeFile(QStringLiteral("plant.ui"), form);
    files << QStringLiteral("plant.ui");
    project.makeEmptyNames(QStringLiteral("plant.tqproj"));
    project.save(QStringLiteral("plant.tqproj"));
    files << QStringLiteral("plant.tqproj");

    QVector<double> build, tar;
    qint64 packageBytes = 0, tarBytes = 0;
    {
        TqlStudio window;
        window.load(work.filePath(QStringLiteral("plant.tqproj")));
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            if (!window.makeAssembly(work.filePath(QStringLiteral("out.baf")))) {
                fprintf(stderr, "[bench] the package was not written\n");
                return 1;
            }
            build << clock.nsecsElapsed() / 1e6;
            packageBytes = QFileInfo(work.filePath(QStringLiteral("out.baf"))).size();
            clock.restart();
            QProcess peer;
            peer.start(QStringLiteral("tar"),
                       QStringList{QStringLiteral("czf"), QStringLiteral("out.tgz")} + files);
            if (!peer.waitForFinished(120000) || peer.exitCode() != 0) {
                fprintf(stderr, "[bench] tar failed\n");
                return 1;
            }
            tar << clock.nsecsElapsed() / 1e6;
            tarBytes = QFileInfo(work.filePath(QStringLiteral("out.tgz"))).size();
        }
    }
    const BenchStats b = benchStats(build), t = benchStats(tar);
    benchResult(Bench, QStringLiteral("build package, %1 scripts, %2 images").arg(scripts).arg(images), b,
                QStringLiteral("ms"), QStringLiteral("%1 bytes").arg(packageBytes));
    benchResult(Bench, QStringLiteral("tar czf of the same files"), t, QStringLiteral("ms"),
                QStringLiteral("%1 bytes").arg(tarBytes));
    benchValue(Bench, QStringLiteral("build / tar czf"), b.median / t.median, QStringLiteral("x"));
    return 0;
}
