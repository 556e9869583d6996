#pragma once
// Byte device of the platform (serial port, file, socket, ...) with a registry
// of device kinds keyed by their full-path prefix.
//
// Full-path text (fixed, see docs/platform-io.md): "prefix://fields". The
// prefix names the kind ("ser", "file", "gser", ...); the fields after "//"
// belong to the kind, mostly separated by ':'. Every kind writes one canonical
// text, and normalizeFullPath() gives exactly that text:
//     normalizeFullPath(p) == createFromFullPath(p)->constructFullPath()
// Paths stored in projects are compared with the paths devices build, so this
// invariant is what makes a command find its device.
//
// Threaded read: startThreadedRead() runs one reader thread per device that
// opens the device when needed, reads whatever arrives and raises the event
// "dataReceived" (NBByteArray data) on that thread for each chunk. With
// reopening enabled (the default) a device that fails or disappears is
// closed and opened again every second.
//
// How a device's end is logged by the reader: a device that fails or
// disappears is a warning ("[NBIODevice::readLoop] Warning: device lost
// <full path>: <reason>"); one whose other end ended it the ordinary way
// (a socket's peer closed its side) is no failure: one info line with the
// time it was open when the reader opens it again, and nothing (a debug
// line with "debug" on) when reopening is off, since such a device's owner
// (a server's accepted connection, say) reports the end its own way.
//
// Open state: the events "opened" and "closed" (no arguments) are raised on
// every change, on the thread that made it: open() or the reader opening
// the device raises "opened"; close(), or the reader losing the device,
// raises "closed". Opening an open device or closing a closed one raises
// nothing. No lock of the device is held while they are raised, so changes
// made by two threads at once may be reported in either order: a listener
// that needs the state itself asks isOpen().
//
// Devices are platform event objects: each kind registers its class name
// (className()) with the parent "NBIODevice", and the named properties are
// NBObject's (setting one raises "propertyChanged").
//
// Traffic: every device counts the bytes its write() took and the bytes its
// read() and threaded read delivered in diagnostics() (NBDiagnostics, safe
// from any thread), so monitor views can show each device's figures.

