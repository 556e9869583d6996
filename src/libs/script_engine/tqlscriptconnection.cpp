#include "tqlscriptconnection.h"

#include <kel/qnbconnection.h>
#include <neb/nbcout.h>
#include <neb/nbserial.h>
#include <shared/tqpluginbase.h>
#include <shared/tqruntime.h>

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace {

// A device's full path, built once and kept on the device.
const QString FullPathProperty = QStringLiteral("__TQL_fullPath__");

// Room for about this many milliseconds of packets per send queue.
constexpr double QueueSpanMs = 5000.0;

}  // namespace

// ---- DeviceSendStream ---------------------------------------------------------

void TQLScriptConnection::DeviceSendStream::init(QNBConnection *pool, NBIODevice *device,
                                                 const TQL::DeviceParameters &parameters)
{
    destroy();
    double t = parameters.interval;
    int capacity = 50000;
    if (t > 0.1) {  // also false for NaN
        capacity = int(qBound(2.0, QueueSpanMs / t, 65535.0));
    } else {
        t = 0.1;
    }
    m_pool = pool;
    m_device = device;
    m_interval = t;
    m_stopping = false;
    queue = std::make_unique<NBBlockingQueue<NBByteArray>>(capacity);
    timer = std::make_unique<NBTimer>(t);
    timer->connectEvent(QStringLiteral("tickEvent"), [this]() { tick(); });
}

void TQLScriptConnection::DeviceSendStream::start()
{
    if (!timer)
        return;
    m_stopping = false;
    timer->start();
}

void TQLScriptConnection::DeviceSendStream::stop()
{
    if (!timer)
        return;
    if (queue) {
        // A tick waiting for a packet would hold stop() up for half an
        // interval (seconds for slow devices): wake it.
        {
            NBMutexLocker lock(queue->mutex());
            m_stopping = true;
        }
        queue->notEmpty().signalAll();
    }
    timer->stop();
}

void TQLScriptConnection::DeviceSendStream::destroy()
{
    stop();  // no tick may run on a queue being deleted
    timer.reset();
    queue.reset();
}

bool TQLScriptConnection::DeviceSendStream::isRunning() const
{
    return timer && timer->isRunning();
}

void TQLScriptConnection::DeviceSendStream::tick()
{
    NBBlockingQueue<NBByteArray> *q = queue.get();
    if (!q)
        return;
    // A packet queued during the first half of the interval still goes out
    // with this tick.
    const int waitMs = std::max(1, int(m_interval * 0.5));
    NBByteArray packet;
    bool taken = false;
    {
        NBMutexLocker lock(q->mutex());
        q->notEmpty().wait(q->mutex(), waitMs, [&] { return !q->isEmptyLocked() || m_stopping.load(); });
        if (!m_stopping.load() && !q->isEmptyLocked()) {
            packet = q->dequeueLocked();
            taken = true;
        }
    }
    if (taken)
        q->notFull().signal();
    if (!packet.isEmpty() && m_pool)
        m_pool->write(m_device, packet);
}

// ---- TQLScriptConnection ------------------------------------------------------

TQLScriptConnection::TQLScriptConnection(QObject *parent)
    : QObject(parent)
{
    static const bool registered = [] {
        qRegisterMetaType<TQLScriptConnectionInputData>("TQLScriptConnectionInputData");
        qRegisterMetaType<TQL::Command *>("TQL::Command*");
        return true;
    }();
    Q_UNUSED(registered)
}

TQLScriptConnection::~TQLScriptConnection()
{
    stop();
}

void TQLScriptConnection::assignConnection(QNBConnection *connection)
{
    if (m_connection && m_connection != connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = connection;
    if (!connection)
        return;
    // A pool without a name has no model and is never listened to. The
    // first step of input handling runs on the read threads; it only moves
    // the chunk to this object's thread.
    if (connection->objectName().isEmpty())
        return;
    const auto type = Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection);
    connect(connection, &QNBConnection::qDataReceivedEvent, this, &TQLScriptConnection::connDataReceived,
            type);
    connect(connection, &QNBConnection::qPacketReceivedEvent, this, &TQLScriptConnection::connPacketReceived,
            type);
}

void TQLScriptConnection::prepareConnection()
{
    stop();
    if (!m_connection)
        return;

    NBStringList serialPaths;
    const TQL::ServerProject &project = TQRuntime::instance()->project;
    const QList<NBIODevice *> devices = m_connection->boundedDevices();
    for (NBIODevice *device : devices) {
        if (!device)
            continue;

        if (dynamic_cast<NBSerial *>(device)) {
            QString path = device->NBObject::property(QStringLiteral("path")).toString();
            if (!path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("com"))) {
                // A port id (the by-id name of an adapter): its device file.
                const QVector<NBSerialInfo> ports = NBSerial::availableDevicesInfo();
                for (const NBSerialInfo &port : ports) {
                    if (port.id() == path) {
                        path = port.path();
                        break;
                    }
                }
            }
            serialPaths.append(path);
        }

        if (device->deviceInfoFlags() & NBIODevice::InfoSerial) {
            DeviceReadStream &stream = readStreams[device];
            stream = DeviceReadStream();
            stream.lastInput = NBSystemTime::current(true);
        }

        const QString name = m_connection->deviceNames(device).value(0);
        if (name.isEmpty())
            continue;
        const TQL::DeviceParameters parameters = project.deviceParameterByName(name);
        if (parameters.name.isEmpty())
            continue;
        sendStreams.try_emplace(device).first->second.init(m_connection, device, parameters);
    }

    initSerials(serialPaths);
}

