#pragma once
// Platform console stream. One statement is one line: the items are written
// in order with one blank between them and a line end after the last, all at
// once when the statement ends, so lines of several threads never mix.
//
//   NBCout() << "Found package for" << os << arch;   // always printed
//   nbDebug() << "init serials" << paths;             // only while debug is on
//
// Styles colour what follows them, on a terminal only (not one whose TERM
// is unset or "dumb"); a line without styles is written as it stands.
//
// Under systemd, where the target is the journal's stream (JOURNAL_STREAM
// names its device and inode), each line goes with its priority as a "<N>"
// prefix, which the journal takes off again: "Error:" or "Warning:" at the
// start of the line, or right after its leading "[Class::method]", make it
// 3 or 4; else the statement's own priority (below) holds, else info (6).
// Everywhere else the text is written exactly as it stands.
//
// Qt messages carry a priority through their type (qWarning 4, qCritical 3)
// or through one of the categories below, for lines whose kind their words
// do not say: qCDebug(nbDebugLines) << "snd: ..." goes to the journal at
// debug (7), so that `journalctl -p info` leaves it out.

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <neb/neb_export.h>

#include <cstdio>

class NEB_EXPORT NBCout
{
public:
    enum Style { Default, Bold, Green, Cyan, Yellow, Red };
    // The journal's priorities (syslog levels).
    enum Priority { NoPriority = -1, Critical = 2, Error = 3, Warning = 4, Info = 6, Debug = 7 };

    // Prints to target (standard error by default) unless disabled.
    explicit NBCout(FILE *target = stderr, bool enabled = true);
    ~NBCout();
    NBCout(const NBCout &) = delete;
    NBCout &operator=(const NBCout &) = delete;
    NBCout(NBCout &&other) noexcept;

    NBCout &operator<<(const QString &text);
    NBCout &operator<<(const char *text) { return *this << QString::fromUtf8(text); }
    NBCout &operator<<(const QByteArray &utf8) { return *this << QString::fromUtf8(utf8); }
    NBCout &operator<<(const QStringList &list) { return *this << list.join(QLatin1Char(' ')); }
    NBCout &operator<<(qint64 n) { return *this << QString::number(n); }
    NBCout &operator<<(quint64 n) { return *this << QString::number(n); }
    NBCout &operator<<(int n) { return *this << QString::number(n); }
    NBCout &operator<<(unsigned n) { return *this << QString::number(n); }
    NBCout &operator<<(double n) { return *this << QString::number(n); }
    NBCout &operator<<(bool b) { return *this << (b ? "true" : "false"); }
    NBCout &operator<<(Style style);
    // The line's priority where its words name none.
    NBCout &withPriority(Priority priority);

    // The priority the words of a line name ("Error:", "Warning:"), or
    // NoPriority.
    static Priority priorityOfText(const QByteArray &utf8);
    // The priority of a Qt message that names none by its words: by its
    // category (nbDebugLines ...), else by its type; debug and info
    // messages are info.
    static Priority priorityOf(QtMsgType type, const char *category);
    // Whether target is the journal's stream of a service systemd runs.
    static bool isJournal(FILE *target);

    // The platform's debug switch; on by default.
    static void setDebugEnabled(bool on);
    static bool isDebugEnabled();

private:
    FILE *m_target;
    bool m_enabled;
    bool m_styled;
    bool m_first = true;
    bool m_coloured = false;  // a style other than Default is in force
    Priority m_priority = NoPriority;
    QByteArray m_line;
};

// A debug statement: printed only while the debug switch is on.
NEB_EXPORT NBCout nbDebug();

// Categories of Qt messages whose priority their words do not say.
NEB_EXPORT const QLoggingCategory &nbDebugLines();    // "tql.debug": 7
NEB_EXPORT const QLoggingCategory &nbWarningLines();  // "tql.warning": 4
NEB_EXPORT const QLoggingCategory &nbErrorLines();    // "tql.error": 3
