#pragma once
// One readout cycle of an Energomera meter on a thread of its own: the
// seven steps of the dialogue, each a request and the answer collected for
// the read time-out, and the thirteen values the read steps give.
//
// Input still waiting when a step begins (a late answer of the step
// before) is dropped, so no value lands under another step's keys. A cycle
// asked to stop ends within one slice of a step's wait.
//
// Threads: run() alone uses the port and writes the values; the owner reads
// them after finished(), and starts the next cycle only when the thread is
// not running. Ownership: the port is the plug-in's.

#include "energomeraanswer.h"

#include <QThread>

#include <array>
#include <atomic>

class NBSerial;

class SerialThread : public QThread
{
    Q_OBJECT

public:
    SerialThread(NBSerial *port, int readTimeoutMs = 1000, QObject *parent = nullptr);
    ~SerialThread() override;

    int readTimeout() const { return m_readTimeoutMs; }
    // Ends a running cycle early (its values are not ok) and waits for it.
    void stop();

    // The last cycle's values in key order, and whether the port was open
    // and every read step got an answer.
    std::array<double, EnergomeraAnswer::ValueCount> values() const { return m_values; }
    bool ok() const { return m_ok; }

protected:
    void run() override;

private:
    QByteArray exchange(const QByteArray &request);

    NBSerial *m_port;
    int m_readTimeoutMs;
    std::atomic<bool> m_stop{false};
    std::array<double, EnergomeraAnswer::ValueCount> m_values{};
    bool m_ok = false;
};
