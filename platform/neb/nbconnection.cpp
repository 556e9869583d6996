/*
 * Turns a JSON connection model into a pool of devices and packet filters, and back into text.
 * Loading empties the pool, parses the text, creates the devices, then binds the filters to them
 * by device name. Once reads are started, a chunk goes first to the dataReceived hook and then to
 * the filters bound to its device, which report frames through packetReceived. The pool owns
 * devices and extractors and links them by raw pointers without a lock, so loading and clearing
 * must not overlap with lookups or writes.
 */
#include "nbconnection.h"

#include "nbjson.h"
#include "nbpacketextractor.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QVector>

#include <atomic>

namespace {

const QString kFormat = QStringLiteral("TQL connection model");

}  // namespace

// ---- Model text ---------------------------------------------------------------

QByteArray NBConnectionModel::toText() const
{
    QJsonArray devs;
    for (const Device &d : devices)
        devs.append(QJsonObject{{"name", d.name}, {"path", d.fullPath}});
    // The filter header is raw bytes, which a JSON string cannot carry as they are, so it goes as
    // hex digits: the bytes 0xAA 0x55 become "aa55".
    QJsonArray filts;
    for (const Filter &f : filters)
        filts.append(QJsonObject{{"name", f.name},
                                 {"devices", QJsonArray::fromStringList(f.devices)},
                                 {"splitMode", f.splitMode},
                                 {"header", QString::fromLatin1(f.header.toHex())},
                                 {"payloadSize", f.payloadSize}});
    const QJsonObject root{
        {"format", kFormat}, {"version", Version}, {"name", name}, {"devices", devs}, {"filters", filts}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The result is built directly in *model, so fail() empties it again and a caller never sees the
// first half of a broken text. error may be null; on success it is left untouched.
bool NBConnectionModel::fromText(const QByteArray &text, NBConnectionModel *model, QString *error)
{
    *model = NBConnectionModel();
    if (text.trimmed().isEmpty())
        return true;
    auto fail = [&](const QString &reason) {
        *model = NBConnectionModel();
        if (error)
            *error = reason;
        return false;
    };
    QString reason;
    const QJsonDocument doc = NBJson::parse(text, &reason);
    if (doc.isNull())
        return fail(QStringLiteral("damaged text: ") + reason);
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value("format").toString() != kFormat)
        return fail(QStringLiteral("not a connection model"));
    // A version that is missing or not a whole number reads as 0 and is refused by the lower
    // bound.
    const int version = root.value("version").toInt(0);
    if (version < 1 || version > Version)
        return fail(QStringLiteral("unsupported version %1").arg(version));
    if (!root.value("name").isUndefined() && !root.value("name").isString())
        return fail(QStringLiteral("name is not a text"));
    model->name = root.value("name").toString();

    const QJsonValue devs = root.value("devices");
    if (!devs.isUndefined() && !devs.isArray())
        return fail(QStringLiteral("devices is not a list"));
    for (const QJsonValue &v : devs.toArray()) {
        const QJsonObject o = v.toObject();
        // Earlier entries have all been appended, so the current size is the zero-based index of
        // the bad one: a fault in the second device reports "device 1".
        if (!v.isObject() || !o.value("name").isString() || !o.value("path").isString())
            return fail(QStringLiteral("device %1 lacks a name or a path").arg(model->devices.size()));
        model->devices.append({o.value("name").toString(), o.value("path").toString()});
    }

    const QJsonValue filts = root.value("filters");
    if (!filts.isUndefined() && !filts.isArray())
        return fail(QStringLiteral("filters is not a list"));
    for (const QJsonValue &v : filts.toArray()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || !o.value("name").isString() || !o.value("devices").isArray()
            || !o.value("splitMode").isDouble() || !o.value("header").isString()
            || !o.value("payloadSize").isDouble())
            return fail(QStringLiteral("filter %1 is incomplete").arg(model->filters.size()));
        Filter f;
        f.name = o.value("name").toString();
        for (const QJsonValue &d : o.value("devices").toArray())
            f.devices.append(d.toString());
        f.splitMode = o.value("splitMode").toInt();
        f.header = QByteArray::fromHex(o.value("header").toString().toLatin1());
        f.payloadSize = o.value("payloadSize").toInt();
        model->filters.append(f);
    }
    return true;
}

