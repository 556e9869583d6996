// The guard against key and password guessing on its own, with its clock
// in the test's hands: the back-off per address and the budget that all
// addresses share.

#include <server/admission_guard.h>

#include <QtTest>

class tst_AdmissionGuard : public QObject
{
    Q_OBJECT

private slots:
    void backOffPerAddress();
    void guessingFromManyAddresses();
};

void tst_AdmissionGuard::backOffPerAddress()
{
    qint64 now = 1000;
    AdmissionGuard guard;
    guard.setClock([&now] { return now; });
    const QString host = QStringLiteral("10.0.0.1");
    for (int i = 0; i < AdmissionGuard::FreeRefusals - 1; ++i) {
        QVERIFY(guard.mayCheck(host));
        guard.refused(host);
    }
    QVERIFY(guard.mayCheck(host));
    guard.refused(host);  // the first one that costs: a second's wait
    QVERIFY(!guard.mayCheck(host));
    QVERIFY(guard.mayCheck(QStringLiteral("10.0.0.2")));
    now += 1000;
    QVERIFY(guard.mayCheck(host));
    guard.refused(host);  // twice as long
    now += 1999;
    QVERIFY(!guard.mayCheck(host));
    now += 1;
    QVERIFY(guard.mayCheck(host));
    guard.accepted(host);
    QVERIFY(guard.mayCheck(host));
}

void tst_AdmissionGuard::guessingFromManyAddresses()
{
    qint64 now = 1000;
    AdmissionGuard guard;
    guard.setClock([&now] { return now; });
    guard.setGlobalBudget(10);
    // Ten addresses guess once each within the minute, below their own
    // free refusals.
    for (int i = 1; i <= 10; ++i) {
        const QString host = QStringLiteral("10.1.0.%1").arg(i);
        QVERIFY(guard.mayCheck(host));
        guard.refused(host);
        now += 100;
    }
    QVERIFY(guard.isBudgetSpent());
    QVERIFY(guard.takeBudgetReport());
    QVERIFY(!guard.takeBudgetReport());  // one line per wave
    // Those that guessed wait now; a client that did not guess is checked
    // at once, and once in, nothing of the wave is held against it.
    QVERIFY(!guard.mayCheck(QStringLiteral("10.1.0.3")));
    const QString operatorPanel = QStringLiteral("192.168.1.50");
    QVERIFY(guard.mayCheck(operatorPanel));
    guard.accepted(operatorPanel);
    QVERIFY(guard.mayCheck(operatorPanel));
    // A fresh address that guesses is one more guesser.
    QVERIFY(guard.mayCheck(QStringLiteral("10.1.0.11")));
    guard.refused(QStringLiteral("10.1.0.11"));
    QVERIFY(!guard.mayCheck(QStringLiteral("10.1.0.11")));
    // A minute after the oldest of the last ten refusals the wave is over.
    now += 60000;
    QVERIFY(!guard.isBudgetSpent());
    QVERIFY(guard.mayCheck(QStringLiteral("10.1.0.3")));
    QVERIFY(!guard.takeBudgetReport());
}

QTEST_GUILESS_MAIN(tst_AdmissionGuard)
#include "tst_admissionguard.moc"
