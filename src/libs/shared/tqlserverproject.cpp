/*
 * Converts a server project between memory and its project file, and keeps its script list and
 * file names consistent. save() packs the fields into a chunk record behind the magic bytes;
 * load() unpacks one into a temporary project and assigns it only when its version is usable.
 * Device pacing entries are records of their own, nested in one chunk of the project record.
 * Failures are reported through showError(), which uses the process-wide hook set by
 * setMessageHook().
 */
#include "tqlserverproject.h"

#include "tqlrecord_p.h"
#include <kel/chunkstream.h>

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <neb/nbsavefile.h>

namespace {

// The array also holds the closing zero, five bytes in all, so save() writes an explicit 4 and
// load() compares just the four letters.
const char Magic[] = "TQPF";

TQL::ServerProject::MessageHook messageHook = nullptr;

// A modal box would hang a program that has no screen to show it on.
bool canShowBoxes()
{
    // The cast gives null when there is no application object and also when the program runs on a
    // plain QCoreApplication, where widgets can't be used.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void showError(const char *where, const QString &text)
{
    qWarning().noquote() << where << text;
    // A hook replaces the box completely; the text has already been logged by then.
    if (messageHook) {
        messageHook(text);
        return;
    }
    if (canShowBoxes())
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Server Project"), text,
                              QMessageBox::Ok);
}

QString openFailure(const QString &path)
{
    return QStringLiteral("Can`t open \"%1\"!").arg(path);
}

QByteArray deviceParametersPayload(const QVector<TQL::DeviceParameters> &list)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    TQLRecord::prepare(s);
    // The count goes first because the entries carry no end mark; readDeviceParameters() relies on
    // it.
    s << quint32(list.size());
    for (const TQL::DeviceParameters &p : list)
        s << p;
    return bytes;
}

// A stream error empties the list: a half-read list would pace the wrong
// devices.
QVector<TQL::DeviceParameters> readDeviceParameters(const QByteArray &payload)
{
    QVector<TQL::DeviceParameters> list;
    QDataStream s(payload);
    TQLRecord::prepare(s);
    quint32 count = 0;
    s >> count;
    // The count comes from the file, so no memory is reserved from it: with a count of 1000 and
    // data for two entries, the third read fails and ends the loop.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        TQL::DeviceParameters p;
        s >> p;
        if (s.status() == QDataStream::Ok)
            list.append(p);
    }
    if (s.status() != QDataStream::Ok)
        list.clear();
    return list;
}

QByteArray projectRecord(const TQL::ServerProject &p)
{
    // The chunk ids are the file format. Each must match its case in readProjectRecord(), and an
    // id already used in stored files can't be given to another field.
    ChunkStream cs;
    cs.add(1, p.version)
        .add(2, p.scriptFiles)
        .add(3, p.uiFile)
        .add(4, p.datFile)
        .add(5, p.varFile)
        .add(6, p.cmFile)
        .add(7, p.mainScript)
        .add(8, p.resourceDirs);
    cs.add(9, p.schemeFile).add(10, p.databaseFile);
    // The payload is already encoded, count and entries together, so it is added raw and read back
    // by readDeviceParameters() instead of TQLRecord::decode().
    cs.addRaw(11, deviceParametersPayload(p.deviceParameters));
    return cs.data();
}

void readProjectRecord(const ChunkStream &cs, TQL::ServerProject &p)
{
    // Order doesn't matter here. A field without a chunk keeps the value it had in p, and an
    // unknown id is skipped, so a file with extra chunks still loads.
    for (const ChunkStream::Chunk &c : cs.chunks()) {
        switch (c.id) {
        case 1:
            TQLRecord::decode(c.payload, p.version);
            break;
        case 2:
            TQLRecord::decode(c.payload, p.scriptFiles);
            break;
        case 3:
            TQLRecord::decode(c.payload, p.uiFile);
            break;
        case 4:
            TQLRecord::decode(c.payload, p.datFile);
            break;
        case 5:
            TQLRecord::decode(c.payload, p.varFile);
            break;
        case 6:
            TQLRecord::decode(c.payload, p.cmFile);
            break;
        case 7:
            TQLRecord::decode(c.payload, p.mainScript);
            break;
        case 8:
            TQLRecord::decode(c.payload, p.resourceDirs);
            break;
        case 9:
            TQLRecord::decode(c.payload, p.schemeFile);
            break;
        case 10:
            TQLRecord::decode(c.payload, p.databaseFile);
            break;
        case 11:
            p.deviceParameters = readDeviceParameters(c.payload);
            break;
        default:
            break;
        }
    }
}

}  // namespace

namespace TQL {

ServerProject::MessageHook ServerProject::setMessageHook(MessageHook hook)
{
    MessageHook previous = messageHook;
    messageHook = hook;
    return previous;
}

bool ServerProject::load(const QString &path, bool showErrors)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (showErrors)
            showError("[ServerProject::load]", openFailure(path));
        return false;
    }
    // A file shorter than four bytes gives a shorter array, which differs from the magic and is
    // refused here too.
    if (file.read(4) != QByteArray(Magic)) {
        if (showErrors)
            showError("[ServerProject::load]", QStringLiteral("This file is not Tql Studio project!"));
        return false;
    }
    QDataStream in(&file);
    TQLRecord::prepare(in);
    ChunkStream cs;
    in >> cs;  // a damaged record keeps the chunks read before the damage

    // Starting from a fresh project means a field without a chunk gets its default, not the value
    // this object held before the call.
    ServerProject read;
    read.version = 0;  // a record without chunk 1 is refused
    readProjectRecord(cs, read);
    if (read.version <= 0) {
        if (showErrors)
            showError("[ServerProject::load]", QStringLiteral("File version doesn`t match!"));
        return false;
    }
    *this = read;
    return true;
}