// ---- Pool -----------------------------------------------------------------------

NBConnection::NBConnection() = default;

// Needed although the members would free themselves: m_filters is declared last and so destroyed
// first, while open devices could still feed its extractors. clear() closes the devices before
// that.
NBConnection::~NBConnection()
{
    clear();
}

bool NBConnection::loadModel(const QByteArray &text)
{
    return configureFromString(QString::fromUtf8(text), QString());
}

// A parse failure does not stop the sequence: the model is empty then, yet it still gets a name
// and modelLoaded() still runs. The given name wins over the one in the text, and defaultName()
// fills in when both are empty.
bool NBConnection::configureFromString(const QString &text, const QString &name)
{
    clear();
    NBConnectionModel model;
    QString error;
    const bool ok = NBConnectionModel::fromText(text.toUtf8(), &model, &error);
    if (!ok)
        qWarning().noquote() << "[NBConnection::loadModel] Error: connection model not loaded:" << error;
    if (!name.isEmpty())
        model.name = name;
    if (model.name.isEmpty())
        model.name = defaultName();
    build(model);
    modelLoaded();
    return ok;
}

// Devices must come before filters, as filters are bound by looking up device names. Expects an
// emptied pool, since it only appends. m_model keeps the whole model, including entries skipped
// below, so model() returns them too.
void NBConnection::build(const NBConnectionModel &model)
{
    m_model = model;
    for (const NBConnectionModel::Device &d : model.devices) {
        if (deviceByName(d.name)) {
            qWarning().noquote() << "[NBConnection::loadModel] Warning: device name" << d.name
                                 << "given twice; kept the first";
            continue;
        }
        // Paths are compared in canonical form, so two spellings of one path share a device. With
        // "a" and "b" giving the same path, the second adds "b" to the names of the first entry
        // and creates nothing.
        const QString fullPath = NBIODevice::normalizeFullPath(d.fullPath);
        if (NBIODevice *known = deviceByFullPath(fullPath)) {
            for (auto &e : m_entries)
                if (e->device.get() == known)
                    e->names.append(d.name);
            continue;
        }
        std::unique_ptr<NBIODevice> device(NBIODevice::createFromFullPath(fullPath));
        if (!device) {
            qWarning().noquote() << "[NBConnection::loadModel] Warning: unknown device kind" << d.fullPath
                                 << "of" << d.name;
            continue;
        }
        auto entry = std::make_unique<Entry>();
        entry->fullPath = device->constructFullPath();
        entry->names.append(d.name);
        // The handler keeps this raw pointer. It stays valid while m_entries grows, because the
        // vector moves only the unique_ptr and not the Entry itself. The filter list is empty now
        // but is looked at on each chunk, so filters bound further down are fed as well.
        Entry *raw = entry.get();
        NBIODevice *dev = device.get();
        device->connectEvent(QStringLiteral("dataReceived"), [this, raw, dev](const QByteArray &data) {
            dataReceived(dev, raw->fullPath, data);
            for (NBPacketExtractor *filter : raw->filters)
                filter->feed(data);
        });
        entry->device = std::move(device);
        m_entries.push_back(std::move(entry));
    }

    for (const NBConnectionModel::Filter &f : model.filters) {
        if (!filterNames().contains(f.name)) {
            // An invalid filter is dropped before its name is recorded, so a later filter of the
            // same name can still take its place.
            auto extractor = std::make_unique<NBPacketExtractor>(f.splitMode, f.header, f.payloadSize);
            if (!extractor->isValid()) {
                qWarning().noquote() << "[NBConnection::loadModel] Warning: filter" << f.name
                                     << "has unusable settings" << extractor->constructFullPath();
                continue;
            }
            auto filter = std::make_unique<FilterEntry>();
            filter->name = f.name;
            // Copied because the handler outlives f, which belongs to the caller's model.
            const QString filterName = f.name;
            extractor->connectEvent(
                QStringLiteral("packetReceived"),
                [this, filterName](const QByteArray &packet) { packetReceived(filterName, packet); });
            filter->extractor = std::move(extractor);
            for (const QString &deviceName : f.devices) {
                NBIODevice *device = deviceByName(deviceName);
                if (!device) {
                    qWarning().noquote() << "[NBConnection::loadModel] Warning: filter" << f.name
                                         << "names no device" << deviceName;
                    continue;
                }
                // Two listed names can mean the same device. Without this check the extractor
                // would be fed each of its chunks twice.
                if (filter->devices.contains(device))
                    continue;
                filter->devices.append(device);
                for (auto &e : m_entries)
                    if (e->device.get() == device)
                        e->filters.push_back(filter->extractor.get());
            }
            m_filters.push_back(std::move(filter));
        } else {
            qWarning().noquote() << "[NBConnection::loadModel] Warning: filter name" << f.name
                                 << "given twice; kept the first";
        }
    }
}

