#pragma once
// An Energomera electricity meter at the far end of a serial line (one end
// of a PtyPair), speaking the readout dialogue in the form the meter
// readout uses: sign-on "/?!" CR LF, option select ACK "051" CR LF, then
// read commands SOH "R1" STX <name>() ETX <check>. A pty carries 8 bits
// and ignores 7E1, so the simulator strips bit 7 of what it reads, as a
// 7-bit port would, and writes its answers with the even-parity bit in bit
// 7, as the wire would carry them.
//
// Answers: the identification "/EKT5CE301v12" CR LF to the sign-on, the
// programming-mode frame SOH "P0" STX "(000000)" ETX to the option select,
// and to each read command STX <name>(v1) CR LF (v2) CR LF ... ETX <check>
// from the fixture of that command (answer()). Fixtures for ET0PE, VOLTA,
// POWEP, FREQU and CURRE are set by the test; a command without one gets
// no answer. On demand the meter is silent, or answers a command only
// after a delay (a late answer that spills into the next step).
//
// Threads: the line's read thread parses and answers (and sleeps there for
// a delay); the test's thread sets fixtures. m_mutex guards them.

#include "linesimulator.h"

#include <QMap>
#include <QMutex>
#include <QStringList>

#include <chrono>
#include <thread>

class MeterSimulator : public LineSimulator
{
public:
    MeterSimulator()
        : LineSimulator("meter")
    {}
    ~MeterSimulator() override { close(); }

    // The fixture of the tests: sum 100.5 and two tariffs, three phases.
    void setDefaultFixtures()
    {
        setAnswer("ET0PE", {"100.5", "60.2", "40.3"});
        setAnswer("VOLTA", {"230.1", "229.8", "231.0"});
        setAnswer("POWEP", {"1.25"});
        setAnswer("FREQU", {"49.98"});
        setAnswer("CURRE", {"5.1", "4.9", "5.3"});
    }
    // Values (as text) a command answers with; none: no answer.
    void setAnswer(const QString &command, const QStringList &values)
    {
        QMutexLocker lock(&m_mutex);
        if (values.isEmpty())
            m_fixtures.remove(command);
        else
            m_fixtures.insert(command, values);
    }
    void setSilent(bool silent) { m_silent = silent; }
    // The answer to command goes out delayMs after its request.
    void setDelay(const QString &command, int delayMs)
    {
        QMutexLocker lock(&m_mutex);
        m_delayCommand = command;
        m_delayMs = delayMs;
    }

    // Bit 7 set where a character has an odd number of ones.
    static QByteArray withEvenParity(const QByteArray &text)
    {
        QByteArray out = text;
        for (char &c : out) {
            const quint8 v = quint8(c) & 0x7F;
            c = char(__builtin_parity(v) ? v | 0x80 : v);
        }
        return out;
    }
    // The answer to a read command: STX name(v1) CR LF (v2) CR LF ... ETX
    // and the check character (the sum of the 7-bit characters after STX
    // up to ETX, modulo 128), in 7-bit characters.
    static QByteArray answer(const QString &command, const QStringList &values)
    {
        QByteArray body;
        for (int i = 0; i < values.size(); ++i)
            body += (i == 0 ? command.toLatin1() : QByteArray()) + '(' + values.at(i).toLatin1() + ")\r\n";
        body += '\x03';
        int sum = 0;
        for (const char c : body)
            sum += quint8(c) & 0x7F;
        return '\x02' + body + char(sum % 128);
    }

protected:
    void handleInput() override
    {
        for (char &c : m_input)
            c = char(quint8(c) & 0x7F);
        for (;;) {
            if (m_input.startsWith("/?!\r\n")) {
                take(5);
                reply(QByteArray("/EKT5CE301v12\r\n"), QString());
                continue;
            }
            if (m_input.startsWith('\x06')) {
                const int end = m_input.indexOf("\r\n");
                if (end < 0)
                    return;
                take(end + 2);
                reply(QByteArray("\x01P0\x02(000000)\x03") + char(0x61), QString());
                continue;
            }
            if (m_input.startsWith('\x01')) {
                const int etx = m_input.indexOf('\x03');
                if (etx < 0 || m_input.size() < etx + 2)
                    return;
                const QByteArray request = take(etx + 2);
                const int open = request.indexOf('\x02');
                const int bracket = request.indexOf('(');
                const QString command = open >= 0 && bracket > open
                                            ? QString::fromLatin1(request.mid(open + 1, bracket - open - 1))
                                            : QString();
                QStringList values;
                {
                    QMutexLocker lock(&m_mutex);
                    values = m_fixtures.value(command);
                }
                if (!values.isEmpty())
                    reply(answer(command, values), command);
                continue;
            }
            if (m_input.isEmpty())
                return;
            // Not the start of any request: skip to the next one.
            m_input.remove(0, 1);
        }
    }

private:
    QByteArray take(int n)
    {
        const QByteArray request = m_input.left(n);
        m_input.remove(0, n);
        logReceived(request);
        return request;
    }
    void reply(const QByteArray &text, const QString &command)
    {
        if (m_silent)
            return;
        int delay = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (!command.isEmpty() && command == m_delayCommand)
                delay = m_delayMs;
        }
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        send(withEvenParity(text));
    }

    mutable QMutex m_mutex;
    QMap<QString, QStringList> m_fixtures;
    QString m_delayCommand;
    int m_delayMs = 0;
    std::atomic<bool> m_silent{false};
};
