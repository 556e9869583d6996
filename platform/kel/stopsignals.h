#pragma once
// Turns the signals that ask a program to stop (SIGTERM from a service
// manager, SIGINT from the terminal, SIGHUP when the terminal goes) into a
// Qt signal on the thread that made the object, so that the program ends
// the way its own stop does: its event loop returns and its objects are
// destroyed in order, writing what they hold. A second stop signal that
// comes before the program is through ends it at once, as without this
// object.
//
// One object at a time per process; destroying it restores the default
// handling of the signals.

#include <kel/kel_export.h>

#include <QObject>

class QSocketNotifier;

class KEL_EXPORT StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the signals could not be taken over (logged).
    bool isActive() const { return m_notifier != nullptr; }

signals:
    // The signal number (SIGTERM, SIGINT, SIGHUP); once per object.
    void stopRequested(int signal);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
