// The value tree editor: a nested map shows as branches and leaves in key
// order and comes back unchanged, leaves are found and set by path, a
// user's edit names its path, and read-only locks every leaf.

#include <kel/nbvaluetree_edit.h>
#include <kel/nbvariant_edit.h>
#include <neb/nbvaluetree.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The map sorts by key, so the order written here is not the order shown, which is empty, light,
// name, ratio. Five values are leaves: name, level, on, scenes and ratio. A string list is one
// leaf, and an empty map is a branch without children.
QVariantMap sample()
{
    return {{"name", QStringLiteral("hall")},
            {"light", QVariantMap{{"level", 40}, {"on", true}, {"scenes", QStringList{"day", "night"}}}},
            {"empty", QVariantMap()},
            {"ratio", 0.25}};
}

}  // namespace

class tst_NBValueTreeEdit : public QObject
{
    Q_OBJECT

private slots:
    void showsAndReturnsTheTree()
    {
        // The parent owns the editor and deletes it at the end of the test.
        QWidget parent;
        auto *edit = new NBValueTreeEdit(&parent);
        QCOMPARE(edit->parentWidget(), &parent);
        edit->setTree(sample());
        QCOMPARE(edit->tree(), sample());
        QTreeWidget *view = edit->treeWidget();
        QCOMPARE(view->topLevelItemCount(), 4);
        QCOMPARE(view->topLevelItem(0)->text(0), QString("empty"));  // key order
        QCOMPARE(view->topLevelItem(1)->childCount(), 3);
        // A new tree replaces the old one.
        edit->setTree({{"a", 1}});
        QCOMPARE(edit->tree(), (QVariantMap{{"a", 1}}));
        edit->setTree({});
        QCOMPARE(view->topLevelItemCount(), 0);
    }

    void paths_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<bool>("leaf");
        QTest::newRow("top leaf") << QStringList{"name"} << true;
        QTest::newRow("nested leaf") << QStringList{"light", "level"} << true;
        QTest::newRow("branch") << QStringList{"light"} << false;
        QTest::newRow("empty branch") << QStringList{"empty"} << false;
        QTest::newRow("unknown") << QStringList{"light", "colour"} << false;
        QTest::newRow("below a leaf") << QStringList{"name", "x"} << false;
        QTest::newRow("no path") << QStringList() << false;
    }
    void paths()
    {
        QFETCH(QStringList, path);
        QFETCH(bool, leaf);
        NBValueTreeEdit edit;
        edit.setTree(sample());
        // These calls must agree on whether the path names a leaf. A branch, an unknown key, a
        // path that goes on below a leaf and an empty path are all refused.
        QCOMPARE(edit.editor(path) != nullptr, leaf);
        QCOMPARE(edit.value(path).isValid(), leaf);
        QCOMPARE(edit.setValue(path, NBVariant(7)), leaf);
        QCOMPARE(edit.applyAttributes(path, {{NBValueTree::Attribute::readOnly, NBVariant(true)}}), leaf);
        if (leaf) {
            QCOMPARE(edit.value(path).toQVariant(), QVariant(7));
            QVERIFY(edit.editor(path)->isReadOnly());
        } else {
            // A refused call must not create the missing key or turn a branch into a leaf.
            QCOMPARE(edit.tree(), sample());
        }
    }

    void userEditNamesItsPath()
    {
        NBValueTreeEdit edit;
        edit.setTree(sample());
        QSignalSpy changed(&edit, &NBValueTreeEdit::valueChanged);
        edit.setValue({"light", "level"}, NBVariant(50));
        QCOMPARE(changed.count(), 0);  // only the user's edits are reported
        auto *line = edit.editor({"name"})->findChild<QLineEdit *>();
        // The key lands after the loaded text, so "hall" becomes "halls" with one key and one
        // signal.
        QTest::keyClicks(line, "s");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toStringList(), (QStringList{"name"}));
        QCOMPARE(changed.at(0).at(1), QVariant("halls"));
        QCOMPARE(edit.tree().value("name"), QVariant("halls"));
        // The value set by code has to outlast a later user edit of another leaf.
        QCOMPARE(edit.tree().value("light").toMap().value("level"), QVariant(50));
    }

    void readOnlyLocksEveryLeaf()
    {
        NBValueTreeEdit edit;
        // The lock is set while there are no leaves yet, so setTree() has to apply it to the
        // editors it makes.
        edit.setReadOnly(true);
        edit.setTree(sample());  // also the leaves of a later tree
        // These pointers are used again after unlocking, so setReadOnly() must change the existing
        // editors and not rebuild them.
        const QList<NBVariantEdit *> leaves = edit.findChildren<NBVariantEdit *>();
        // Without the count, the loops below would pass on an empty list.
        QCOMPARE(leaves.size(), 5);
        for (NBVariantEdit *leaf : leaves)
            QVERIFY(!leaf->isEnabled());
        edit.setReadOnly(false);
        for (NBVariantEdit *leaf : leaves)
            QVERIFY(leaf->isEnabled());
    }
};

// The tests create widgets, which need the QApplication that this macro sets up.
QTEST_MAIN(tst_NBValueTreeEdit)
#include "tst_nbvaluetreeedit.moc"
