/*
 * Runs the relay program as a child process and learns its state from its merged output. A start
 * succeeds once the relay has announced the address it listens on, and a restart repeats the
 * stored options on the same port. Reports are asked for with a signal, found again by time stamp,
 * and searched for single figures.
 */
#include "relayprocess.h"
#include "testwait.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

QString RelayProcess::stateFile()
{
    if (m_stateFile.isEmpty())
        m_stateFile = m_folder.filePath(QStringLiteral("names"));
    return m_stateFile;
}

bool RelayProcess::start(const Options &options)
{
    return start(options, 0);
}

bool RelayProcess::restart(bool crash)
{
    // Read before the old process ends, so the new one gets the same port; 0 would let it take
    // another, and clients would lose it.
    const quint16 was = port();
    if (crash)
        m_process.killAndWait(5000);
    else
        m_process.stop(10000);
    return start(m_options, was);
}

bool RelayProcess::start(const Options &options, quint16 port)
{
    m_options = options;
    const QString program = TestProcess::binary(QStringLiteral("tql_relay"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("tql_relay is not built");
        return false;
    }
    // Port 0: the relay takes a free port and tells which.
    QStringList arguments{QStringLiteral("--address"), options.address, QStringLiteral("--port"),
                          QString::number(port)};
    // A state file named by the caller wins; otherwise each start of this object gets the same
    // default path.
    if (!options.arguments.contains(QStringLiteral("--state")))
        arguments << QStringLiteral("--state") << stateFile();
    arguments += options.arguments;
    QString command = program;
    if (options.softLimit > 0) {
        const QString prlimit =
            QStandardPaths::findExecutable(QStringLiteral("prlimit"), {"/usr/bin", "/bin", "/usr/sbin"});
        if (prlimit.isEmpty()) {
            m_error = QStringLiteral("prlimit is not installed");
            return false;
        }
        // Without a hard limit the soft one serves as both: 1024 gives --nofile=1024:1024.
        const qint64 hard = options.hardLimit > 0 ? options.hardLimit : options.softLimit;
        // Prepending builds the line backwards: prlimit, the limit, "--", the relay, its
        // arguments. prlimit then executes the relay in its own process, so the process id and
        // signals still fit.
        arguments.prepend(program);
        arguments.prepend(QStringLiteral("--"));
        arguments.prepend(QStringLiteral("--nofile=%1:%2").arg(options.softLimit).arg(hard));
        command = prlimit;
    }
    // A listening line left from an earlier run would otherwise pass for the new one and give an
    // old address.
    m_process.clearOutput();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    if (!m_process.startAndWait(command, arguments)) {
        m_error = program + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    const QByteArray prefix = "tql_relay listening on ";
    if (!m_process.waitForLine(prefix, 10000)) {
        m_error = QStringLiteral("no listening line; the output: ") + QString::fromUtf8(m_process.output());
        return false;
    }
    for (const TestProcess::Line &line : m_process.lines()) {
        if (line.text.startsWith(prefix)) {
            m_address = QString::fromUtf8(line.text.mid(prefix.size())).trimmed();
            return true;
        }
    }
    m_error =
        QStringLiteral("no listening line at the start of a line: ") + QString::fromUtf8(m_process.output());
    return false;
}

QString RelayProcess::report(int timeoutMs)
{
    // Taken before the signal, so that a report printed earlier cannot pass for the answer.
    const qint64 since = steadyNs();
    ::kill(pid_t(pid()), SIGUSR1);
    const QByteArray marker = " connections (";
    if (!m_process.waitForLine(marker, timeoutMs, since))
        return QString();
    // If several reports have come since the signal, the last one wins.
    QString latest;
    for (const TestProcess::Line &line : m_process.lines())
        if (line.ns >= since && line.text.startsWith("[Relay] ") && line.text.contains(marker))
            latest = QString::fromUtf8(line.text);
    return latest;
}

qint64 RelayProcess::reportNumber(const QString &report, const QString &what)
{
    // Figures of memory come with thousands separators ("12,345 KiB in use").
    const QRegularExpression number(QStringLiteral("(\\d[\\d,]*)\\)?:? ") + QRegularExpression::escape(what));
    const QRegularExpressionMatch match = number.match(report);
    return match.hasMatch() ? match.captured(1).remove(QLatin1Char(',')).toLongLong() : -1;
}

bool RelayProcess::stop(int timeoutMs)
{
    // A relay that crashed or returned another status also gives false, so tests can check for an
    // orderly end.
    return m_process.stop(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit
           && m_process.exitCode() == 0;
}
