// Image references of a panel form as the project designer imports them
// into "res/img": any form text, references to an image, to a file that is
// no image, to a folder, a FIFO and to nothing. A second import of the
// rewritten text must change nothing.
#include "fuzzcommon.h"
#include <tqlstudio/form_widget.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <sys/stat.h>

namespace {
QString setUp()
{
    static QString root;
    if (!root.isEmpty())
        return root;
    static int argc = 1;
    static char name[] = "fuzz_form_images";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
    root = TqlFuzz::scratchDir() + QStringLiteral("/project");
    QDir().mkpath(root + QStringLiteral("/res/img"));
    QDir().mkpath(root + QStringLiteral("/icons"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(root + QStringLiteral("/icons/a.png"));
    image.fill(Qt::blue);
    image.save(root + QStringLiteral("/icons/b.dark.png"));
    TestFiles::writeFile(root + QStringLiteral("/icons/notes.txt"), "not an image");
    ::mkfifo(QFile::encodeName(root + QStringLiteral("/icons/fifo")).constData(), 0600);
    QDir::setCurrent(root);
    return root;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = setUp();
    QDir img(root + QStringLiteral("/res/img"));
    for (const QString &f : img.entryList(QDir::Files | QDir::Hidden))
        img.remove(f);
    QString text = QString::fromUtf8(TqlFuzz::bytes(data, size));
    FormWidget::replaceImages(root, text);
    QString again = text;
    FormWidget::replaceImages(root, again);
    if (again != text)
        abort();
    return 0;
}
