#pragma once
// Device I/O of the script engine, on top of the project's device pool.
//
// Sending: a script's command call (command id and values) becomes bytes
// through the command's packet plug-in and is written to the command's first
// device, through the device's paced send stream when the project gives the
// device send parameters (one packet per timer tick), else at once.
//
// Receiving: the pool's read threads hand chunks over; they are moved to this
// object's thread, collected per serial device in a receive window (cleared
// after 500 ms without input), and the window is offered after every byte to
// the packet plug-ins of the commands bound to the device's full path. A
// plug-in that recognises its frame fills the values, and received() is
// emitted.
//
// Every chunk sent or received is one I/O log line:
//     snd: <bus1> - "setLevel" to "ser:///dev/ttyS1:9600:8:N:1" 3 bytes (010334)
//     rcv: <bus1> - 2 bytes (0a0b)
// emitted as logIOEvent() and, with logToDebug, printed on the debug output
// (under systemd at the journal's debug priority, a dropped frame's "drop:"
// line at warning).
//
// Calling order: assignConnection, prepareConnection, start, sendCommand any
// number of times, stop. All of it runs on the thread that owns the object;
// only setInactive() may be called from any thread.

#include <neb/nbblockingqueue.h>
#include <neb/nbbytearray.h>
#include <neb/nbstring.h>
#include <neb/nbsystemtime.h>
#include <neb/nbtimer.h>
#include <script_engine/tql_script_engine_export.h>
#include <shared/tqlobject.h>
#include <shared/tqlserverproject.h>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <map>
#include <memory>

class NBIODevice;
class QNBConnection;

// Input moving from a read thread to the connection's thread.
struct TQL_SCRIPT_ENGINE_EXPORT TQLScriptConnectionInputData
{
    QList<NBIODevice *> devices;
    QByteArray data;
};
Q_DECLARE_METATYPE(TQLScriptConnectionInputData)

class TQL_SCRIPT_ENGINE_EXPORT TQLScriptConnection : public QObject
{
    Q_OBJECT

public:
    // Paced writer of one device: a bounded queue drained by a timer, one
    // packet per tick. The tick runs on the timer's thread and keeps a
    // pointer to the stream, so a stream never moves while its timer exists.
    class DeviceSendStream
    {
    public:
        DeviceSendStream() = default;
        ~DeviceSendStream() { destroy(); }
        DeviceSendStream(const DeviceSendStream &) = delete;
        DeviceSendStream &operator=(const DeviceSendStream &) = delete;

        // (Re)creates queue and timer for the device's send interval: about
        // five seconds of packets (5000 / interval, 2 to 65535); an interval
        // of 0.1 ms or less becomes 0.1 ms with room for 50000. The timer is
        // not started.
        void init(QNBConnection *pool, NBIODevice *device, const TQL::DeviceParameters &parameters);
        void start();
        // Stops the timer; a tick in progress ends first.
        void stop();
        // Stops, then deletes queue and timer; queued packets are dropped.
        void destroy();
        bool isRunning() const;
        double interval() const { return m_interval; }

        std::unique_ptr<NBBlockingQueue<NBByteArray>> queue;
        std::unique_ptr<NBTimer> timer;

    private:
        void tick();

        QNBConnection *m_pool = nullptr;
        NBIODevice *m_device = nullptr;
        double m_interval = 0.1;
        std::atomic<bool> m_stopping{false};
    };

    // Receive window of one serial device.
    struct DeviceReadStream
    {
        int minSize = 1;     // offered to plug-ins from this size on
        int maxSize = 4096;  // a longer window drops its oldest byte
        NBByteArray window;
        NBSystemTime lastInput;
    };

    // Silence after which a receive window starts again.
    static constexpr int WindowTimeoutMs = 500;

    explicit TQLScriptConnection(QObject *parent = nullptr);
    ~TQLScriptConnection() override;

    // Keeps the pool (not owned) and listens to its input when the pool has
    // an object name (a loaded model gives it one).
    void assignConnection(QNBConnection *connection);
    QNBConnection *connection() const { return m_connection; }
    // Rebuilds send streams and receive windows from the pool and the
    // runtime's project, and switches off hang-up on close of the pool's
    // serial ports. Timers are not started.
    void prepareConnection();
    void start();
    // Stops and destroys every send stream (queued packets are dropped) and
    // drops every receive window.
    void stop();
    // While inactive (a device-forwarding client holds the devices) commands
    // are not sent; input is still parsed.
    void setInactive(bool inactive);
    bool isInactive() const;

    // Sends command id of the runtime's script cache with the script's
    // values (in argument-name order; extra values are ignored, missing ones
    // keep the command's stored values).
    void sendCommand(int id, const QVector<QVariant> &values);

    // Switches off hang-up on close (HUPCL) of each serial port, without a
    // shell.
    static void initSerials(const NBStringList &paths);

    QString logPrefix(const char *word, NBIODevice *device) const;
    void logIO(const char *word, NBIODevice *device, const QString &text, const QByteArray &bytes);
    // Offers bytes to the command's packet plug-in; emits received() when it
    // asks for it. True when the plug-in consumed the bytes.
    bool tryReceive(TQL::Command &command, QByteArray bytes);
    // Collects a chunk in the devices' windows and offers it to their
    // commands.
    void parseInputData(const QList<NBIODevice *> &devices, const QByteArray &bytes);

    // The send stream or receive window of a device; null when it has none.
    const DeviceSendStream *sendStream(NBIODevice *device) const;
    const DeviceReadStream *readStream(NBIODevice *device) const;

    // Set by the server from its configuration after construction.
    bool logAddTime = false;   // lines carry the local date and time
    bool logAddDevice = true;  // lines carry the device's name
    bool logToDebug = true;    // lines are also printed on the debug output

signals:
    void received(TQL::Command *cmd, QVariantMap args);
    void logIOEvent(QString msg);

private slots:
    void qDataReceived(TQLScriptConnectionInputData data);
    void connDataReceived(QString dev, QByteArray data);
    void connPacketReceived(QString filter, QByteArray data);

private:
    void queueInput(const QList<NBIODevice *> &devices, const QByteArray &bytes);
    // Puts a packet on a stream's queue; false when it had to be dropped.
    bool enqueue(DeviceSendStream &stream, const QByteArray &bytes);

    QNBConnection *m_connection = nullptr;
    // Node-based maps: a stream keeps its address while others are added.
    std::map<NBIODevice *, DeviceSendStream> sendStreams;
    std::map<NBIODevice *, DeviceReadStream> readStreams;
    mutable QMutex m_mutex;  // guards m_inactive
    bool m_inactive = false;
};
