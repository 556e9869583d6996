#include <QtTest>

#include <neb/nbwake.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Sleepers as a session thread is one: take the tickets, look for work,
// sleep; until the work (here `go`) is there.
class Sleepers
{
public:
    // Each sleeper on its own word and `shared`, or on its own word and its
    // word of `relay` (helping to wake `help` words of it when woken).
    Sleepers(int count, NBWake *shared, NBWakeRelay *relay = nullptr, int help = 0)
    {
        for (int i = 0; i < count; ++i) {
            auto own = std::make_unique<NBWake>();
            NBWake *w = own.get();
            m_own.push_back(std::move(own));
            const NBWake *other = relay ? &relay->word(i) : shared;
            m_threads.emplace_back([this, w, other, relay, help] {
                for (;;) {
                    const quint32 ownTicket = w->ticket();
                    const quint32 otherTicket = other ? other->ticket() : 0;
                    if (go.load())
                        break;
                    ++looks;
                    NBWake::wait(*w, ownTicket, other, otherTicket);
                }
                if (relay)
                    relay->help(help);
                ++woken;
            });
        }
    }
    ~Sleepers()
    {
        // Whatever the test did, no thread is left asleep.
        go = true;
        for (auto &w : m_own)
            w->wakeOne();
        for (auto &t : m_threads)
            t.join();
    }
    NBWake &own(int i) { return *m_own[size_t(i)]; }

    std::atomic<bool> go{false};
    std::atomic<int> looks{0};
    std::atomic<int> woken{0};

private:
    std::vector<std::unique_ptr<NBWake>> m_own;
    std::vector<std::thread> m_threads;
};

class tst_NBWake : public QObject
{
    Q_OBJECT

private slots:
    void wakes_data();
    void wakes();
    void wakeBeforeSleepIsKept_data();
    void wakeBeforeSleepIsKept();
    void relayWakesEveryWord_data();
    void relayWakesEveryWord();
};

enum class By { Own, Shared };

void tst_NBWake::wakes_data()
{
    QTest::addColumn<int>("sleepers");
    QTest::addColumn<bool>("onShared");
    QTest::addColumn<int>("by");
    QTest::newRow("one sleeper, its own word") << 1 << false << int(By::Own);
    QTest::newRow("one sleeper on both words, its own word") << 1 << true << int(By::Own);
    QTest::newRow("eight sleepers, one wake of the shared word") << 8 << true << int(By::Shared);
    QTest::newRow("eight sleepers, each its own word") << 8 << true << int(By::Own);
}

void tst_NBWake::wakes()
{
    QFETCH(int, sleepers);
    QFETCH(bool, onShared);
    QFETCH(int, by);
    if (onShared && !NBWake::canWaitOnTwo())
        QSKIP("the kernel cannot sleep on two words; sleepers then wait on their own only");
    NBWake shared;
    Sleepers s(sleepers, onShared ? &shared : nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(s.looks.load() >= sleepers, 5000);
    QCOMPARE(s.woken.load(), 0);
    s.go = true;
    if (By(by) == By::Shared) {
        shared.wakeAll();
    } else {
        for (int i = 0; i < sleepers; ++i)
            s.own(i).wakeOne();
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.woken.load(), sleepers, 5000);
}

void tst_NBWake::wakeBeforeSleepIsKept_data()
{
    QTest::addColumn<bool>("onShared");
    QTest::newRow("own word") << false;
    QTest::newRow("shared word") << true;
}

// A wake that comes between the sleeper's look and its sleep must end the
// sleep at once: the sleeper passes the tickets it took before looking.
void tst_NBWake::wakeBeforeSleepIsKept()
{
    QFETCH(bool, onShared);
    if (onShared && !NBWake::canWaitOnTwo())
        QSKIP("the kernel cannot sleep on two words");
    NBWake own;
    NBWake shared;
    const quint32 ownTicket = own.ticket();
    const quint32 sharedTicket = shared.ticket();
    if (onShared)
        shared.wakeAll();
    else
        own.wakeOne();
    std::atomic<bool> returned{false};
    std::thread t([&] {
        NBWake::wait(own, ownTicket, onShared ? &shared : nullptr, sharedTicket);
        returned = true;
    });
    const bool inTime = QTest::qWaitFor([&] { return returned.load(); }, 5000);
    if (!inTime)
        own.wakeOne();  // let the thread end before failing
    t.join();
    QVERIFY2(inTime, "the wake before the sleep was lost");
}

void tst_NBWake::relayWakesEveryWord_data()
{
    QTest::addColumn<int>("sleepers");
    QTest::addColumn<int>("help");
    QTest::newRow("one sleeper, no help") << 1 << 0;
    QTest::newRow("fewer sleepers than words, no help") << NBWakeRelay::Words / 2 << 0;
    QTest::newRow("several per word, no help: the waker wakes all") << 3 * NBWakeRelay::Words + 5 << 0;
    QTest::newRow("several per word, each woken helps with two") << 3 * NBWakeRelay::Words + 5 << 2;
}

// Whether or not the woken help, every sleeper of every word wakes: the
// waker goes on until no word of the round is left.
void tst_NBWake::relayWakesEveryWord()
{
    QFETCH(int, sleepers);
    QFETCH(int, help);
    if (!NBWake::canWaitOnTwo())
        QSKIP("the kernel cannot sleep on two words");
    NBWakeRelay relay;
    for (int round = 0; round < 3; ++round) {
        Sleepers s(sleepers, nullptr, &relay, help);
        QTRY_VERIFY_WITH_TIMEOUT(s.looks.load() >= sleepers, 5000);
        s.go = true;
        relay.wakeAll();
        QTRY_COMPARE_WITH_TIMEOUT(s.woken.load(), sleepers, 5000);
        // The round is over: helping now wakes nothing.
        QCOMPARE(relay.help(NBWakeRelay::Words), 0);
    }
}

QTEST_GUILESS_MAIN(tst_NBWake)
#include "tst_nbwake.moc"
