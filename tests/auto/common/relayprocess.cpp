#include "relayprocess.h"

bool RelayProcess::start()
{
    const QString program = TestProcess::binary(QStringLiteral("tql_relay"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("tql_relay is not built");
        return false;
    }
    // Port 0: the relay takes a free port and tells which.
    if (!m_process.startAndWait(program, {QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("--port"), QStringLiteral("0")})) {
        m_error = program + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    m_process.waitFor([this] { return !m_process.lines().isEmpty(); }, 10000);
    const QList<TestProcess::Line> lines = m_process.lines();
    const QString line = lines.isEmpty() ? QString() : QString::fromUtf8(lines.first().text).trimmed();
    const QString prefix = QStringLiteral("tql_relay listening on ");
    if (!line.startsWith(prefix)) {
        m_error = QStringLiteral("unexpected first line: ") + line;
        return false;
    }
    m_address = line.mid(prefix.size());
    return true;
}
