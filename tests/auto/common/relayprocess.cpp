#include "relayprocess.h"

QString RelayProcess::stateFile()
{
    if (m_stateFile.isEmpty())
        m_stateFile = m_folder.filePath(QStringLiteral("names"));
    return m_stateFile;
}

bool RelayProcess::start(const QStringList &extra)
{
    const QString program = TestProcess::binary(QStringLiteral("tql_relay"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("tql_relay is not built");
        return false;
    }
    m_extra = extra;
    m_process.clearOutput();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0: the relay takes a free port and tells which.
    const QStringList arguments =
        QStringList{QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                    QString::number(m_port),     QStringLiteral("--state"),   stateFile()}
        + extra;
    if (!m_process.startAndWait(program, arguments)) {
        m_error = program + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    const QString prefix = QStringLiteral("tql_relay listening on ");
    m_process.waitFor([this] { return m_process.output().contains("tql_relay listening on "); }, 10000);
    const QByteArray out = m_process.output();
    const int at = out.indexOf(prefix.toUtf8());
    if (at < 0) {
        m_error = QStringLiteral("it did not say where it listens: ") + QString::fromUtf8(out);
        return false;
    }
    const int end = out.indexOf('\n', at);
    m_address = QString::fromUtf8(out.mid(at + prefix.size(), end - at - prefix.size())).trimmed();
    m_port = quint16(m_address.section(QLatin1Char(':'), -1).toUInt());
    return true;
}

bool RelayProcess::restart(bool crash)
{
    if (crash)
        m_process.killAndWait(5000);
    else
        m_process.stop(10000);
    return start(m_extra);
}
