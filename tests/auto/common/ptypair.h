#pragma once
// A real pseudo-terminal pair for serial tests: socat links two ptys, so
// bytes written to one arrive at the other, with termios on both ends.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

class PtyPair
{
public:
    PtyPair() = default;
    ~PtyPair() { stop(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Starts socat and waits until it reports both ends and its transfer
    // loop. False (with the reason in error()) when socat is missing or
    // silent for too long.
    // With link paths, socat also makes symbolic links to the two ends,
    // which outlive a restart as a serial adapter's name outlives replugging.
    bool start(const QString &firstLink = QString(), const QString &secondLink = QString(),
               int timeoutMs = 5000)
    {
        auto end = [](const QString &link) {
            return link.isEmpty() ? QStringLiteral("pty,raw,echo=0")
                                  : QStringLiteral("pty,raw,echo=0,link=") + link;
        };
        m_paths.clear();
        m_process.start(QStringLiteral("socat"), {"-d", "-d", end(firstLink), end(secondLink)});
        if (!m_process.waitForStarted(timeoutMs)) {
            m_error = QStringLiteral("socat did not start: ") + m_process.errorString();
            return false;
        }
        static const QRegularExpression ptyLine(QStringLiteral("PTY is (/dev/\\S+)"));
        QElapsedTimer clock;
        clock.start();
        QByteArray log;
        while (clock.elapsed() < timeoutMs) {
            m_process.waitForReadyRead(100);
            log += m_process.readAllStandardError();
            if (!log.contains("starting data transfer loop"))
                continue;
            auto it = ptyLine.globalMatch(QString::fromLocal8Bit(log));
            while (it.hasNext())
                m_paths.append(it.next().captured(1));
            if (m_paths.size() == 2)
                return true;
            break;
        }
        m_error = QStringLiteral("socat reported no pty pair: ") + QString::fromLocal8Bit(log);
        stop();
        return false;
    }

    // Ends socat: both ptys go away.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    QString first() const { return m_paths.value(0); }
    QString second() const { return m_paths.value(1); }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QStringList m_paths;
    QString m_error;
};
