#include "messagecapture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPair>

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
    if (s_echo == MessageCapture::PassOn && s_previous)
        s_previous(type, context, text);
}

}  // namespace

MessageCapture::MessageCapture(Echo echo)
{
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

void MessageCapture::clear()
{
    QMutexLocker lock(&s_mutex);
    s_lines.clear();
}
