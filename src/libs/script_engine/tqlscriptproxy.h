#pragma once
// The object scripts see as the global TQL: the one door from script code to
// the runtime. The accessors that the engine generates for block commands,
// object properties and project variables call its "__" slots with the
// numbers of the script cache and the variables database; scripts call the
// others directly (logs, messages, sleeps, timers, delayed calls, random
// numbers, saved values, the form description, scripts, resources, widgets).
//
// The slots are declared in a fixed order (their meta-object indices are
// part of the script interface); new slots go after the existing ones.
//
// The engine creates one proxy per JavaScript engine, without a parent; the
// JavaScript engine owns it. Its only state are the pending delayed calls,
// which die with it uncalled. Everything runs on the engine's thread.

#include "tqlscriptquery.h"
#include "tqlscriptsingletimer.h"
#include "tqlscripttimemeasurer.h"
#include <script_engine/tql_script_engine_export.h>

#include <QByteArray>
#include <QDateTime>
#include <QJSValue>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class TQLScriptEngine;

class TQL_SCRIPT_ENGINE_EXPORT TQLScriptProxy : public QObject
{
    Q_OBJECT

public:
    // usleep, msleep and sleep block the script's thread, the main thread
    // (windows, clients' state, every other script callback), for the whole
    // time asked. A sleep longer than this logs one warning saying so, and
    // still sleeps its full time.
    static constexpr qint64 longSleepMicroseconds = 10 * 1000 * 1000;
    // The longest sleep there is: what msleep can ask for (2^31 - 1 ms,
    // about 24.8 days). A sleep of more, or of no number at all (infinite),
    // is cut to it with a warning, so that no wait is endless.
    static constexpr qint64 maxSleepMicroseconds = qint64(2147483647) * 1000;

    // Where the sleeps end up; nbUSleep (values <= 0 return at once) unless a
    // test puts a recorder in. Returns the previous function.
    using SleepFunction = void (*)(qint64 us);
    static SleepFunction setSleepFunction(SleepFunction function);
    // Where lastDate reads the local date and time; the system clock unless
    // a test sets a fixed one. Returns the previous function.
    using ClockFunction = QDateTime (*)();
    static ClockFunction setClockFunction(ClockFunction function);

    explicit TQLScriptProxy(TQLScriptEngine *engine, QObject *parent = nullptr);

public slots:
    void __sendCommand(int id, QVariantList args);
    void __processCommand(int id, uint pid, QVariantList args);
    // Project variables by the numbers of the variables database: unknown
    // ids read 0 and are not stored.
    QVariant __varGet(int id);
    // Stores the value (as a number); warns in the log while the variables
    // database or a history store is not running.
    QVariant __varSet(int id, QVariant v);
    // Undefined for an unknown object or property.
    QVariant __propGet(int oid, QString prop);
    // Stores the value; a one-argument command bound to the property is sent
    // with it. Undefined (and nothing changed) for an unknown object.
    QVariant __propSet(int oid, QString prop, QVariant v);
    // Type is a TQServer::LogEntryType value.
    void log(QString s, int type = 0);
    // "Msg: <s>" to the log view and debug output, s to the operator
    // messages.
    void message(QString s, int type = 0);
    // Blocking sleeps of the time asked (see longSleepMicroseconds and
    // maxSleepMicroseconds); negative returns at once, NaN sleeps not at all.
    void usleep(int us);
    void msleep(int ms);
    void sleep(double s);
    // Now, local time, minus the positive arguments (years, months, days,
    // hours, minutes, seconds, milliseconds); never later than now.
    QDateTime lastDate(int y = 0, int M = 0, int d = 0, int h = 0, int m = 0, int s = 0, int z = 0);
    // A 32-bit random number, modulo max when max is not 0.
    uint randomInt(uint max = 0);
    // Uniform from 0 to 1.
    double randomFloat();
    // Project variables by their exact names (unknown: 0, not stored).
    QVariant getVariable(QString name);
    void setVariable(QString name, QVariant v);
    // Small values kept across restarts under ids the script chooses;
    // undefined when nothing was saved under id. Numbers, text and byte
    // arrays come back from the file as they were saved (true and false as 1
    // and 0); other values (objects, arrays, dates) only until the restart,
    // which save warns about in the log.
    QVariant load(int id);
    void save(int id, QVariant v);
    // The loaded panel form's widget tree as compact JSON; empty without form.
    QString formJSON();
    // A loaded script (main script, includes, the project's others) by name.
    QString getScript(QString name);
    // A file of the runtime's resource folder. Names that are absolute, hold
    // a ".." component or lead (through a link) out of the folder are refused;
    // missing and refused files give an empty array and a "Can`t open" line.
    QByteArray getResource(QString name);
    // A named widget of the assigned form, or null.
    QObject *getWidget(QString name);
    // New objects without parent: the script engine owns them and deletes
    // them once no script reference is left.
    QTimer *newTimer();
    // Not started.
    TQLScriptSingleTimer *newSingleTimer(QJSValue func);
    // props may set "queryTimeout", "tryTimeout", "maxTries" and
    // "maxMissQueries"; other keys are ignored.
    TQLScriptQuery *newQuery(QVariantMap props = QVariantMap());
    // Started.
    TQLScriptTimeMeasurer *newTimeMeasurer();
    // Calls func once after msec ms (negative counts as 0); returns the id
    // for cancelDelayCall (0 when no timer could be started).
    int delayCall(int msec, QJSValue func);
    // True when a call was pending under id; it will not run.
    bool cancelDelayCall(int id);
    // The project designer's local test run.
    bool isTest();
    bool isRelease();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // us may be anything a script computed; clamps, then sleeps.
    void sleepMicroseconds(double us);

    TQLScriptEngine *m_engine;
    QMap<int, QJSValue> m_delayedCalls;  // by timer id
};
