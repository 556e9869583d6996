/*
 * Carries out the dialogue with the meter and turns the answers into a fixed array of numbers.
 * run() resets the results and walks the steps in order, exchange() does the serial work of one
 * step, and stop() raises an atomic flag that both look at.
 */
#include "serialthread.h"

#include <neb/nbserial.h>

#include <QElapsedTimer>

namespace {

// How long one wait for input may last before the stop flag is looked at.
constexpr int SliceMs = 50;
// Input dropped before a request: a bound on what a babbling line can make
// us read.
constexpr int MaxStale = 64 * 1024;

}  // namespace

SerialThread::SerialThread(NBSerial *port, int readTimeoutMs, QObject *parent)
    : QThread(parent)
    , m_port(port)
    , m_readTimeoutMs(readTimeoutMs)
{}

SerialThread::~SerialThread()
{
    stop();
}

void SerialThread::stop()
{
    m_stop = true;
    wait();
    // Lowered only after the thread has ended; left up, it would end the next cycle before its
    // first request.
    m_stop = false;
}

QByteArray SerialThread::exchange(const QByteArray &request)
{
    for (int dropped = 0; dropped < MaxStale;) {
        const QByteArray stale = m_port->read(4096, 0);
        if (stale.isEmpty())
            break;
        dropped += stale.size();
    }
    if (m_port->write(request) != request.size())
        return QByteArray();
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = m_readTimeoutMs - clock.elapsed();
        if (left <= 0 || m_stop)
            break;
        const QByteArray bytes = m_port->read(4096, int(std::min<qint64>(left, SliceMs)));
        // Surplus bytes are still read but thrown away, so the buffer stays bounded.
        if (answer.size() < EnergomeraAnswer::MaxAnswer)
            answer.append(bytes.left(EnergomeraAnswer::MaxAnswer - answer.size()));
    }
    return answer;
}

void SerialThread::run()
{
    m_values.fill(0);
    m_ok = false;
    if (!m_port || !m_port->isOpen()) {
        msleep(50);
        return;
    }
    bool answered = true;
    int next = 0;
    for (int step = 0; step < EnergomeraAnswer::Steps; ++step) {
        if (m_stop)
            return;
        const QByteArray answer = exchange(EnergomeraAnswer::request(step));
        const int n = EnergomeraAnswer::valueCount(step);
        // A step without values has still sent its request; silence there does not count against
        // m_ok.
        if (n == 0)
            continue;
        if (answer.isEmpty())
            answered = false;
        const QVector<double> values = EnergomeraAnswer::values(step, answer);
        for (int i = 0; i < values.size(); ++i)
            m_values[std::size_t(next + i)] = values.at(i);
        // Moves on by the expected count, not the parsed one: a short answer leaves zeros and
        // later steps keep their places.
        next += n;
    }
    m_ok = answered && !m_stop;
}
