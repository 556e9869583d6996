/*
 * Decides in two passes whether a binary resource package may be handed to Qt. isSound() works on
 * the raw bytes alone: it checks the header, then walks the node tree from the root and adds up
 * the unpacked sizes on the way. imagesFit() has Qt map the same bytes for a moment and reads the
 * images through Qt's own file classes, so it may only run on a package that isSound() has
 * accepted.
 */
#include "resourcepackage.h"

#include <ui_tools/imagelimits.h>

#include <QDirIterator>
#include <QFile>
#include <QResource>
#include <QVector>
#include <QtEndian>

namespace {

// Node flags and sizes of the format.
constexpr quint16 Compressed = 0x01;
constexpr quint16 Directory = 0x02;
constexpr quint16 CompressedZstd = 0x04;
constexpr qint64 NodeSizeV1 = 14;
constexpr qint64 NodeSizeV2 = 22;
constexpr quint32 ZstdMagic = 0xFD2FB528u;

// A view of the package's bytes, which must outlive it unchanged. The read methods check no bounds
// themselves: the range has to be tested with holds() first.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(bytes.size())
    {}
    qint64 size() const { return m_size; }
    // Subtracts instead of adding, so no sum can overflow. With 10 bytes, holds(8, 2) is true and
    // holds(8, 3) is false, as 8 > 7; a length above the size gives a negative limit that no
    // offset meets.
    bool holds(qint64 at, qint64 length) const { return at >= 0 && length >= 0 && at <= m_size - length; }
    quint32 be32(qint64 at) const { return qFromBigEndian<quint32>(m_data + at); }
    quint16 be16(qint64 at) const { return qFromBigEndian<quint16>(m_data + at); }
    quint8 byte(qint64 at) const { return m_data[at]; }
    // Goes from the last byte to the first, so the last one ends up highest: 28 B5 2F FD gives
    // 0xFD2FB528. More than 8 bytes would not fit the result.
    quint64 le(qint64 at, int length) const
    {
        quint64 v = 0;
        for (int i = length - 1; i >= 0; --i)
            v = (v << 8) | m_data[at + i];
        return v;
    }

private:
    const uchar *m_data;
    qint64 m_size;
};

// The content size a zstd frame declares; -1 when it declares none or the
// header is cut short.
qint64 zstdContentSize(const Reader &r, qint64 at, qint64 length)
{
    if (length < 5 || r.le(at, 4) != ZstdMagic)
        return -1;
    const quint8 descriptor = r.byte(at + 4);
    const int sizeFlag = descriptor >> 6;
    const bool singleSegment = descriptor & 0x20;
    const int dictionaryBytes[] = {0, 1, 2, 4};
    const int sizeBytes[] = {singleSegment ? 1 : 0, 2, 4, 8};
    // The size field comes after the magic, the descriptor, a window byte (left out in a single
    // segment) and the dictionary id. Descriptor 0x60 means size flag 1, single segment and no
    // dictionary, so two bytes at at + 5.
    const qint64 field = at + 5 + (singleSegment ? 0 : 1) + dictionaryBytes[descriptor & 3];
    const int bytes = sizeBytes[sizeFlag];
    if (bytes == 0 || field + bytes > at + length)
        return -1;
    // The two-byte form is stored less 256: a stored 44 means 300.
    const quint64 value = r.le(field, bytes) + (bytes == 2 ? 256 : 0);
    // Clamped before the cast, since an eight-byte value could turn negative as qint64. One above
    // the limit is still refused by the caller.
    return value > quint64(ResourcePackage::MaxUnpackedSize) ? ResourcePackage::MaxUnpackedSize + 1
                                                             : qint64(value);
}

// A name as the resource compiler writes one: a path segment, so not empty,
// not "." or "..", and without a slash. (A folder's child of an empty name
// is the folder itself to Qt: walking the tree would never end.)
bool isPlainName(const Reader &r, qint64 at, int length)
{
    if (length == 0)
        return false;
    // Can only stay true for one or two characters that are all dots, so "..." is accepted as a
    // name.
    bool dots = length <= 2;
    for (int i = 0; i < length; ++i) {
        const quint16 c = r.be16(at + 2 * i);
        if (c == '/' || c == 0)
            return false;
        dots = dots && c == '.';
    }
    return !dots;
}

}  // namespace

