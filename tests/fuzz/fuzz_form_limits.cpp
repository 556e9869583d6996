// The form loader's bounds (FormLimits, ImageLimits) on any text: the form
// scan (nesting, objects, image paths, strings), the markup and image
// references of one text, and the input as an image file judged from its
// header (each image of it). Beside the input lie an image, a file that is
// no image and a FIFO, which the input may name.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <ui_tools/formlimits.h>
#include <ui_tools/imagelimits.h>

#include <QBuffer>
#include <QImage>
#include <QResource>

#include <sys/stat.h>

namespace {

QDir setUp()
{
    static QString root;
    if (root.isEmpty()) {
        root = TqlFuzz::scratchDir() + QStringLiteral("/limits");
        QDir().mkpath(root);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::green);
        image.save(root + QStringLiteral("/a.png"));
        TestFiles::writeFile(root + QStringLiteral("/notes.txt"), "not an image");
        ::mkfifo(QFile::encodeName(root + QStringLiteral("/fifo.png")).constData(), 0600);
    }
    return QDir(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir dir = setUp();
    QByteArray input = TqlFuzz::bytes(data, size);
    QString why;
    FormLimits::check(input, dir, &why);

    ImageLimits::Tally texts;
    FormLimits::checkText(QString::fromUtf8(input), dir, &texts, &why);

    for (const char *name : {"x.png", "x.ico", "x"}) {
        QBuffer buffer(&input);
        buffer.open(QIODevice::ReadOnly);
        ImageLimits::Tally images;
        images.addDevice(&buffer, QLatin1String(name), &why);
    }
    return 0;
}
