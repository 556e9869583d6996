// The undo history of snapshots: steps, undo and redo through the owner's
// snapshots, the limit, clearing and the availability signals, the saved
// state, steps that go on, and the labels' counts.

#include <kel/historyview.h>

#include <QIcon>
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
        history.registerAction(2, "%count blocks moved", QIcon(), "%count block moved");
        history.registerAction(3, "%count blocks remove");
        history.registerAction(33, "Open scheme");
        history.addEntry(2, 3);
        history.addEntry(33, 0, " \"plant\"");
        history.addEntry(99, 0, "unregistered");
        history.addEntry(2, 1);
        history.addEntry(2, 0);
        history.addEntry(3, 1);
        QCOMPARE(history.item(0)->text(), QStringLiteral("3 blocks moved"));
        QCOMPARE(history.item(1)->text(), QStringLiteral("Open scheme \"plant\""));
        QCOMPARE(history.item(2)->text(), QStringLiteral("unregistered"));
        QCOMPARE(history.item(3)->text(), QStringLiteral("1 block moved"));
        QCOMPARE(history.item(4)->text(), QStringLiteral("0 blocks moved"));
        // Without a text for one, the one text serves every count.
        QCOMPARE(history.item(5)->text(), QStringLiteral("1 blocks remove"));
        QCOMPARE(history.item(5)->background().color(), history.historyColor());
    }

    // The saved state: clean while it is the present entry, by undo and
    // redo too; a step that replaces it, or the limit that drops it, leaves
    // nothing clean.
    void cleanState()
    {
        HistoryView history;
        Document doc(&history);
        QSignalSpy clean(&history, &HistoryView::cleanChanged);
        doc.text = "opened";
        history.addEntry(1);
        QVERIFY(!history.isClean());
        history.setClean();
        QVERIFY(history.isClean());
        doc.text = "edited";
        history.addEntry(1);
        QVERIFY(!history.isClean());
        history.undo();
        QVERIFY(history.isClean());
        history.redo();
        QVERIFY(!history.isClean());
        QCOMPARE(clean.size(), 4);
        QCOMPARE(clean.last().at(0).toBool(), false);

        // Saved again, then undone and another step taken: the saved entry
        // is gone, and no state is the saved one any more.
        history.setClean();
        history.undo();
        doc.text = "other";
        history.addEntry(1);
        history.undo();
        QCOMPARE(doc.text, QByteArray("opened"));
        QVERIFY(!history.isClean());

        // Clearing keeps the mark with the present entry.
        history.redo();
        history.setClean();
        history.clear();
        QVERIFY(history.isClean());
        // The limit drops the oldest entry, the saved one with it.
        history.setLimit(2);
        doc.text = "a";
        history.addEntry(1);
        doc.text = "b";
        history.addEntry(1);
        history.undo();
        QCOMPARE(doc.text, QByteArray("a"));
        QVERIFY(!history.isClean());
        history.clear(true);
        QVERIFY(!history.isClean());
    }

    // A step that goes on updates its entry; an undone, saved, older or
    // other step does not.
    void amendedSteps()
    {
        HistoryView history;
        Document doc(&history);
        QVERIFY(!history.amendEntry(34));  // nothing to amend
        doc.text = "k";
        history.addEntry(34);
        doc.text = "ke";
        QVERIFY(history.amendEntry(34));
        doc.text = "key";
        QVERIFY(history.amendEntry(34));
        QCOMPARE(history.entryCount(), 1);
        QCOMPARE(history.snapshot(0), QByteArray("key"));
        QVERIFY(!history.amendEntry(48));  // another action

        doc.text = "moved";
        history.addEntry(2);
        history.undo();
        QVERIFY(!history.amendEntry(34));  // undone to
        history.redo();
        doc.text = "moved, then k";
        history.addEntry(34);
        history.setClean();
        QVERIFY(!history.amendEntry(34));  // the saved state stays as saved
        QCOMPARE(history.snapshot(history.currentEntry()), QByteArray("moved, then k"));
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
