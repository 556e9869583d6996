// The undo history of snapshots: steps, undo and redo through the owner's
// snapshots, the limit, clearing and the availability signals.

#include <kel/historyview.h>

#include <QSignalSpy>
#include <QTest>

namespace {

// The owner of a document that is one text: the history asks it for the
// text and hands texts back.
struct Document : QObject
{
    explicit Document(HistoryView *history)
    {
        connect(history, &HistoryView::commandRequest, this, [this](QByteArray &data) { data = text; });
        connect(history, &HistoryView::commandExecute, this, [this](const QByteArray &data) { text = data; });
    }
    QByteArray text;
};

}  // namespace

class tst_HistoryView : public QObject
{
    Q_OBJECT

private slots:
    void undoRedoGiveTheSnapshots()
    {
        HistoryView history;
        Document doc(&history);
        QSignalSpy changed(&history, &HistoryView::changed);
        for (const char *text : {"a", "ab", "abc"}) {
            doc.text = text;
            history.addEntry(1);
        }
        QCOMPARE(changed.count(), 3);
        history.undo();
        QCOMPARE(doc.text, QByteArray("ab"));
        history.undo();
        QCOMPARE(doc.text, QByteArray("a"));
        QVERIFY(!history.canUndo());
        history.undo();  // nothing before the first entry
        QCOMPARE(doc.text, QByteArray("a"));
        history.redo();
        QCOMPARE(doc.text, QByteArray("ab"));
        QCOMPARE(history.currentEntry(), 1);
        QCOMPARE(changed.count(), 6);

        // A new step replaces what could have been redone.
        doc.text = "abX";
        history.addEntry(1);
        QCOMPARE(history.entryCount(), 3);
        QVERIFY(!history.canRedo());
        history.undo();
        QCOMPARE(doc.text, QByteArray("ab"));
    }

    void limit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QByteArray>("oldest");
        QTest::newRow("two keep the last two") << 2 << 3 << QByteArray("1");
        QTest::newRow("zero counts as one") << 0 << 3 << QByteArray("2");
        QTest::newRow("negative counts as one") << -5 << 2 << QByteArray("1");
        QTest::newRow("room for all") << 64 << 3 << QByteArray("0");
    }
    void limit()
    {
        QFETCH(int, limit);
        QFETCH(int, steps);
        QFETCH(QByteArray, oldest);
        HistoryView history;
        Document doc(&history);
        history.setLimit(limit);
        QCOMPARE(history.limit(), qMax(1, limit));
        for (int i = 0; i < steps; ++i) {
            doc.text = QByteArray::number(i);
            history.addEntry(1);
        }
        QCOMPARE(history.entryCount(), qMin(steps, qMax(1, limit)));
        QCOMPARE(history.snapshot(0), oldest);
        QCOMPARE(history.snapshot(history.currentEntry()), QByteArray::number(steps - 1));
    }

    // Lowering the limit keeps the present entry.
    void lowerLimitKeepsThePresent()
    {
        HistoryView history;
        Document doc(&history);
        for (int i = 0; i < 5; ++i) {
            doc.text = QByteArray::number(i);
            history.addEntry(1);
        }
        history.undo();
        history.undo();  // at "2"
        history.setLimit(2);
        QCOMPARE(history.entryCount(), 2);
        QCOMPARE(history.snapshot(history.currentEntry()), QByteArray("2"));
    }

    void labels()
    {
        HistoryView history;
        history.registerAction(2, "%count blocks moved");
        history.registerAction(33, "Open scheme");
        history.addEntry(2, 3);
        history.addEntry(33, 0, " \"plant\"");
        history.addEntry(99, 0, "unregistered");
        QCOMPARE(history.item(0)->text(), QStringLiteral("3 blocks moved"));
        QCOMPARE(history.item(1)->text(), QStringLiteral("Open scheme \"plant\""));
        QCOMPARE(history.item(2)->text(), QStringLiteral("unregistered"));
        QCOMPARE(history.item(2)->background().color(), history.historyColor());
    }

    void clearAndAvailability()
    {
        HistoryView history;
        Document doc(&history);
        QSignalSpy undo(&history, &HistoryView::undoAvailable);
        QSignalSpy redo(&history, &HistoryView::redoAvailable);
        QSignalSpy clear(&history, &HistoryView::clearAvailable);
        doc.text = "1";
        history.addEntry(1);
        QCOMPARE(undo.last().at(0).toBool(), false);
        QCOMPARE(clear.last().at(0).toBool(), false);
        doc.text = "2";
        history.addEntry(1);
        QCOMPARE(undo.last().at(0).toBool(), true);
        QCOMPARE(clear.last().at(0).toBool(), true);
        history.undo();
        QCOMPARE(redo.last().at(0).toBool(), true);

        // Clearing keeps the present state as the only entry...
        history.clear();
        QCOMPARE(history.entryCount(), 1);
        QCOMPARE(history.snapshot(0), QByteArray("1"));
        QCOMPARE(undo.last().at(0).toBool(), false);
        QCOMPARE(redo.last().at(0).toBool(), false);
        QCOMPARE(clear.last().at(0).toBool(), false);
        // ...unless everything goes.
        history.clear(true);
        QCOMPARE(history.entryCount(), 0);
        QCOMPARE(history.currentEntry(), -1);
        history.undo();
        history.redo();
        history.clear();
        QCOMPARE(history.entryCount(), 0);
    }
};

QTEST_MAIN(tst_HistoryView)
#include "tst_historyview.moc"
