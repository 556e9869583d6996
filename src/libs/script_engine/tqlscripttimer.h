#pragma once
// What scripts create with "new QTimer()": a plain QTimer that the script
// engine can construct (QTimer itself has no invokable constructor). Scripts
// own it; the engine's garbage collection deletes it once no script refers
// to it.

#include <QTimer>
#include <script_engine/tql_script_engine_export.h>

class TQL_SCRIPT_ENGINE_EXPORT TQLScriptTimer : public QTimer
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TQLScriptTimer(QObject *parent = nullptr)
        : QTimer(parent)
    {}
};
