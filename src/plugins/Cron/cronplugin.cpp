/*
 * Turns each pattern and script function name into a running QCron evaluator, kept in m_schedules
 * under the evaluator's pointer. An evaluator's signals come back through the two private slots to
 * report, which finds the schedule by the signal's sender, calls the function and emits the
 * plug-in's own signal with its name. Adding and editing share createEvaluator and install;
 * removing, editing and teardown all end in dispose.
 */
#include "cronplugin.h"

#include "cronconstants.h"

#include <QDebug>

#include <algorithm>

CronPlugin::CronPlugin(QCron::Clock clock)
    : m_clock(std::move(clock))
{}

CronPlugin::~CronPlugin()
{
    removeAll();
}

QString CronPlugin::name() const
{
    return QString::fromLatin1(CronConstants::PluginName);
}

QString CronPlugin::description() const
{
    return QStringLiteral("Cron scheduller plugin");
}

QString CronPlugin::version() const
{
    return QStringLiteral("1.1");
}

void CronPlugin::destroy()
{
    removeAll();
}

QList<CronPlugin::CronData> CronPlugin::schedules() const
{
    QList<CronData> list = m_schedules.values();
    std::sort(list.begin(), list.end(), [](const CronData &a, const CronData &b) { return a.id < b.id; });
    return list;
}

QCron *CronPlugin::createEvaluator(const QString &pattern)
{
    auto *cron = new QCron(pattern, m_clock, this);
    if (cron->isValid())
        return cron;
    m_lastError = cron->error();
    qDebug().noquote() << "[CronPlugin]" << m_lastError;
    delete cron;
    return nullptr;
}

void CronPlugin::install(const CronData &data)
{
    // In the hash before start() below, which may emit activated at once: report drops a signal
    // whose sender it cannot find here.
    m_schedules.insert(data.cron, data);
    connect(data.cron, &QCron::activated, this, &CronPlugin::privActivation);
    connect(data.cron, &QCron::deactivated, this, &CronPlugin::privDeactivation);
    // Connected first, then checked: a pattern matching now calls its
    // function now.
    data.cron->start();
}

void CronPlugin::dispose(QCron *cron)
{
    // A schedule may be removed from inside its own function, while its
    // evaluator is still emitting: it goes silent now and away later.
    m_schedules.remove(cron);
    cron->disconnect(this);
    cron->blockSignals(true);
    cron->deleteLater();
}

int CronPlugin::addSchedule(const QString &pattern, const QString &script)
{
    m_lastError.clear();
    // Taken before the pattern is parsed, so a failed call uses up an id: after a first bad
    // pattern the next schedule gets 2.
    const int id = m_nextId++;
    QCron *cron = createEvaluator(pattern);
    if (!cron)
        return 0;
    install({id, script, cron});
    return id;
}

void CronPlugin::editSchedule(int id, const QString &pattern)
{
    m_lastError.clear();
    const auto it = std::find_if(m_schedules.cbegin(), m_schedules.cend(),
                                 [id](const CronData &data) { return data.id == id; });
    if (it == m_schedules.cend())
        return;
    // A copy, because dispose removes the hash entry the iterator points to, and old.script is
    // still needed after it.
    const CronData old = it.value();
    // A pattern that does not parse leaves the schedule as it was.
    QCron *cron = createEvaluator(pattern);
    if (!cron)
        return;
    dispose(old.cron);
    install({id, old.script, cron});
}

void CronPlugin::removeSchedule(int id)
{
    QList<QCron *> gone;
    // Collected first, since dispose changes the hash this loop walks.
    for (const CronData &data : qAsConst(m_schedules))
        if (data.id == id)
            gone.append(data.cron);
    for (QCron *cron : gone)
        dispose(cron);
}

void CronPlugin::removeAll()
{
    const QList<QCron *> all = m_schedules.keys();
    for (QCron *cron : all)
        dispose(cron);
}

QString CronPlugin::lastError()
{
    return m_lastError;
}

QString CronPlugin::help()
{
    return QString::fromLatin1(CronConstants::Help);
}

void CronPlugin::report(bool active)
{
    auto *cron = qobject_cast<QCron *>(sender());
    const auto it = m_schedules.constFind(cron);
    if (!cron || it == m_schedules.cend())
        return;
    // Copied, because the called function may remove or edit its own schedule, and the name is
    // still needed for the signal after the call.
    const QString script = it->script;
    call(script, {active});
    if (active)
        emit activated(script);
    else
        emit deactivated(script);
}

void CronPlugin::privActivation()
{
    report(true);
}

void CronPlugin::privDeactivation()
{
    report(false);
}