QByteArray NBConnection::model() const
{
    return m_model.toText();
}

void NBConnection::clear()
{
    // Readers first: their handlers reach the filters and this pool.
    for (auto &e : m_entries)
        e->device->close();
    // The entries hold raw pointers to the extractors, so they go before the filters that own
    // them.
    m_entries.clear();
    m_filters.clear();
    m_model = NBConnectionModel();
}

// Compares addresses only and never reads through device, so a pointer the pool does not know
// gives null instead of being followed.
const NBConnection::Entry *NBConnection::entryOf(const NBIODevice *device) const
{
    if (!device)
        return nullptr;
    for (const auto &e : m_entries)
        if (e->device.get() == device)
            return e.get();
    return nullptr;
}

QList<NBIODevice *> NBConnection::boundedDevices() const
{
    QList<NBIODevice *> list;
    for (const auto &e : m_entries)
        list.append(e->device.get());
    return list;
}

QStringList NBConnection::deviceNames(const NBIODevice *device) const
{
    const Entry *e = entryOf(device);
    return e ? e->names : QStringList();
}

NBIODevice *NBConnection::deviceByFullPath(const QString &fullPath) const
{
    // Callers mostly pass the canonical text the pool itself reported;
    // normalising builds a device, so it is the second try.
    for (const auto &e : m_entries)
        if (e->fullPath == fullPath)
            return e->device.get();
    const QString canonical = NBIODevice::normalizeFullPath(fullPath);
    for (const auto &e : m_entries)
        if (e->fullPath == canonical)
            return e->device.get();
    return nullptr;
}

NBIODevice *NBConnection::deviceByName(const QString &name) const
{
    for (const auto &e : m_entries)
        if (e->names.contains(name))
            return e->device.get();
    return nullptr;
}

QStringList NBConnection::filterNames() const
{
    QStringList names;
    for (const auto &f : m_filters)
        names.append(f->name);
    return names;
}

QList<NBIODevice *> NBConnection::filterBoundedDevices(const QString &filter) const
{
    for (const auto &f : m_filters)
        if (f->name == filter)
            return f->devices;
    return QList<NBIODevice *>();
}

namespace {
std::atomic<bool> g_fakeMode{false};
}

void NBConnection::setFakeMode(bool fake)
{
    g_fakeMode = fake;
}

bool NBConnection::isFakeMode()
{
    return g_fakeMode;
}

// The pool check comes first, so a foreign device logs an error even in fake mode, while a pool
// device in fake mode fails silently with -1.
long NBConnection::write(NBIODevice *device, const QByteArray &data)
{
    if (!entryOf(device)) {
        qWarning().noquote() << "[NBConnection::write] Error: the device is not in the pool";
        return -1;
    }
    if (g_fakeMode)
        return -1;
    return device->write(data);
}

long NBConnection::writeByFullPath(const QString &fullPath, const QByteArray &data)
{
    NBIODevice *device = deviceByFullPath(fullPath);
    if (!device || g_fakeMode)
        return -1;
    return device->write(data);
}

void NBConnection::startAllThreadedReads()
{
    if (g_fakeMode)
        return;
    for (auto &e : m_entries)
        e->device->startThreadedRead();
}

// Does not look at the fake flag, so reads started before the mode was switched on can still be
// stopped.
void NBConnection::stopAllThreadedReads()
{
    for (auto &e : m_entries)
        e->device->stopThreadedRead();
}
