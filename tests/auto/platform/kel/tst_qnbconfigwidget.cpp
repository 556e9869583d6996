// The configuration tree editor: the entry tree, value-only editing, and
// writing back only what was edited.

#include <kel/qnbconfig.h>
#include <kel/qnbconfigwidget.h>

#include <common/testfiles.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// The comment serves as a tool tip in the tree, and the section gives the one item with children.
// The last line is in [view], so text appended after it belongs to that section.
const QByteArray Preferences = "# Answers wait this long\n"
                               "read_answer_timeout_ms:n = 150\n"
                               "write_delay_ms:n = 100\n"
                               "\n"
                               "[view]\n"
                               "grid:b = yes\n"
                               "colour = #ffffff\n";

// Walks all levels and returns the first item with this name in its name column. That column shows
// the last part only, so "grid" is found below "view". Gives null if there is none; callers that
// use the result at once rely on the name being present.
QTreeWidgetItem *itemOf(QNBConfigWidget &widget, const QString &name)
{
    for (QTreeWidgetItemIterator it(&widget); *it; ++it)
        if ((*it)->text(QNBConfigWidget::NameColumn) == name)
            return *it;
    return nullptr;
}

}  // namespace

class tst_QNBConfigWidget : public QObject
{
    Q_OBJECT

private slots:
    void treeOfEntries()
    {
        QNBConfig config;
        config.parse(QString::fromUtf8(Preferences));
        QNBConfigWidget widget(nullptr, &config, true);
        // "grid" and "colour" lie below "view" and do not count.
        QCOMPARE(widget.topLevelItemCount(), 3);  // two entries and the section
        QTreeWidgetItem *timeout = itemOf(widget, "read_answer_timeout_ms");
        QVERIFY(timeout);
        QCOMPARE(timeout->text(QNBConfigWidget::ValueColumn), QStringLiteral("150"));
        QCOMPARE(timeout->text(QNBConfigWidget::TypeColumn), QStringLiteral("n"));
        QCOMPARE(timeout->toolTip(QNBConfigWidget::ValueColumn), QStringLiteral("Answers wait this long"));
        QVERIFY(timeout->flags() & Qt::ItemIsEditable);
        QTreeWidgetItem *view = itemOf(widget, "view");
        QCOMPARE(view->childCount(), 2);
        QVERIFY(!(view->flags() & Qt::ItemIsEditable));  // no entry of its own
        QVERIFY(widget.isColumnHidden(QNBConfigWidget::TypeColumn));

        // The last argument chooses the use: true allows editing values and hides the type column,
        // false shows the types and locks every value.
        QNBConfigWidget viewer(nullptr, &config, false);
        QVERIFY(!viewer.isColumnHidden(QNBConfigWidget::TypeColumn));
        QVERIFY(!(itemOf(viewer, "grid")->flags() & Qt::ItemIsEditable));

        // Without a configuration the widget is still usable: the tree is empty, and write and
        // parse report failure.
        QNBConfigWidget empty(nullptr, nullptr, true);
        QCOMPARE(empty.topLevelItemCount(), 0);
        QVERIFY(!empty.write());
        QVERIFY(!empty.parse());
    }

    // One edit, one changed line: comments, blank lines and the other
    // entries stay as the file has them.
    void writeChangesOneLine()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("dali_designer");
        QVERIFY(writeFile(file, Preferences));
        QNBConfig config(file, QIODevice::ReadWrite);
        QNBConfigWidget widget(nullptr, &config, true);
        // Changing the text from code is recorded as an edit, so no editor has to be opened for
        // the test.
        itemOf(widget, "write_delay_ms")->setText(QNBConfigWidget::ValueColumn, "250");
        QCOMPARE(widget.editedEntries(), QStringList({"write_delay_ms"}));
        QVERIFY(widget.write());
        const QList<QByteArray> before = Preferences.split('\n');
        const QList<QByteArray> after = readFile(file).split('\n');
        // Equal counts mean that no line was added or lost, so the lines can be compared one by
        // one.
        QCOMPARE(after.size(), before.size());
        int changed = 0;
        for (int i = 0; i < before.size(); ++i) {
            if (before.at(i) != after.at(i)) {
                ++changed;
                QCOMPARE(after.at(i), QByteArray("write_delay_ms:n = 250"));
            }
        }
        QCOMPARE(changed, 1);
        // Once written, entries no longer count as edited and would not be written a second time.
        QVERIFY(widget.editedEntries().isEmpty());
    }

    // Dropping edits: the file read again and the tree rebuilt.
    void parseAndRebuildDropEdits()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs");
        QVERIFY(writeFile(file, Preferences));
        QNBConfig config(file, QIODevice::ReadWrite);
        QNBConfigWidget widget(nullptr, &config, true);
        // This edit is never written; it has to be gone at the end.
        itemOf(widget, "grid")->setText(QNBConfigWidget::ValueColumn, "no");
        QVERIFY(writeFile(file, Preferences + "added = 1\n"));  // changed behind its back
        // parse reads the file into the configuration; buildTree then makes the items from it. In
        // the other order the tree would show the old entries.
        QVERIFY(widget.parse());
        widget.buildTree();
        QCOMPARE(itemOf(widget, "grid")->text(QNBConfigWidget::ValueColumn), QStringLiteral("yes"));
        QVERIFY(itemOf(widget, "added"));
        QVERIFY(widget.editedEntries().isEmpty());
    }
};

QTEST_MAIN(tst_QNBConfigWidget)
#include "tst_qnbconfigwidget.moc"
