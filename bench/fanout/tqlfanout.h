#pragma once
// One state change of the real server fanned out to many admitted panels:
// the device's answer changes a label on the server's form, and the next
// 100 ms state diff goes to every ready panel. Timed from the answer's
// write to the first and to the last panel that received the diff.

#include "mqttfanout.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class BenchRig;
class PanelLink;

struct TqlFanoutStep
{
    int panels = 0;
    QVector<FanoutRound> rounds;
    qint64 serverRssKiB = 0;  // with the panels admitted and idle
    qint64 serverThreads = 0;
};

class TqlFanout
{
public:
    explicit TqlFanout(BenchRig &rig);
    ~TqlFanout();

    // Server memory and threads before any panel.
    bool baseline(QString *error);
    qint64 baseRssKiB() const { return m_baseRss; }
    qint64 baseThreads() const { return m_baseThreads; }
    // Admits panels until `panels` are connected, then runs the rounds.
    bool run(int panels, int rounds, TqlFanoutStep *step, QString *error);
    // Admits panels until `panels` are connected (none are taken away), lets
    // them be idle for windowMs and gives the server's processor time over
    // that window in seconds.
    bool idle(int panels, int windowMs, double *seconds, QString *error);

private:
    bool admitMore(int total, QString *error);
    void keepAlive();

    BenchRig &m_rig;
    std::vector<std::unique_ptr<PanelLink>> m_links;
    qint64 m_baseRss = 0;
    qint64 m_baseThreads = 0;
    int m_value = 0;
};
