#pragma once
// A script's stopwatch in milliseconds, running from its creation.

#include <neb/nbtimemeasurer.h>
#include <script_engine/tql_script_engine_export.h>

#include <QObject>

class TQLScriptEngine;

class TQL_SCRIPT_ENGINE_EXPORT TQLScriptTimeMeasurer : public QObject
{
    Q_OBJECT

public:
    explicit TQLScriptTimeMeasurer(TQLScriptEngine *engine, QObject *parent = nullptr);

public slots:
    // Milliseconds since creation or the last reset, rounded half away from zero.
    int elapsed() const;
    void reset();

private:
    TQLScriptEngine *m_engine;
    NBTimeMeasurer m_measurer;
};
