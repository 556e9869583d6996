#pragma once
// Panels that come and go, as a panel that reconnects every minute for a
// year would: each session connects over the real packet stream,
// identifies itself with nothing cached, presents the access key, takes
// the resources, the form and the full state, answers the ready request,
// and then closes its connection the ordinary way. A few of them are under
// way at a time, so a churn of thousands takes seconds, not minutes.

#include "scriptedpanel.h"
#include "testwait.h"

#include <QString>

#include <memory>
#include <vector>

class SessionChurn
{
public:
    explicit SessionChurn(const QString &key, int parallel = 8)
        : m_key(key)
        , m_parallel(qMax(1, parallel))
    {}

    // Runs `count` sessions to their end; false, with the reason in *error,
    // when one of them is not admitted within timeoutMs.
    bool run(int count, QString *error, int timeoutMs = 20000)
    {
        std::vector<std::unique_ptr<PanelLink>> open;
        int started = 0;
        while (started < count || !open.empty()) {
            while (started < count && int(open.size()) < m_parallel) {
                auto link = std::make_unique<PanelLink>();
                link->setRecording(false);
                link->setAutoReady(true);
                if (!link->connect(timeoutMs)) {
                    *error =
                        QStringLiteral("session %1 cannot connect: %2")
                            .arg(started)
                            .arg(link->isLost() ? link->socket().lastError()
                                                : QStringLiteral("no handshake within %1 ms").arg(timeoutMs));
                    return false;
                }
                link->identify();
                link->sendKey(m_key);
                open.push_back(std::move(link));
                ++started;
            }
            // The oldest session ends once it is ready: what a panel has
            // when it shows the form.
            PanelLink &first = *open.front();
            if (!waitUntil([&] { return first.readyRequests() > 0 || first.isLost(); }, timeoutMs)
                || first.isLost()) {
                *error = QStringLiteral("session %1 was not admitted (packets: %2)")
                             .arg(started - int(open.size()))
                             .arg(idsText(first));
                return false;
            }
            first.close();
            open.erase(open.begin());
            ++m_finished;
        }
        return true;
    }

    // Sessions that ended after their admission, over all runs.
    int finished() const { return m_finished; }

private:
    static QString idsText(const PanelLink &link)
    {
        QStringList ids;
        for (int id : link.receivedIds())
            ids << QString::number(id);
        return ids.join(QLatin1Char(' '));
    }

    QString m_key;
    int m_parallel;
    int m_finished = 0;
};
