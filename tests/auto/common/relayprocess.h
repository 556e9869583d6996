#pragma once
// The cloud relay program of this build (tql_relay), started by a test on
// 127.0.0.1 at a port it picks itself, which it names in its first line.

#include "testprocess.h"

#include <QString>

class RelayProcess
{
public:
    RelayProcess() = default;
    // Killed: the relay is a peer of the test, not under test.
    ~RelayProcess() { m_process.killAndWait(5000); }
    RelayProcess(const RelayProcess &) = delete;
    RelayProcess &operator=(const RelayProcess &) = delete;

    // Starts the relay and reads its address; false with the reason in
    // error() when the program is missing, silent or says something else.
    bool start();
    // "127.0.0.1:port".
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    TestProcess m_process;
    QString m_address;
    QString m_error;
};
