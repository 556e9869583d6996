#pragma once
// Pseudo-terminals for serial tests.
//
// PtyPair: a real pseudo-terminal pair: socat links two ptys, so bytes
// written to one arrive at the other, with termios on both ends.
//
// PtyTerminal: a terminal for a program a test starts: the program gets the
// slave side (as its standard input, say), the test holds the master side,
// types into it and reads what the terminal shows.

#include "testprocess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <termios.h>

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
               int timeoutMs = 5000);
    // Ends socat: both ptys go away.
    void stop();

    QString first() const { return m_paths.value(0); }
    QString second() const { return m_paths.value(1); }
    QString error() const { return m_error; }

    // Whether hangup-on-close (HUPCL) is set on the terminal at path: 1 when
    // set, 0 when clear, -1 when the terminal cannot be read.
    static int hangupOnClose(const QString &path);

private:
    TestProcess m_process;
    QStringList m_paths;
    QString m_error;
};

class PtyTerminal
{
public:
    PtyTerminal() = default;
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal &) = delete;
    PtyTerminal &operator=(const PtyTerminal &) = delete;

    // Opens a master and its slave (held open, so the terminal stays while
    // the test looks at it); false with the reason in error().
    bool open();
    // The slave side, for the program.
    QString slavePath() const { return m_slavePath; }
    // Bytes typed at the terminal; false when not all went in.
    bool type(const QByteArray &bytes);
    // As a person types: one key every msPerKey.
    bool typeAtPace(const QByteArray &bytes, int msPerKey = 120);
    // What the terminal shows: everything it puts out until it has been
    // quiet for quietMs.
    QByteArray shown(int quietMs = 100);
    // The terminal's settings as the program left them; false when they
    // cannot be read.
    bool settings(termios *out) const;
    QString error() const { return m_error; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
};
