/*
 * Records Qt log messages in file-level storage, because the handler is a plain function with no
 * object to reach. Construction installs it, destruction puts the earlier handler back, and the
 * queries build their own lists from the storage under the mutex.
 */
#include "messagecapture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QRegularExpression>

namespace {

QMutex s_mutex;
QList<QPair<QtMsgType, QString>> s_lines;
QtMessageHandler s_previous = nullptr;
MessageCapture::Echo s_echo = MessageCapture::PassOn;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&s_mutex);
        s_lines.append({type, text});
    }
    // The mutex is already released here, so a slow previous handler, or one that queries the
    // capture, does not block on it.
    if (s_echo == MessageCapture::PassOn && s_previous)
        s_previous(type, context, text);
}

}  // namespace

MessageCapture::MessageCapture(Echo echo)
{
    // List and echo are set before the handler goes in, so the first message finds both ready.
    clear();
    s_echo = echo;
    s_previous = qInstallMessageHandler(&handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(s_previous);
}

QStringList MessageCapture::lines() const
{
    QMutexLocker lock(&s_mutex);
    QStringList out;
    for (const auto &line : qAsConst(s_lines))
        out << line.second;
    return out;
}

QStringList MessageCapture::warnings() const
{
    QMutexLocker lock(&s_mutex);
    QStringList out;
    for (const auto &line : qAsConst(s_lines))
        if (line.first == QtWarningMsg || line.first == QtCriticalMsg || line.first == QtFatalMsg)
            out << line.second;
    return out;
}

QString MessageCapture::unexpectedWarnings(const QStringList &warnings, const QString &pattern)
{
    if (pattern.isEmpty())
        return warnings.isEmpty() ? QString()
                                  : QStringLiteral("no warning expected:\n") + warnings.join('\n');
    // The count is checked first: two warnings fail even when both match.
    if (warnings.size() != 1)
        return QStringLiteral("one warning like \"%1\" expected, %2 came:\n%3")
            .arg(pattern)
            .arg(warnings.size())
            .arg(warnings.join('\n'));
    // The match is unanchored, so the pattern "fail" accepts "read failed".
    if (!QRegularExpression(pattern).match(warnings.first()).hasMatch())
        return QStringLiteral("a warning like \"%1\" expected:\n%2").arg(pattern, warnings.first());
    return QString();
}

void MessageCapture::clear()
{
    QMutexLocker lock(&s_mutex);
    s_lines.clear();
}
