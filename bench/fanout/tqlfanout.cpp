/*
 * Loads the server with simulated panels and takes its memory, fan-out times and idle processor
 * time. The panels in m_links are shared by all cases and only ever grow, so baseline has to run
 * before the first admission and the cases should come in rising order of panels. Both run and
 * idle first call admitMore for the panels still lacking, then let the server settle before they
 * measure.
 */
#include "tqlfanout.h"

#include <common/benchrig.h>

#include <QRandomGenerator>

#include <algorithm>
#include <limits>

TqlFanout::TqlFanout(BenchRig &rig)
    : m_rig(rig)
{}

TqlFanout::~TqlFanout() = default;

bool TqlFanout::baseline(QString *error)
{
    // Let the start settle (history, first saves) before reading memory.
    waitUntil([] { return false; }, 1000);
    // These two are the figures without panels, from which the caller works out the growth per
    // panel.
    m_baseRss = ServerRig::residentKiB(m_rig.rig.serverPid());
    m_baseThreads = ServerRig::threads(m_rig.rig.serverPid());
    if (m_baseRss <= 0) {
        *error = QStringLiteral("cannot read the server's memory");
        return false;
    }
    return true;
}

void TqlFanout::keepAlive()
{
    for (auto &link : m_links)
        link->keepAlive();
}

bool TqlFanout::admitMore(int total, QString *error)
{
    // In batches, as panels of a plant come up: each connects, identifies
    // itself, presents the key and answers the ready request.
    const int batch = 25;
    // Counts from the links already there, so a total that has been reached adds nothing. Going
    // from 50 to 200 takes six batches of 25.
    while (int(m_links.size()) < total) {
        const int first = int(m_links.size());
        const int last = std::min(total, first + batch);
        for (int i = first; i < last; ++i) {
            auto link = std::make_unique<PanelLink>();
            link->setRecording(false);
            // Set before connecting, so that the link is prepared when the ready request arrives.
            link->setAutoReady(true);
            if (!link->connect(20000)) {
                *error = QStringLiteral("panel %1 cannot connect").arg(i);
                return false;
            }
            link->identify();
            link->sendKey(QString::fromLatin1(BenchProject::Key));
            m_links.push_back(std::move(link));
        }
        // The next batch starts only when each link of this one has seen a ready request, which
        // keeps the number of admissions under way at 25 or fewer.
        const bool ready = waitUntil(
            [&] {
                for (int i = first; i < last; ++i)
                    if (m_links[size_t(i)]->readyRequests() == 0)
                        return false;
                return true;
            },
            30000);
        if (!ready) {
            *error = QStringLiteral("panels %1..%2 were not all admitted").arg(first).arg(last - 1);
            return false;
        }
        // Earlier links get their turn between batches, since admitting several hundred panels can
        // take a while.
        keepAlive();
    }
    return true;
}

bool TqlFanout::run(int panels, int rounds, TqlFanoutStep *step, QString *error)
{
    if (!admitMore(panels, error))
        return false;
    // Every panel's first diffs (full state, then idle ticks) are behind us.
    waitUntil([] { return false; }, 1000);
    step->panels = panels;
    step->serverRssKiB = ServerRig::residentKiB(m_rig.rig.serverPid());
    step->serverThreads = ServerRig::threads(m_rig.rig.serverPid());
    for (int r = 0; r < rounds; ++r) {
        keepAlive();
        // The counters only matter relative to this snapshot: a panel has the change once its
        // count differs. It must be taken before the device answers, or a quick diff would already
        // be included and the wait would miss it.
        QVector<int> before;
        before.reserve(int(m_links.size()));
        for (auto &link : m_links)
            before.append(link->changeDiffs());
        // Runs through 1 to 200 and back to 1 (199 gives 200, 200 gives 1), so two rounds in a row
        // never send the same value and each one is a real change.
        m_value = m_value % 200 + 1;
        const qint64 t0 = steadyNs();
        m_rig.device.write(BenchProject::answerFrame(quint8(m_value)));
        const bool all = waitUntil(
            [&] {
                for (size_t i = 0; i < m_links.size(); ++i)
                    if (m_links[i]->changeDiffs() == before.at(int(i)))
                        return false;
                return true;
            },
            10000);
        if (!all) {
            int missing = 0;
            for (size_t i = 0; i < m_links.size(); ++i)
                missing += m_links[i]->changeDiffs() == before.at(int(i)) ? 1 : 0;
            *error = QStringLiteral("round %1: %2 of %3 panels got no diff")
                         .arg(r)
                         .arg(missing)
                         .arg(m_links.size());
            return false;
        }
        // The starting values are the extremes, so the first link replaces both.
        qint64 first = std::numeric_limits<qint64>::max();
        qint64 last = 0;
        for (auto &link : m_links) {
            first = std::min(first, link->lastChangeDiffNs());
            last = std::max(last, link->lastChangeDiffNs());
        }
        // Nanoseconds to milliseconds: a first arrival 60,000,000 ns after t0 is stored as 60. The
        // pause that follows lasts 520 to 619 ms, as bounded(100) yields 0 to 99.
        step->rounds.append({(first - t0) / 1e6, (last - t0) / 1e6});
        // Past the receive window's 500 ms of silence, at a random phase
        // of the state tick.
        waitUntil([] { return false; }, 520 + int(QRandomGenerator::global()->bounded(100)));
    }
    return true;
}

bool TqlFanout::idle(int panels, int windowMs, double *seconds, QString *error)
{
    // With zero panels this admits nothing, and the window shows the bare server as long as no
    // earlier case has added links.
    if (!admitMore(panels, error))
        return false;
    keepAlive();
    // The admissions' own work is behind us.
    waitUntil([] { return false; }, 1000);
    *seconds = ServerRig::processorSecondsOver(m_rig.rig.serverPid(), windowMs);
    // A negative time means that the reading failed; zero is a valid result.
    if (*seconds < 0)
        *error = QStringLiteral("cannot read the server's processor time");
    return *seconds >= 0;
}