#include "nbdiagnostics.h"
#include "nbobject.h"
#include <neb/neb_export.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class NEB_EXPORT NBIODevice : public NBObject
{
public:
    using Factory = std::function<NBIODevice *()>;

    // Bits of deviceInfoFlags().
    enum InfoFlag { InfoSerial = 1 };
    // How a device is opened (openMode()).
    enum OpenMode { ReadOnly = 1, WriteOnly = 2, ReadWrite = 3 };

    NBIODevice();
    ~NBIODevice() override;
    NBIODevice(const NBIODevice &) = delete;
    NBIODevice &operator=(const NBIODevice &) = delete;

    // ---- Registry of device kinds -------------------------------------
    // Registers a kind under a prefix (compared without regard to case).
    // A prefix that is already taken keeps its first registration; the call
    // then returns false. Safe during static initialisation.
    static bool registerDevice(const QString &prefix, const QString &className, Factory factory);
    // Class names of the registered kinds, in registration order.
    static QStringList availableClasses();
    // Prefix registered for a class name; empty when none.
    static QString prefixOfClass(const QString &className);
    // A new device configured from the text; null for an empty or
    // unparsable text and for an unknown prefix. The caller owns it.
    static NBIODevice *createFromFullPath(const QString &fullPath);
    // The canonical form of a full path. A text whose prefix is not
    // registered, or that has no "prefix://" at all, is returned unchanged,
    // so paths of kinds this process does not know survive a round trip.
    static QString normalizeFullPath(const QString &fullPath);
    // Splits "prefix://fields"; false when there is no "://" or the prefix
    // is empty.
    static bool splitFullPath(const QString &fullPath, QString *prefix, QString *fields);

    // ---- Kind ---------------------------------------------------------
    virtual QString fullPathPrefix() const = 0;
    virtual int deviceInfoFlags() const { return 0; }
    // An OpenMode value; devices are read and written unless their kind
    // says otherwise.
    virtual int openMode() const { return ReadWrite; }
    // A new, unconfigured device of the same class.
    virtual NBIODevice *copy() const = 0;

    // "prefix://" followed by constructFullPathDevice().
    QString constructFullPath() const;
    // Applies the fields of a full path whose prefix is this device's.
    bool configureFromFullPath(const QString &fullPath);
    virtual QString constructFullPathDevice() const = 0;
    virtual void configureFromFullPathDevice(const QString &fields) = 0;

    // Properties of every device: "path", "debug" (log the traffic),
    // "readTimeout" and "writeTimeout" (milliseconds, doubles, 1000); kinds
    // add their own.

    // ---- Open, close, read, write ---------------------------------------
    // Opens the device; a failure is logged once until the device opens
    // again or fails for another reason (errorString()).
    bool open();
    // Stops the threaded read, then closes the device. Each kind's
    // destructor calls it (the base destructor can no longer reach the
    // kind's closeDevice()).
    void close();
    bool isOpen() const { return m_open.load(); }
    // Writes through writeDevice() after opening the device when needed;
    // returns the bytes written or -1.
    long write(const QByteArray &data);
    // Waits up to timeoutMs (-1: the "readTimeout" property) for bytes and
    // returns what arrived, at most maxSize bytes; empty on time-out or
    // failure. Not for use while the threaded read runs.
    QByteArray read(long maxSize = 4096, int timeoutMs = -1);

    // Why the last operation of the kind failed.
    QString errorString() const;
    // Milliseconds (steady clock) since the device was last opened; 0 while
    // it is closed.
    qint64 openForMs() const;

    // Bytes written and read through this device, and their rates.
    NBDiagnostics &diagnostics() { return m_diagnostics; }

    // Device operations of the kind. openDevice() reports a failure through
    // setErrorString() instead of logging it. openDevice/closeDevice are
    // called with the device's open lock held; writeDevice may be called
    // from any thread, also while closeDevice runs, so kinds guard their
    // handle.
    virtual bool openDevice() = 0;
    virtual bool closeDevice() = 0;
    virtual long writeDevice(const void *data, long size) = 0;
    // Waits up to timeoutMs for input: > 0 bytes read, 0 nothing arrived (or
    // the wait was interrupted), ReadFailed the device failed or went away
    // (its kind says why in errorString()), ReadEnded the other end ended it
    // the ordinary way.
    enum ReadResult : long { ReadFailed = -1, ReadEnded = -2 };
    virtual long readDevice(void *data, long size, int timeoutMs) = 0;

    // ---- Threaded read ----------------------------------------------------
    void setReopenEnabled(bool enabled) { m_reopen.store(enabled); }
    bool isReopenEnabled() const { return m_reopen.load(); }
    bool startThreadedRead();
    // Stops the reader and waits for it; the device stays open.
    void stopThreadedRead();
    bool isThreadedReading() const { return m_reader.joinable() && !m_stopReading.load(); }

protected:
    // How long one wait of the threaded read may last (ms). Short by
    // default, for kinds that cannot be woken; kinds whose waits end at
    // the wake-up (sockets) wait longer, so an idle connection costs no
    // wake-ups.
    virtual int readPollMs() const { return 500; }
    // Bytes the threaded read takes at most per read (one "dataReceived").
    // Small for slow lines; a socket takes what its kernel buffer holds in
    // one go, so a burst costs one event instead of one per few kilobytes.
    virtual int readChunkSize() const { return 4096; }
    // Waits until fd is readable or the device's wake-up is signalled:
    // 1 readable, 0 time-out or woken, -1 error or hang-up on fd.
    int waitReadable(int fd, int timeoutMs);
    // Sleeps up to ms, ended early by the wake-up signal.
    void sleepInterruptible(int ms);
    // Ends a waitReadable()/sleepInterruptible() in progress.
    void wakeUp();
    bool debugEnabled() const;
    void setErrorString(const QString &text);

private:
    void readLoop();
    bool openReporting(const char *linePrefix);
    // The reader's line for a device that read() found gone.
    void reportEnd(long result);

    std::atomic<bool> m_open{false};
    std::atomic<bool> m_reopen{true};
    std::atomic<bool> m_stopReading{false};
    std::atomic<qint64> m_openedMs{0};  // steady clock at the last opening
    std::mutex m_openMutex;  // serialises open and close
    mutable std::mutex m_errorMutex;
    QString m_errorString;
    QString m_reportedError;  // the open failure logged last
    std::thread m_reader;
    int m_wakeFd = -1;
    NBDiagnostics m_diagnostics;
};
