#pragma once
// The device's end of a serial line (one end of a PtyPair) for tests and
// benchmarks that play the device: opened raw, written to, and read on a
// thread of its own that stamps every byte with the steady time it arrived
// (steadyNs, the clock the panels and the programs of this machine share).
//
// Threads: the reader thread appends to the bytes and their times under
// m_mutex; open(), close(), write() and the queries run on the caller's
// thread. close() (and the destructor) ends the reader before the line.

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVector>

#include <atomic>
#include <thread>

class DeviceEnd
{
public:
    DeviceEnd() = default;
    ~DeviceEnd() { close(); }
    DeviceEnd(const DeviceEnd &) = delete;
    DeviceEnd &operator=(const DeviceEnd &) = delete;

    // Opens the line raw and starts reading; false (with the reason in
    // *error when given) when it cannot be opened.
    bool open(const QString &path, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // False when not every byte went out.
    bool write(const QByteArray &bytes);

    // What was read since the last clear() or read().
    QByteArray bytes() const;
    // Forgets what was read so far.
    void clear();
    // The steady time at which the first n bytes were in; 0 while they are not.
    qint64 timeOfByte(int n) const;
    // Waits (event loop turning) until the bytes contain `frame`; the time
    // the byte that completed it arrived, or 0.
    qint64 waitFrame(const QByteArray &frame, int timeoutMs);
    // Waits until `expected` bytes are in or the time is up, then takes
    // everything read (it is forgotten here).
    QByteArray read(int expected, int timeoutMs);

private:
    void readLoop();

    int m_fd = -1;
    std::atomic<bool> m_running{false};
    std::thread m_reader;
    mutable QMutex m_mutex;
    QByteArray m_bytes;
    QVector<qint64> m_times;
};
