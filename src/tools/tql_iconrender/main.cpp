// Draws the programs' pictures from their SVG sources into PNG files, for
// the resources the build compiles into the programs and libraries
// (tql_add_icons in cmake/TqlBuild.cmake). The build runs it; nothing
// ships it.
//
//   tql_iconrender <output folder> <picture.svg>...
//
// Each source becomes <output folder>/<name>.png at the size its SVG gives
// (width and height, else its view box), on a transparent ground. A
// source that does not read as SVG, has no size or is larger than
// 4096 x 4096, or a PNG that cannot be written, ends the program with a
// line on standard error and exit code 1.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

namespace {

int fail(const QString &text)
{
    fprintf(stderr, "[tql_iconrender] Error: %s\n", qPrintable(text));
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    // Texts in the pictures need the font database; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return fail(QStringLiteral("usage: tql_iconrender <output folder> <picture.svg>..."));
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path()))
        return fail(QStringLiteral("cannot make the folder %1").arg(out.path()));

    for (int i = 2; i < args.size(); ++i) {
        const QString source = args.at(i);
        QSvgRenderer renderer;
        if (!renderer.load(source) || !renderer.isValid())
            return fail(QStringLiteral("%1 is no readable SVG").arg(source));
        const QSize size = renderer.defaultSize();
        if (size.isEmpty() || size.width() > 4096 || size.height() > 4096)
            return fail(QStringLiteral("%1 has the size %2 x %3; it needs 1 to 4096 each way")
                            .arg(source)
                            .arg(size.width())
                            .arg(size.height()));
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            renderer.render(&painter);
        }
        const QString target = out.filePath(QFileInfo(source).completeBaseName() + QStringLiteral(".png"));
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly)
            || !image.convertToFormat(QImage::Format_ARGB32).save(&file, "PNG") || !file.commit())
            return fail(QStringLiteral("cannot write %1").arg(target));
    }
    return 0;
}
