/*
 * Implements the functions that scripts call on TQL. Generated accessors and command functions
 * arrive in the methods with two leading underscores, which pass plain ids on to the engine, the
 * variables database or the runtime's object cache. Delayed calls live in a table keyed by timer
 * id: delayCall fills it, and timerEvent or cancelDelayCall takes the entry out again. Sleeping
 * and reading the clock go through two replaceable function pointers shared by all proxies. The
 * engine pointer is used without a check, so the engine has to exist whenever a script can call
 * in.
 */
#include "tqlscriptproxy.h"

#include "tqlscriptengine.h"
#include <neb/nbrandom.h>
#include <neb/nbsleep.h>
#include <shared/tqruntime.h>
#include <shared/tqtaskmark.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

TQLScriptProxy::SleepFunction sleepFunction = &nbUSleep;
TQLScriptProxy::ClockFunction clockFunction = &QDateTime::currentDateTime;

// What the variables file gives back unchanged after a restart (the SQLite
// driver stores other types as their text, maps and lists as nothing).
bool survivesRestart(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    default:
        // A date, a map or a list ends up here; save() then logs a warning but stores the value
        // all the same.
        return false;
    }
}

}  // namespace

// Returns the function used so far, so that a caller can put it back later; null restores the real
// sleep.
TQLScriptProxy::SleepFunction TQLScriptProxy::setSleepFunction(SleepFunction function)
{
    const SleepFunction previous = sleepFunction;
    sleepFunction = function ? function : &nbUSleep;
    return previous;
}

// Works like setSleepFunction, with null restoring the system clock; lastDate takes its time from
// here.
TQLScriptProxy::ClockFunction TQLScriptProxy::setClockFunction(ClockFunction function)
{
    const ClockFunction previous = clockFunction;
    clockFunction = function ? function : &QDateTime::currentDateTime;
    return previous;
}

