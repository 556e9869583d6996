/*
 * Passes the scripts' clear() on to the engine, if there is one.
 */
#include "tqlscriptconsole.h"

#include "tqlscriptengine.h"

TQLScriptConsole::TQLScriptConsole(TQLScriptEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{}

void TQLScriptConsole::clear()
{
    if (m_engine)
        m_engine->clearLogWidget();
}
