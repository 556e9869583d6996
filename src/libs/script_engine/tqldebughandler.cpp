#include "tqldebughandler.h"

#include <neb/nbcout.h>

#include <atomic>
#include <cstring>

namespace {
// Messages written during static destruction, after the instance is gone,
// still reach the console but are no longer re-emitted.
std::atomic<bool> alive{false};
}  // namespace

TQLDebugHandler::TQLDebugHandler()
{
    alive = true;
    qInstallMessageHandler(&TQLDebugHandler::handler);
}

TQLDebugHandler::~TQLDebugHandler()
{
    alive = false;
}

TQLDebugHandler *TQLDebugHandler::instance()
{
    static TQLDebugHandler handler;
    return &handler;
}

void TQLDebugHandler::handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    // The journal's priority, where the process runs under systemd: by
    // the message's type or category when its words do not say (NBCout).
    nbDebug().withPriority(NBCout::priorityOf(type, context.category)) << msg;
    if (alive && context.category && std::strcmp(context.category, "qml") == 0)
        emit instance()->printed(msg);
}
