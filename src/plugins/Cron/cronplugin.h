#pragma once
// The script global "Cron": schedules of a six-field pattern (QCron) and a
// script function. While the pattern matches, the function is called with
// true once a minute; when it stops matching, once with false. The signals
// carry the function's name, so a script can follow all schedules at once.
//
// A schedule that matches when it is added (or edited) calls its function
// with true at once. An edit with a pattern that does not parse keeps the
// schedule as it was. Ids start at 1 and are never given twice, not even
// after removeAll.
//
// Threads: everything (the plug-in, its evaluators, their timers and the
// script calls) runs on the script thread.
// Ownership: the plug-in loader owns the plug-in; the plug-in owns the
// evaluators.

#include "qcron.h"
#include <shared/tqpluginbase.h>

#include <QHash>
#include <QString>

class CronPlugin : public TQPluginBaseScript
{
    Q_OBJECT

public:
    struct CronData
    {
        int id = 0;
        QString script;
        QCron *cron = nullptr;
    };

    // The clock every schedule reads; the system's by default.
    explicit CronPlugin(QCron::Clock clock = &QCron::systemNow);
    ~CronPlugin() override;

    QString name() const override;
    QString description() const override;
    QString version() const override;
    // Project teardown: every schedule goes.
    void destroy() override;

    // The schedules by id, for the host's and the tests' eyes.
    QList<CronData> schedules() const;

signals:
    void activated(const QString &script);
    void deactivated(const QString &script);

public slots:
    // The new schedule's id, or 0 (with lastError set) when the pattern
    // does not parse.
    int addSchedule(const QString &pattern, const QString &script);
    void editSchedule(int id, const QString &pattern);
    void removeSchedule(int id);
    void removeAll();
    QString lastError();
    QString help();

private slots:
    void privActivation();
    void privDeactivation();

private:
    // A new evaluator, or null (the error logged and kept) when the
    // pattern does not parse.
    QCron *createEvaluator(const QString &pattern);
    void install(const CronData &data);
    void dispose(QCron *cron);
    void report(bool active);

    QCron::Clock m_clock;
    QHash<QCron *, CronData> m_schedules;
    QString m_lastError;
    int m_nextId = 1;
};
