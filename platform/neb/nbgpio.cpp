/*
 * Drives GPIO output pins through sysfs and keeps a bounded trace of the levels asked for. Callers
 * share the one instance() and run initPin() before pinSet() so that the pin is exported and an
 * output; m_mutex guards the trace and the set of failed pins between threads. With no sysfs root
 * the file writes are skipped and only the trace is kept.
 */
#include "nbgpio.h"

#include <QDebug>
#include <QDir>
#include <QFile>

NBGPIO &NBGPIO::instance()
{
    static NBGPIO gpio;
    return gpio;
}

NBGPIO::NBGPIO()
    : m_sysfsRoot(QString::fromLocal8Bit(qgetenv("TQL_GPIO_SYSFS")))
{}

bool NBGPIO::initPin(int pin)
{
    if (pin <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sysfsRoot.isEmpty())
        return true;
    const QDir root(m_sysfsRoot);
    const QString dir = QStringLiteral("gpio%1").arg(pin);
    // Exporting a pin that is already exported fails; it is needed only once.
    if (!root.exists(dir)
        && !writeSysfs(root.filePath(QStringLiteral("export")), QByteArray::number(pin), pin, "initPin"))
        return false;
    if (!writeSysfs(root.filePath(dir + QStringLiteral("/direction")), "out", pin, "initPin"))
        return false;
    // A pin that works again is forgotten here, so its next failure is logged anew.
    m_failedPins.remove(pin);
    return true;
}

bool NBGPIO::pinSet(int pin, int level)
{
    if (pin <= 0)
        return false;
    const int value = level ? 1 : 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    bool ok = true;
    if (!m_sysfsRoot.isEmpty()) {
        ok = writeSysfs(QDir(m_sysfsRoot).filePath(QStringLiteral("gpio%1/value").arg(pin)),
                        value ? "1" : "0", pin, "pinSet");
        if (ok)
            m_failedPins.remove(pin);
    }
    // Makes room for one more: at 4096 entries it removes 4096 - 4096 + 1 = 1. A failed sysfs
    // write is recorded too.
    if (m_trace.size() >= TraceSize)
        m_trace.remove(0, m_trace.size() - TraceSize + 1);
    m_trace.append({pin, value, NBSystemTime::current(true)});
    return ok;
}

QVector<NBGPIO::Change> NBGPIO::trace() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_trace;
}

void NBGPIO::clearTrace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trace.clear();
}

// Called with m_mutex held, since it changes m_failedPins. The flush() brings out errors that
// write() can miss while the text is only in QFile's buffer.
bool NBGPIO::writeSysfs(const QString &file, const QByteArray &text, int pin, const char *method)
{
    QFile f(file);
    if (f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush())
        return true;
    // A pin that fails once fails on every packet: say so once.
    if (!m_failedPins.contains(pin)) {
        m_failedPins.insert(pin);
        qWarning().noquote() << QStringLiteral("[NBGPIO::%1] Error: pin %2: can`t write %3: %4")
                                    .arg(QLatin1String(method))
                                    .arg(pin)
                                    .arg(file, f.errorString());
    }
    return false;
}