void TQLScriptConnection::start()
{
    for (auto &entry : sendStreams)
        entry.second.start();
}

void TQLScriptConnection::stop()
{
    for (auto &entry : sendStreams)
        entry.second.destroy();
    sendStreams.clear();
    readStreams.clear();
}

void TQLScriptConnection::setInactive(bool inactive)
{
    QMutexLocker lock(&m_mutex);
    m_inactive = inactive;
}

bool TQLScriptConnection::isInactive() const
{
    QMutexLocker lock(&m_mutex);
    return m_inactive;
}

void TQLScriptConnection::sendCommand(int id, const QVector<QVariant> &values)
{
    if (isInactive())
        return;
    TQL::Command *command = TQRuntime::instance()->cache.commandsById.value(quint32(id));
    if (!command || !m_connection)
        return;
    auto *packet = qobject_cast<TQPluginBasePacket *>(command->packetPlugin);
    if (!packet)
        return;

    // The script's values by argument name; names without a value keep the
    // command's stored value.
    TQL::Command call = *command;
    const int n = std::min(values.size(), command->argumentNames.size());
    for (int i = 0; i < n; ++i)
        call.argumentValues.insert(command->argumentNames.at(i), values.at(i));

    TQL::Object noBlock;
    TQL::Object noObject;
    TQL::Object &block = command->blockObject ? *command->blockObject : noBlock;
    TQL::Object &object = command->owner ? *command->owner : noObject;
    const QByteArray bytes = packet->sendPacket(block, object, call);
    if (auto *blockPlugin = qobject_cast<TQPluginBaseBlock *>(command->blockPlugin))
        blockPlugin->applyCommand(block, object, call);
    if (bytes.isEmpty() || command->devicePaths.isEmpty())
        return;

    const QString path = command->devicePaths.first();
    NBIODevice *device = m_connection->deviceByFullPath(path);
    const QString text = QStringLiteral("\"%1\" to \"%2\"").arg(command->name, path);
    logIO("snd", device, text, bytes);
    if (!device)
        return;

    auto stream = sendStreams.find(device);
    if (stream == sendStreams.end() || !stream->second.queue) {
        m_connection->write(device, bytes);
        return;
    }
    if (!enqueue(stream->second, bytes))
        logIO("drop", device, text + QStringLiteral(": send queue full"), bytes);
}

bool TQLScriptConnection::enqueue(DeviceSendStream &stream, const QByteArray &bytes)
{
    NBBlockingQueue<NBByteArray> &queue = *stream.queue;
    // A running timer takes one packet per tick, so room comes within an
    // interval. Before start() (a script's top-level code) nothing drains
    // the queue, and a writer stuck on its device drains nothing either:
    // wait only while the timer runs, and no longer than a full queue
    // normally takes to drain. start() and stop() run on this thread, so the
    // timer cannot start or stop during the wait.
    int limitMs = 0;
    if (stream.isRunning())
        limitMs = int(qBound(1000.0, queue.capacity() * stream.interval(), 60000.0));
    {
        NBMutexLocker lock(queue.mutex());
        if (!queue.notFull().wait(queue.mutex(), limitMs, [&] { return !queue.isFullLocked(); }))
            return false;
        queue.enqueueLocked(NBByteArray(bytes));
    }
    queue.notEmpty().signal();
    return true;
}

void TQLScriptConnection::initSerials(const NBStringList &paths)
{
    QStringList quoted;
    for (const QString &path : paths)
        quoted.append(QLatin1Char('"') + path + QLatin1Char('"'));
    nbDebug() << "init serials" << QLatin1Char('{') + quoted.join(QLatin1String(", ")) + QLatin1Char('}');
    for (const QString &path : paths) {
        nbDebug() << "[initSerials] Prepare" << path;
        // Closing the port must not drop the modem lines of the bus
        // adapter; termios, so no shell ever sees the path.
        NBSerial::setHangupOnClose(path, false);
    }
}

QString TQLScriptConnection::logPrefix(const char *word, NBIODevice *device) const
{
    QString prefix = QLatin1String(word) + QLatin1Char(':');
    if (logAddDevice) {
        const QString name = device && m_connection ? m_connection->deviceNames(device).value(0) : QString();
        prefix += QStringLiteral(" <") + name + QLatin1Char('>');
    }
    if (logAddTime)
        prefix += QLatin1Char(' ') + QDateTime::currentDateTime().toString(Qt::TextDate);
    if (logAddDevice || logAddTime)
        prefix += QStringLiteral(" -");
    return prefix;
}

