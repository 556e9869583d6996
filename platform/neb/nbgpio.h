#pragma once
// Output pins of the board (line-driver enables of RS-485 ports and the like).
//
// Every level set is recorded with the monotonic time at which it was set,
// so the timing of a pin can be checked after the fact. The pins themselves
// are driven only when the environment variable TQL_GPIO_SYSFS names the
// kernel's sysfs GPIO folder (normally "/sys/class/gpio"): a machine without
// that setting, such as a desktop or a test run, never touches real pins.
// Pin numbers are the kernel's GPIO numbers.

#include "nbsystemtime.h"
#include <neb/neb_export.h>

#include <QSet>
#include <QString>
#include <QVector>

#include <mutex>

class NEB_EXPORT NBGPIO
{
public:
    struct Change
    {
        int pin = 0;
        int level = 0;      // 0 low, 1 high
        NBSystemTime time;  // monotonic
    };

    // How many changes the trace keeps; older ones are dropped.
    static constexpr int TraceSize = 4096;

    static NBGPIO &instance();

    // Makes the pin an output. False when the pin is not above 0 or the
    // sysfs folder refused it (logged once per pin).
    bool initPin(int pin);
    // Sets the pin high for a non-zero level, else low, and records it.
    // False when the pin is not above 0 or the sysfs write failed.
    bool pinSet(int pin, int level);

    // The recorded changes, oldest first.
    QVector<Change> trace() const;
    void clearTrace();

private:
    NBGPIO();
    bool writeSysfs(const QString &file, const QByteArray &text, int pin, const char *method);

    mutable std::mutex m_mutex;
    QVector<Change> m_trace;
    QString m_sysfsRoot;     // empty: record only
    QSet<int> m_failedPins;  // failures already logged
};
