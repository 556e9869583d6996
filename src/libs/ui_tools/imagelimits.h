#pragma once
// Bounds on the images a form shows, judged before anything decodes them.
// An image file is small beside what it becomes: a 30000 x 30000 PNG of one
// colour takes under a megabyte and decodes to 3.4 GiB. So every image a
// form reaches from outside input (the files of a resource package, the
// icons, pixmaps and style sheets of a form, the pictures and backgrounds
// of its rich text, "data:" URLs included, and the texts a state diff
// sets) has its size read from its header (QImageReader::size(), no
// pixel decoded) and is refused past these bounds. A file with several
// images (an icon file) counts each of them, an icon stored as PNG at the
// size of its PNG (which Qt decodes it to, whatever the icon's directory
// says).
//
// Local files are read only when they are regular files of at most
// MaxFileBytes: rich text reads a named file whole (a device such as
// /dev/zero would never end) and opening a FIFO would wait for a writer.
//
// Stateless; GUI thread (rich text is taken apart by a QTextDocument).

#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>
#include <ui_tools/tql_ui_tools_export.h>

class QIODevice;

class TQL_UI_TOOLS_EXPORT ImageLimits
{
public:
    // Pixels a side, and what one image takes decoded (at least 4 bytes a
    // pixel: a pixmap is drawn in 32 bits whatever its file holds).
    static constexpr int MaxSide = 16384;
    static constexpr qint64 MaxImageBytes = 256 * 1024 * 1024;
    // What the images of one source (a package, a form, one text) take
    // decoded, all together.
    static constexpr qint64 MaxTotalBytes = 1024 * 1024 * 1024;
    // A local file judged as an image.
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

    // The images of one source, counted at every place that names them:
    // each holds a decoded copy of its own.
    class Tally
    {
    public:
        // Judges what the reference names: a resource (":/..." or "qrc:"),
        // a "data:" URL, a "file:" URL or a path (relative ones resolved
        // against dir); each place that names an image counts, a file is
        // read once. False with the reason in *why when it is refused.
        bool addReference(const QString &reference, const QDir &dir, QString *why);
        // Judges the images of a device (open for reading); name says
        // where they come from in *why and gives the format a suffix.
        bool addDevice(QIODevice *device, const QString &name, QString *why);
        // Every image reference of a style sheet or a rich text.
        bool addText(const QString &text, const QDir &dir, QString *why);
        qint64 bytes() const { return m_bytes; }

    private:
        bool judge(QIODevice *device, const QString &name, const QByteArray &format, qint64 *bytes,
                   QString *why);
        bool add(qint64 bytes, const QString &name, QString *why);

        qint64 m_bytes = 0;
        // Decoded bytes of each file or URL judged.
        QHash<QString, qint64> m_judged;
    };

    // The image references of a style sheet ("url(...)", quotes taken off)
    // and, when the text holds markup, of it as rich text: the sources of
    // its pictures and its background images, as Qt's rich text keeps them.
    static QStringList references(const QString &text);
};
