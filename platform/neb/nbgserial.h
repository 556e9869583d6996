#pragma once
// Serial port for half-duplex buses (RS-485) whose line driver is switched by
// an output pin. Writes are queued and leave one packet per 50 ms tick of a
// timer thread; around each packet the driver pin goes to its sending level,
// the bytes are written, the thread waits until they have left the line at
// the port's speed, and the pin goes back to its idle level. Reading is the
// serial port's own.
//
// Full path (registered under "gser" while the platform library loads):
//     gser://<pin>:<idleLevel>:<sendLevel>:<path>:<speed>:<dataBits>:<N|E|O>:<1|2>
//     gser://17:0:1:/dev/ttyS1:9600:8:N:1
// Fields by position; missing ones leave their settings as they were. Pin 0
// (or less) means no driver pin. Configuring from a path with a pin makes
// the pin an output at its idle level.

#include "nbbytearray.h"
#include "nbmutex.h"
#include "nbserial.h"
#include "nbtimer.h"
#include <neb/neb_export.h>

#include <atomic>
#include <deque>

class NEB_EXPORT NBGSerial : public NBSerial
{
public:
    static constexpr double WriteIntervalMs = 50.0;

    NBGSerial();
    ~NBGSerial() override;

    QString fullPathPrefix() const override { return QStringLiteral("gser"); }
    NBIODevice *copy() const override { return new NBGSerial; }
    QString constructFullPathDevice() const override;
    void configureFromFullPathDevice(const QString &fields) override;

    // Opens the port, then lets the write timer run; closing stops the
    // timer first. Packets still queued stay for the next opening.
    bool openDevice() override;
    bool closeDevice() override;
    // Queues a copy of the bytes and returns size at once, from any thread.
    // A later failure of the real write is logged, not reported back.
    long writeDevice(const void *data, long size) override;

    // Timer tick: writes the oldest queued packet, if any.
    void tickWrite();

    // Microseconds that size bytes need on the line at the current
    // settings: per byte a start bit, the data bits, the parity bit when
    // parity is on, and one or two stop bits. 0 when "outSpeed" is not a
    // positive number.
    qint64 lineTime(long size) const;

private:
    void writePacket(const NBByteArray &packet);

    NBTimer writeTimer;
    std::deque<NBByteArray> writeQueue;  // newest at the front, oldest at the back
    NBMutex queueMutex;
    int gpioPin = 0;  // 0 or less: no pin
    int idleLevel = 0;
    int sendLevel = 0;
    std::atomic<bool> speedWarned{false};
};
