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

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <neb/neb_export.h>

#include <cstdio>

class NEB_EXPORT NBCout
{
public:
    enum Style { Default, Bold, Green, Cyan, Yellow, Red };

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

    // The platform's debug switch; on by default.
    static void setDebugEnabled(bool on);
    static bool isDebugEnabled();

private:
    FILE *m_target;
    bool m_enabled;
    bool m_styled;
    bool m_first = true;
    bool m_coloured = false;  // a style other than Default is in force
    QByteArray m_line;
};

// A debug statement: printed only while the debug switch is on.
NEB_EXPORT NBCout nbDebug();