TQLScriptProxy::TQLScriptProxy(TQLScriptEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{}

void TQLScriptProxy::__sendCommand(int id, QVariantList args)
{
    m_engine->sendCommand(id, args.toVector());
}

void TQLScriptProxy::__processCommand(int id, uint pid, QVariantList args)
{
    m_engine->processCommand(id, pid, args.toVector());
}

QVariant TQLScriptProxy::__varGet(int id)
{
    return QVariant(m_engine->variablesDatabase().variableValue(id));
}

// The database gets the value as a number while the script gets back what it assigned: "12.5" is
// stored as 12.5, and text that is no number as 0. The value is handed over even if a database is
// not running; the log lines only report that.
QVariant TQLScriptProxy::__varSet(int id, QVariant v)
{
    TQLVariablesDatabase &database = m_engine->variablesDatabase();
    database.setVariableValue(id, v.toDouble());
    if (!database.isRunning())
        emit m_engine->log(QStringLiteral("VarDB not running!"), 2);
    if (!database.isHistoryDBRunning())
        emit m_engine->log(QStringLiteral("HistoryDB not running!"), 2);
    return v;
}

// An unknown object or property gives an invalid QVariant, which the script sees as undefined.
QVariant TQLScriptProxy::__propGet(int oid, QString prop)
{
    const TQL::Object *object = TQRuntime::instance()->cache.objectsById.value(quint32(oid));
    if (!object)
        return QVariant();
    return object->properties.value(prop);
}

QVariant TQLScriptProxy::__propSet(int oid, QString prop, QVariant v)
{
    TQL::Object *object = TQRuntime::instance()->cache.objectsById.value(quint32(oid));
    if (!object)
        return QVariant();
    // Stored before the bound command is sent, so code that reads the property during the sending
    // already finds the new value.
    object->properties.insert(prop, v);
    if (const TQL::Command *bound = object->boundCommands.value(prop))
        __sendCommand(int(bound->id), QVariantList{v});
    return v;
}

void TQLScriptProxy::log(QString s, int type)
{
    emit m_engine->log(s, type);
}

void TQLScriptProxy::message(QString s, int type)
{
    m_engine->logToWidget(tr("Msg: %1").arg(s));
    emit m_engine->message(s, type);
}

void TQLScriptProxy::usleep(int us)
{
    sleepMicroseconds(us);
}

void TQLScriptProxy::msleep(int ms)
{
    // The factor is a double because an int product would overflow early: 3000000 ms are
    // 3000000000 microseconds, beyond 2147483647.
    sleepMicroseconds(ms * 1000.0);
}

void TQLScriptProxy::sleep(double s)
{
    sleepMicroseconds(s * 1000000.0);
}

// The common end of the three sleep functions. It blocks the calling thread, logs at most one
// warning, before the wait starts, and limits the value at both ends so that the rounding at the
// end fits into 64 bits.
void TQLScriptProxy::sleepMicroseconds(double us)
{
    // In double, so that no product overflows; NaN sleeps not at all.
    if (std::isnan(us))
        us = 0.0;
    if (us > double(maxSleepMicroseconds)) {
        emit m_engine->log(QStringLiteral("[TQLScriptProxy::sleep] Warning: a sleep of %1 s is cut to %2 s, "
                                          "the longest there is; use delayCall or a timer for long waits")
                               .arg(us / 1e6)
                               .arg(maxSleepMicroseconds / 1000000),
                           2);
        // Infinity is cut to the longest sleep here as well.
        us = double(maxSleepMicroseconds);
    } else if (us > double(longSleepMicroseconds)) {
        emit m_engine->log(QStringLiteral("[TQLScriptProxy::sleep] Warning: the script's thread waits %1 s; "
                                          "windows, clients and other script callbacks wait with it (use "
                                          "delayCall or a timer for long waits)")
                               .arg(us / 1e6),
                           2);
    }
    // Negative waits still reach the platform, which returns at once.
    us = std::max(us, -double(maxSleepMicroseconds));
    sleepFunction(qint64(std::llround(us)));
}

// Gives the moment that lies the stated years, months, days, hours, minutes, seconds and
// milliseconds back. Parts that are zero or negative are ignored.
QDateTime TQLScriptProxy::lastDate(int y, int M, int d, int h, int m, int s, int z)
{
    // One reading of the clock, so that date and time belong together.
    const QDateTime now = clockFunction();
    QDate date = now.date();
    if (y > 0)
        date = date.addYears(-y);
    // addMonths falls back to the last day of a shorter month, so the order counts: from 31 March
    // in a common year, one month and then one day back is 27 February, whereas the day first
    // would give 28 February.
    if (M > 0)
        date = date.addMonths(-M);
    if (d > 0)
        date = date.addDays(-d);
    // The time part goes back across midnight too: hours before 03:00 are
    // on the day before, never later today.
    qint64 back = 0;
    // Widened before the product, since 600 hours are already 2160000000 ms and no longer fit into
    // an int.
    if (h > 0)
        back += qint64(h) * 3600000;
    if (m > 0)
        back += qint64(m) * 60000;
    if (s > 0)
        back += qint64(s) * 1000;
    if (z > 0)
        back += z;
    // addMSecs counts elapsed time, so across a daylight-saving change the clock time shifts by
    // the size of that change.
    return QDateTime(date, now.time(), Qt::LocalTime).addMSecs(-back);
}

// The result lies between 0 and max - 1, so 6 gives 0 to 5. A max of 0 means no limit and also
// avoids a division by zero.
uint TQLScriptProxy::randomInt(uint max)
{
    const quint32 r = QRandomGenerator::global()->generate();
    return max ? r % max : r;
}

double TQLScriptProxy::randomFloat()
{
    // Halves and shifts the number: -1 becomes 0, 0 becomes 0.5 and 1 stays 1.
    return 0.5 * randomd() + 0.5;
}

QVariant TQLScriptProxy::getVariable(QString name)
{
    return __varGet(m_engine->variablesDatabase().variableID(name));
}

// Looks the id up by name on each call and then takes the path of an assignment to the variable's
// global, so the value is turned into a number here too.
void TQLScriptProxy::setVariable(QString name, QVariant v)
{
    __varSet(m_engine->variablesDatabase().variableID(name), v);
}

QVariant TQLScriptProxy::load(int id)
{
    return m_engine->variablesDatabase().scriptVariableValue(id);
}

void TQLScriptProxy::save(int id, QVariant v)
{
    TQLVariablesDatabase &database = m_engine->variablesDatabase();
    if (!survivesRestart(v))
        emit m_engine->log(QStringLiteral("TQL.save(%1): a value of type %2 is kept until the "
                                          "restart only; save numbers, text or "
                                          "JSON.stringify(value)")
                               .arg(id)
                               .arg(QString::fromLatin1(v.typeName())),
                           2);
    database.setScriptVariableValue(id, v);
    if (!database.isRunning())
        emit m_engine->log(QStringLiteral("VarDB not running!"), 2);
}

QString TQLScriptProxy::formJSON()
{
    // A copy, so cutting it at the first zero byte leaves the runtime's own text as it is.
    QByteArray json = TQRuntime::instance()->formJson;
    const int zero = json.indexOf('\0');
    if (zero >= 0)
        json.truncate(zero);
    return QString::fromUtf8(json);
}

QString TQLScriptProxy::getScript(QString name)
{
    return m_engine->scripts().value(name);
}

// Reads a file from the resource folder in two checks: first the name as written, then the real
// path after links are resolved. Each failure ends in an empty array and a debug line, so the
// script cannot tell a missing file from an empty one.
QByteArray TQLScriptProxy::getResource(QString name)
{
    const QString folder = TQRuntime::instance()->serverData.resourceDir;
    const QString path = folder + QLatin1Char('/') + name;
    // Scripts pass on names from outside (HTTP routes, messages): only files
    // below the folder may be read, also through links.
    const QString root = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    // Stays empty as long as nothing speaks against the name; its text also goes into the debug
    // line.
    QString refusal;
    if (root.isEmpty())
        refusal = QStringLiteral("(no resource folder)");
    else if (name.contains(QChar(0)) || QDir::isAbsolutePath(name)
             || name.split(QLatin1Char('/')).contains(QLatin1String("..")))
        refusal = QStringLiteral("(not a name inside the resource folder)");
    // canonicalFilePath gives an empty string for a file that does not exist, and the test before
    // the opening catches that.
    const QString resolved = refusal.isEmpty() ? QFileInfo(path).canonicalFilePath() : QString();
    // The slash belongs to the comparison: with the root /data/res, a link to /data/res2/a would
    // otherwise pass as being inside.
    if (!resolved.isEmpty() && !resolved.startsWith(root + QLatin1Char('/')))
        refusal = QStringLiteral("(outside the resource folder)");
    // Opens the resolved path and not the one put together from the name, so that the file opened
    // is the one that was checked.
    QFile file(resolved);
    if (!refusal.isEmpty() || resolved.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qDebug().noquote()
            << QStringLiteral("[TQLScriptProxy::getResource] Can`t open %1 %2").arg(path, refusal).trimmed();
        return QByteArray();
    }
    return file.readAll();
}

QObject *TQLScriptProxy::getWidget(QString name)
{
    // An unknown name gives a null pointer, which the script sees as null.
    return m_engine->widgets().value(name);
}

QTimer *TQLScriptProxy::newTimer()
{
    // Has no parent, so the JavaScript engine owns the timer and may delete it once the script
    // holds no reference to it any more.
    return new QTimer;
}

TQLScriptSingleTimer *TQLScriptProxy::newSingleTimer(QJSValue func)
{
    auto *timer = new TQLScriptSingleTimer(m_engine);
    timer->setFunction(func);
    return timer;
}

// Reads only the keys in the table: {maxTries: 3} calls setMaxTries(3) and leaves the other
// settings at their defaults. Unknown keys are ignored, and a value that is no number becomes 0. A
// further setting needs just one more row.
TQLScriptQuery *TQLScriptProxy::newQuery(QVariantMap props)
{
    static const struct
    {
        const char *key;
        void (TQLScriptQuery::*set)(int);
    } settings[] = {{"queryTimeout", &TQLScriptQuery::setQueryTimeout},
                    {"tryTimeout", &TQLScriptQuery::setTryTimeout},
                    {"maxTries", &TQLScriptQuery::setMaxTries},
                    {"maxMissQueries", &TQLScriptQuery::setMaxMissQueries}};
    auto *query = new TQLScriptQuery(m_engine);
    for (const auto &setting : settings) {
        const auto it = props.constFind(QLatin1String(setting.key));
        if (it != props.constEnd())
            (query->*setting.set)(it->toInt());
    }
    return query;
}

TQLScriptTimeMeasurer *TQLScriptProxy::newTimeMeasurer()
{
    return new TQLScriptTimeMeasurer(m_engine);
}

// Runs the function once from the event loop after the given time and returns the id that
// cancelDelayCall takes, or 0 if no timer could be started. While the script sleeps or keeps the
// thread busy, the call waits too.
int TQLScriptProxy::delayCall(int msec, QJSValue func)
{
    // A negative interval starts no timer and would leave the call pending.
    const int id = startTimer(std::max(0, msec), Qt::CoarseTimer);
    if (id == 0) {
        qDebug() << "[TQLScriptProxy::delayCall] No timer for a delayed call";
        return 0;
    }
    // Adding the entry after the timer has started is early enough, because timer events are
    // delivered only when control is back in the event loop.
    m_delayedCalls.insert(id, func);
    return id;
}

bool TQLScriptProxy::cancelDelayCall(int id)
{
    // Removing comes first and also tells whether the id is a pending call, so an id that has
    // already run, or that belongs to another timer, never reaches killTimer.
    if (!m_delayedCalls.remove(id))
        return false;
    killTimer(id);
    return true;
}

bool TQLScriptProxy::isTest()
{
    return TQRuntime::instance()->testMode;
}

bool TQLScriptProxy::isRelease()
{
    return !isTest();
}

void TQLScriptProxy::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    killTimer(id);  // every delayed call runs at most once
    // Taken out before the function runs. That function may call delayCall again and get the id
    // just freed; removing the entry afterwards would drop the new call.
    QJSValue function = m_delayedCalls.take(id);
    const TQTaskMark mark("a script's delayed call");
    // A value that is not a function is dropped here without a message, since delayCall accepts it
    // unchecked.
    if (function.isCallable())
        m_engine->checkJSValue(function.call());
}
