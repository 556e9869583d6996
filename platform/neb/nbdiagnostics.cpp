/*
 * Derives transfer rates from running byte totals: both rate getters lock, let closeWindow()
 * refresh the pair once enough time has passed, then return the stored figure.
 */
#include "nbdiagnostics.h"

#include <cmath>

NBDiagnostics::NBDiagnostics()
{
    m_clock.start();
}

double NBDiagnostics::sendRate()
{
    std::lock_guard<std::mutex> lock(m_rateMutex);
    closeWindow();
    return m_sendRate;
}

double NBDiagnostics::receiveRate()
{
    std::lock_guard<std::mutex> lock(m_rateMutex);
    closeWindow();
    return m_receiveRate;
}

NBString NBDiagnostics::speedText(double bytesPerSecond)
{
    // NaN, infinite and negative rates become 0, as llround has no usable result for the first
    // two.
    const double rate = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0.0;
    return NBString(NBString::readableSize(quint64(std::llround(rate))) + QStringLiteral("/s"));
}

// The caller must hold m_rateMutex.
void NBDiagnostics::closeWindow()
{
    const qint64 elapsed = m_clock.elapsed();
    if (elapsed < RateWindowMs)
        return;
    const quint64 sent = bytesSent();
    const quint64 received = bytesReceived();
    // Uses the real elapsed time, which can exceed RateWindowMs: 3000 bytes over 1500 ms give 2000
    // per second.
    const double seconds = elapsed / 1000.0;
    m_sendRate = double(sent - m_windowSent) / seconds;
    m_receiveRate = double(received - m_windowReceived) / seconds;
    m_windowSent = sent;
    m_windowReceived = received;
    m_clock.restart();
}
