#pragma once
// The cloud relay program of this build (tql_relay), started by a test on
// 127.0.0.1 at a port it picks itself, which it names in its first line.
// Its state file (the names it keeps for their servers' keys) lies in a
// folder of its own that lives as long as this object, unless the test
// names one; a restart keeps the port and the state, as a relay that a
// service manager starts again does.

#include "testprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class RelayProcess
{
public:
    RelayProcess() = default;
    // Killed: the relay is a peer of the test, not under test.
    ~RelayProcess() { m_process.killAndWait(5000); }
    RelayProcess(const RelayProcess &) = delete;
    RelayProcess &operator=(const RelayProcess &) = delete;

    // The state file of the next start (default: "names" in a folder of
    // this object's own).
    void setStateFile(const QString &path) { m_stateFile = path; }
    QString stateFile();
    // Starts the relay (with further arguments) and reads its address;
    // false with the reason in error() when the program is missing, ends
    // or says something else first (what it printed is in output()).
    bool start(const QStringList &extra = {});
    // Ends the relay, as a crash does (SIGKILL) or as a service manager
    // stops it (SIGTERM), and starts it again at the same port with the
    // same state file.
    bool restart(bool crash = true);
    // "127.0.0.1:port".
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    // What it printed (standard output and error) since its last start.
    QByteArray output() { return m_process.output(); }
    bool waitForOutput(const QByteArray &text, int timeoutMs = 10000)
    {
        return m_process.waitForOutput(text, timeoutMs);
    }
    qint64 pid() const { return m_process.processId(); }

private:
    TestProcess m_process;
    QTemporaryDir m_folder;
    QString m_stateFile;
    QStringList m_extra;
    QString m_address;
    quint16 m_port = 0;
    QString m_error;
};
