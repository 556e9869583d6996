#pragma once
// Device pool of a project: named devices opened from their full paths,
// read by one thread each, and packet filters that cut frames out of the
// bytes of the devices bound to them.
//
// The pool is loaded from a connection model (NBConnectionModel, text fixed
// in docs/platform-io.md). Load, clear and the thread start/stop run on the
// owner's thread; lookups and write() may run anywhere while the pool is
// loaded. The received-data hooks run on the devices' read threads.

#include "nbiodevice.h"
#include <neb/neb_export.h>

#include <QList>
#include <QVector>

#include <memory>
#include <vector>

class NBPacketExtractor;

// The connection model: a name, named devices with their full paths and
// packet filters. Several names may give the same full path; they then name
// one device of the pool.
struct NEB_EXPORT NBConnectionModel
{
    struct Device
    {
        QString name;
        QString fullPath;
        bool operator==(const Device &o) const { return name == o.name && fullPath == o.fullPath; }
    };
    struct Filter
    {
        QString name;
        QStringList devices;  // names of the devices whose bytes it reads
        int splitMode = 1;
        QByteArray header;
        int payloadSize = 0;
        bool operator==(const Filter &o) const
        {
            return name == o.name && devices == o.devices && splitMode == o.splitMode && header == o.header
                   && payloadSize == o.payloadSize;
        }
    };

    static constexpr int Version = 1;

    QString name;
    QVector<Device> devices;
    QVector<Filter> filters;

    bool operator==(const NBConnectionModel &o) const
    {
        return name == o.name && devices == o.devices && filters == o.filters;
    }

    // The model text (compact UTF-8 JSON).
    QByteArray toText() const;
    // Parses a model text. An empty text is an empty model. A damaged text,
    // another format or a newer version returns false with the reason in
    // *error and leaves *model empty.
    static bool fromText(const QByteArray &text, NBConnectionModel *model, QString *error);
};

class NEB_EXPORT NBConnection
{
public:
    // Name of a pool whose model has none.
    static QString defaultName() { return QStringLiteral("conn"); }

    NBConnection();
    virtual ~NBConnection();
    NBConnection(const NBConnection &) = delete;
    NBConnection &operator=(const NBConnection &) = delete;

    // Replaces the pool with the devices and filters of the model text. A
    // damaged text logs an error line and leaves the pool empty (false).
    // Entries the pool cannot use (unknown kinds, a name given twice,
    // unusable filters) are skipped with a warning line.
    bool loadModel(const QByteArray &text);
    // The same, under the given name when it is not empty.
    bool configureFromString(const QString &text, const QString &name);
    // The model the pool was loaded from.
    QByteArray model() const;
    QString name() const { return m_model.name; }
    // Stops the reads, closes and deletes every device and filter.
    void clear();

    // Every device of the pool, in model order.
    QList<NBIODevice *> boundedDevices() const;
    // The names under which the pool knows the device, in model order.
    QStringList deviceNames(const NBIODevice *device) const;
    // The device with this full path (compared in canonical form), or null.
    NBIODevice *deviceByFullPath(const QString &fullPath) const;
    NBIODevice *deviceByName(const QString &name) const;
    QStringList filterNames() const;
    // The devices whose bytes the named filter reads.
    QList<NBIODevice *> filterBoundedDevices(const QString &filter) const;

    // Writes to a device of the pool, opening it when needed; the bytes
    // written or -1.
    long write(NBIODevice *device, const QByteArray &data);
    long writeByFullPath(const QString &fullPath, const QByteArray &data);

    void startAllThreadedReads();
    void stopAllThreadedReads();

    // Fake mode, for the whole process: pools load their models, keep
    // their devices and filters and answer every lookup, but never open a
    // device. Threaded reads do not start and writes fail (-1) without
    // touching the line. For programs that load connection models only to
    // show or generate them (the system designer), where a plug-in must not
    // reach a port another program is using.
    static void setFakeMode(bool fake);
    static bool isFakeMode();

protected:
    // On a device's read thread, once per chunk read.
    virtual void dataReceived(NBIODevice * /*device*/, const QString & /*fullPath*/,
                              const QByteArray & /*data*/)
    {}
    // On a device's read thread, once per frame a filter cuts.
    virtual void packetReceived(const QString & /*filter*/, const QByteArray & /*packet*/) {}
    // After every load, also a failed one.
    virtual void modelLoaded() {}

private:
    struct Entry
    {
        std::unique_ptr<NBIODevice> device;
        QString fullPath;  // canonical, built once
        QStringList names;
        std::vector<NBPacketExtractor *> filters;  // fed by this device
    };
    struct FilterEntry
    {
        QString name;
        std::unique_ptr<NBPacketExtractor> extractor;
        QList<NBIODevice *> devices;
    };

    const Entry *entryOf(const NBIODevice *device) const;
    void build(const NBConnectionModel &model);

    NBConnectionModel m_model;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<std::unique_ptr<FilterEntry>> m_filters;
};