bool ResourcePackage::isSound(const QByteArray &package, QString *why)
{
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const Reader r(package);
    if (!r.holds(0, 20) || !package.startsWith("qres"))
        return fail(QStringLiteral("no resource package header"));
    const quint32 version = r.be32(4);
    if (version < 1 || version > 3)
        return fail(QStringLiteral("unknown version %1").arg(version));
    if (version >= 3 && !r.holds(0, 24))
        return fail(QStringLiteral("header cut short"));
    const qint64 tree = r.be32(8);
    const qint64 data = r.be32(12);
    const qint64 names = r.be32(16);
    const qint64 nodeSize = version >= 2 ? NodeSizeV2 : NodeSizeV1;
    // Room for one whole node makes nodeCount at least 1, which seen[0] below relies on.
    if (!r.holds(tree, nodeSize) || data >= r.size() || names >= r.size())
        return fail(QStringLiteral("offsets outside the package"));
    // An upper bound, not the real number of nodes: whatever follows the tree is counted in as
    // well. 100 bytes from the tree on give 4 nodes of 22 bytes.
    const qint64 nodeCount = (r.size() - tree) / nodeSize;

    // Every node once, from the root: no node outside the tree, no cycle.
    QVector<bool> seen(int(nodeCount), false);
    qint64 unpackedInAll = 0;
    QVector<qint64> pending{0};
    seen[0] = true;
    // An explicit stack rather than recursion, so deep folders cost no call stack. A node is
    // marked as seen when it is appended, so it enters the list once and the loop ends.
    while (!pending.isEmpty()) {
        const qint64 node = pending.takeLast();
        const qint64 at = tree + node * nodeSize;
        const quint16 flags = r.be16(at + 4);
        if (node != 0) {
            const qint64 name = names + r.be32(at);
            // A name is a 16-bit length, four more bytes, then two bytes per character. The first
            // test must pass before the length may be read for the second.
            if (!r.holds(name, 6) || !r.holds(name + 6, 2 * qint64(r.be16(name))))
                return fail(QStringLiteral("name of node %1 outside the package").arg(node));
            if (!isPlainName(r, name + 6, r.be16(name)))
                return fail(QStringLiteral("name of node %1 is no plain name").arg(node));
        } else if (!(flags & Directory)) {
            return fail(QStringLiteral("the root is no folder"));
        }
        if (flags & Directory) {
            const qint64 count = r.be32(at + 6);
            const qint64 first = r.be32(at + 10);
            // first is tested before the subtraction, which therefore stays at or above zero. With
            // 4 nodes, first 3 and count 1 pass, while first 3 and count 2 fail.
            if (first > nodeCount || count > nodeCount - first)
                return fail(QStringLiteral("children of node %1 outside the tree").arg(node));
            for (qint64 child = first; child < first + count; ++child) {
                if (seen[int(child)])
                    return fail(QStringLiteral("node %1 reached twice").arg(child));
                seen[int(child)] = true;
                pending.append(child);
            }
            continue;
        }
        const qint64 block = data + r.be32(at + 10);
        if (!r.holds(block, 4) || !r.holds(block + 4, r.be32(block)))
            return fail(QStringLiteral("data of node %1 outside the package").arg(node));
        const qint64 length = r.be32(block);
        qint64 unpacked = length;
        // The zstd flag wins when both flags are set. A plain file keeps its stored length, which
        // the bounds check above has already tied to the package's size.
        if (flags & CompressedZstd)
            unpacked = zstdContentSize(r, block + 4, length);
        else if (flags & Compressed)
            unpacked = length >= 4 ? qint64(r.be32(block + 4)) : -1;
        if ((flags & (Compressed | CompressedZstd)) && (unpacked < 0 || unpacked > MaxUnpackedSize))
            return fail(QStringLiteral("compressed data of node %1 claims no size or too much").arg(node));
        // Each file is unpacked whole when it is opened, the look at its
        // images included.
        unpackedInAll += unpacked;
        if (unpackedInAll > MaxTotalUnpackedSize)
            return fail(QStringLiteral("its files unpack to more than %1 MiB in all")
                            .arg(MaxTotalUnpackedSize / (1024 * 1024)));
    }
    return true;
}

// Needs a sound package and, unlike isSound(), a why that is not null.
bool ResourcePackage::imagesFit(const QByteArray &package, QString *why)
{
    // A root no path of the program or of a form names.
    static int looks = 0;
    // The counter gives each look a fresh root, so two looks never share a path.
    const QString root = QStringLiteral("/.tql-package-look-%1").arg(++looks);
    const auto *data = reinterpret_cast<const uchar *>(package.constData());
    // Qt keeps using these bytes in place, so the package has to stay alive and unchanged until it
    // is unregistered below.
    if (!QResource::registerResource(data, root)) {
        *why = QStringLiteral("Qt does not map it");
        return false;
    }
    ImageLimits::Tally images;
    bool fit = true;
    const QString mapped = QLatin1Char(':') + root;
    // Without QDir::Hidden, files whose names start with a dot would escape the look.
    QDirIterator it(mapped, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (fit && it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // The reason names the path without the temporary root: ":/.tql-package-look-1/a/b.png" is
        // reported as ":/a/b.png".
        if (file.open(QIODevice::ReadOnly))
            fit = images.addDevice(&file, QStringLiteral(":") + path.mid(mapped.size()), why);
    }
    // Reached whether or not the images fit; it takes the same pointer and root as the
    // registration.
    QResource::unregisterResource(data, root);
    return fit;
}
