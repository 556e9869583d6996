// Project packages (".baf"). The first byte chooses the form of the rest:
// even, the package file as it is; odd, a list of chunks from which the
// harness builds the package, sealing each content chunk under the package
// key. The package key derives from a pass phrase with a well-known default,
// so forged but well-sealed members (damaged compressed data, forged
// lengths, hostile names) are input too. Nothing may land outside the
// private folder of the unpacking.
#include "fuzzcommon.h"
#include <kel/chunkstream.h>
#include <neb/nbcrypt.h>
#include <neb/nbpassphrases.h>
#include <shared/tqassembly.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <QDirIterator>

namespace {

QByteArray buildPackage(FuzzedDataProvider &in)
{
    static const QByteArray key = NBCrypt::hash(NBPassPhrases::instance().packagePhrase());
    ChunkStream record;
    while (in.remaining_bytes() > 0) {
        const int id = in.ConsumeIntegralInRange(0, 5);
        const QByteArray bytes = QByteArray::fromStdString(in.ConsumeRandomLengthString(128));
        switch (id) {
        case 2:  // content: the bytes are the compressed form, sealed
            record.add(2, NBCrypt::crypt(in.ConsumeBool() ? qCompress(bytes) : bytes, key));
            break;
        case 5:  // an unknown chunk, raw
            record.addRaw(quint32(in.ConsumeIntegral<uint8_t>()), bytes);
            break;
        default:  // names
            record.add(quint32(id), QString::fromUtf8(bytes.constData(), bytes.size()));
            break;
        }
    }
    QByteArray package("TQA");
    QDataStream out(&package, QIODevice::WriteOnly | QIODevice::Append);
    out << record;
    return package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    QByteArray package;
    if (data[0] & 1) {
        FuzzedDataProvider in(data + 1, size - 1);
        package = buildPackage(in);
    } else {
        package = TqlFuzz::bytes(data + 1, size - 1);
    }
    const QString path = TqlFuzz::inputFile(package, QStringLiteral("p.baf"));
    const QString folder = TqlFuzz::scratchDir() + QStringLiteral("/unpack");
    {
        TQAssembly assembly;
        const QStringList files = assembly.unpack_(path, folder, true);
        const QString inside = assembly.privateDirectory() + QLatin1Char('/');
        for (const QString &file : files)
            if (!file.startsWith(inside) || !QFileInfo(file).isFile())
                abort();
    }
    // The private folder went with the assembly; nothing else was made.
    if (!QDir(folder)
             .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
             .isEmpty())
        abort();
    return 0;
}