bool ServerProject::save(const QString &path) const
{
    if (path.isEmpty())
        return false;
    // Written beside the old file and renamed over it only when every byte
    // went out: a full disk never truncates the only copy of a project.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        showError("[ServerProject::save]", openFailure(path));
        return false;
    }
    file.write(Magic, 4);
    QDataStream out(&file);
    TQLRecord::prepare(out);
    out << projectRecord(*this);
    // The stream status is tested first, so a failed write never reaches the commit; QSaveFile
    // then drops its temporary file when it is destroyed.
    if (out.status() != QDataStream::Ok || !NBSaveFile::commit(file)) {
        showError("[ServerProject::save]", openFailure(path));
        return false;
    }
    return true;
}

void ServerProject::makeEmptyNames(const QString &baseName)
{
    QString base = baseName;
    // The complete suffix starts at the first dot of the file name: "plant.v2.tqproj" has
    // "v2.tqproj" and leaves "plant." and then "plant". A name without a dot is kept whole.
    const QString suffix = QFileInfo(baseName).completeSuffix();
    base.chop(suffix.size());
    if (base.endsWith(QLatin1Char('.')))
        base.chop(1);
    const auto fill = [&base](QString &name, const char *ext) {
        if (name.isEmpty())
            name = base + QLatin1String(ext);
    };
    fill(uiFile, ".ui");
    fill(datFile, ".dat");
    fill(varFile, ".var");
    fill(cmFile, ".cm");
}

bool ServerProject::addScriptFile(const QString &fileName)
{
    if (fileName.isEmpty() || scriptFiles.contains(fileName))
        return false;
    scriptFiles.append(fileName);
    // The first script added becomes the main one, which keeps mainScript an entry of scriptFiles.
    if (mainScript.isEmpty())
        mainScript = fileName;
    return true;
}

void ServerProject::removeScriptFile(const QString &fileName)
{
    if (fileName.isEmpty() || !scriptFiles.contains(fileName))
        return;
    scriptFiles.removeAll(fileName);
    // Removing the main script hands the role to the first one left: with a, b, c and main script
    // a, removing a makes b the main script. Removing another script leaves the choice alone.
    if (mainScript == fileName)
        mainScript = scriptFiles.isEmpty() ? QString() : scriptFiles.first();
}

QString ServerProject::mainScriptText(const QDir &dir) const
{
    if (mainScript.isEmpty())
        return QString();
    // An absolute mainScript is used as it stands; a relative one is resolved against dir.
    QFile file(dir.absoluteFilePath(mainScript));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    if (bytes.isNull())
        return QString();
    // The search for a zero byte is bounded by the size, so text without one is taken to its end.
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

QStringList ServerProject::getAssFiles() const
{
    // Names that are empty are listed as well, so the result has at least three entries; the form
    // file is not among them.
    return scriptFiles + QStringList{datFile, varFile, cmFile};
}

DeviceParameters ServerProject::deviceParameterByName(const QString &name) const
{
    // A miss returns an entry with an empty name, which is how a caller can tell it from a stored
    // one.
    for (const DeviceParameters &p : deviceParameters)
        if (p.name == name)
            return p;
    return DeviceParameters();
}

bool ServerProject::operator==(const ServerProject &o) const
{
    // The order of scripts, directories and devices counts, not just their contents.
    return version == o.version && scriptFiles == o.scriptFiles && resourceDirs == o.resourceDirs
           && schemeFile == o.schemeFile && databaseFile == o.databaseFile && uiFile == o.uiFile
           && datFile == o.datFile && varFile == o.varFile && cmFile == o.cmFile && mainScript == o.mainScript
           && deviceParameters == o.deviceParameters;
}

}  // namespace TQL

QDataStream &operator<<(QDataStream &out, const TQL::DeviceParameters &p)
{
    ChunkStream cs;
    // The flag must be added before the interval, since the reader tells the two chunks with id 2
    // apart by their order alone.
    cs.add(1, p.name).add(2, p.enabled).add(2, p.interval);
    return out << cs;
}

QDataStream &operator>>(QDataStream &in, TQL::DeviceParameters &p)
{
    p = TQL::DeviceParameters();
    ChunkStream cs;
    in >> cs;
    // Marks that the flag's chunk has passed. For the chunks 1, 2, 2 the first 2 sets enabled and
    // the second sets interval; with a single 2 the interval stays at 20.0.
    bool flagSeen = false;
    for (const ChunkStream::Chunk &c : cs.chunks()) {
        if (c.id == 1) {
            TQLRecord::decode(c.payload, p.name);
        } else if (c.id == 2) {
            if (!flagSeen)
                TQLRecord::decode(c.payload, p.enabled);
            else
                TQLRecord::decode(c.payload, p.interval);
            flagSeen = true;
        }
    }
    return in;
}