void TQLScriptConnection::logIO(const char *word, NBIODevice *device, const QString &text,
                                const QByteArray &bytes)
{
    QString line = logPrefix(word, device) + QLatin1Char(' ') + text;
    if (!text.isEmpty())
        line += QLatin1Char(' ');
    line += QString::number(bytes.size()) + QStringLiteral(" bytes (") + QString::fromLatin1(bytes.toHex())
            + QLatin1Char(')');
    // Frames go to the journal at debug: a polled bus writes one every
    // tick. A dropped one is a fault, a warning.
    if (logToDebug) {
        if (std::strcmp(word, "drop") == 0)
            qCDebug(nbWarningLines).noquote() << line;
        else
            qCDebug(nbDebugLines).noquote() << line;
    }
    emit logIOEvent(line);
}

bool TQLScriptConnection::tryReceive(TQL::Command &command, QByteArray bytes)
{
    auto *packet = qobject_cast<TQPluginBasePacket *>(command.packetPlugin);
    if (!packet)
        return false;
    const int size = packet->receiveSize();
    if (size >= 1) {
        if (bytes.size() < size)
            return false;
        bytes.truncate(size);
    }
    TQL::Object noBlock;
    TQL::Object noObject;
    QMap<QString, QVariant> values;
    const int result =
        packet->receivePacket(command.blockObject ? *command.blockObject : noBlock,
                              command.owner ? *command.owner : noObject, command, bytes, values);
    if (result & 2)
        emit received(&command, values);
    return result & 1;
}

void TQLScriptConnection::parseInputData(const QList<NBIODevice *> &devices, const QByteArray &bytes)
{
    logIO("rcv", devices.value(0), QString(), bytes);
    // The chunk was read before it got here: a device of a pool reloaded
    // meanwhile is gone.
    const QList<NBIODevice *> live = m_connection ? m_connection->boundedDevices() : QList<NBIODevice *>();
    const ScriptCache &cache = TQRuntime::instance()->cache;

    for (NBIODevice *device : devices) {
        if (!device || !live.contains(device))
            continue;
        if (device->className() == QLatin1String("NBPacketExtractor"))
            continue;

        QString fullPath;
        const QVariant stored = device->NBObject::property(FullPathProperty);
        if (stored.isValid()) {
            fullPath = stored.toString();
        } else {
            fullPath = device->constructFullPath();
            device->NBObject::setProperty(FullPathProperty, fullPath);
        }
        const QVector<TQL::Command *> commands = cache.commandsByDevice.value(fullPath);

        if (readStreams.find(device) == readStreams.end()) {
            for (TQL::Command *command : commands)
                tryReceive(*command, bytes);
            continue;
        }

        {
            DeviceReadStream &stream = readStreams[device];
            const NBSystemTime now = NBSystemTime::current(true);
            if (stream.lastInput.msecsTo(now) >= WindowTimeoutMs || stream.window.size() >= stream.maxSize)
                stream.window.clear();
            stream.lastInput = now;
        }
        for (const char byte : bytes) {
            // Looked up per byte: a handler run by received() may stop the
            // connection and drop the windows.
            auto it = readStreams.find(device);
            if (it == readStreams.end())
                break;
            DeviceReadStream &stream = it->second;
            stream.window.append(byte);
            if (stream.window.size() < stream.minSize)
                continue;
            if (stream.window.size() > stream.maxSize)
                stream.window.remove(0, 1);
            const QByteArray window = stream.window;
            bool consumed = false;
            for (TQL::Command *command : commands)
                consumed |= tryReceive(*command, window);
            if (consumed) {
                it = readStreams.find(device);
                if (it != readStreams.end())
                    it->second.window.clear();
            }
        }
    }
}

const TQLScriptConnection::DeviceSendStream *TQLScriptConnection::sendStream(NBIODevice *device) const
{
    const auto it = sendStreams.find(device);
    return it == sendStreams.end() ? nullptr : &it->second;
}

const TQLScriptConnection::DeviceReadStream *TQLScriptConnection::readStream(NBIODevice *device) const
{
    const auto it = readStreams.find(device);
    return it == readStreams.end() ? nullptr : &it->second;
}

void TQLScriptConnection::qDataReceived(TQLScriptConnectionInputData data)
{
    parseInputData(data.devices, data.data);
}

void TQLScriptConnection::connDataReceived(QString dev, QByteArray data)
{
    NBIODevice *device = m_connection ? m_connection->deviceByFullPath(dev) : nullptr;
    queueInput({device}, data);
}

void TQLScriptConnection::connPacketReceived(QString filter, QByteArray data)
{
    queueInput(m_connection ? m_connection->filterBoundedDevices(filter) : QList<NBIODevice *>(), data);
}

void TQLScriptConnection::queueInput(const QList<NBIODevice *> &devices, const QByteArray &bytes)
{
    // By name and queued: everything after this runs on this object's
    // thread, in arrival order.
    const TQLScriptConnectionInputData input{devices, bytes};
    QMetaObject::invokeMethod(this, "qDataReceived", Qt::QueuedConnection,
                              Q_ARG(TQLScriptConnectionInputData, input));
}
