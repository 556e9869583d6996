#pragma once
// Turns the signals that a service manager or an operator sends a running
// program into Qt signals on the thread that made the object:
//
// - SIGTERM (a service manager), SIGINT (the terminal) and SIGHUP (the
//   terminal going away) ask it to stop, so that the program ends the way
//   its own stop does: its event loop returns and its objects are destroyed
//   in order, writing what they hold. A second stop signal that comes
//   before the program is through ends it at once, as without this object.
// - SIGUSR1 asks it to report its state (`kill -USR1 <pid>`), as often as
//   it is sent.
//
// One object at a time per process; destroying it restores the default
// handling of the signals.

#include <kel/kel_export.h>

#include <QObject>

class QSocketNotifier;

class KEL_EXPORT ProgramSignals : public QObject
{
    Q_OBJECT

public:
    explicit ProgramSignals(QObject *parent = nullptr);
    ~ProgramSignals() override;

    // False when the signals could not be taken over (logged).
    bool isActive() const { return m_notifier != nullptr; }

signals:
    // The signal number (SIGTERM, SIGINT, SIGHUP); once per object.
    void stopRequested(int signal);
    // SIGUSR1 came.
    void reportRequested();

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
    bool m_stopReported = false;
};
