// Pins of a device type dragged between the sides of the pins tree with
// the X server's own pointer (Xvfb, xdotool), as a user does it: the drop
// moves the pin to that side of the preview block, and the stored drawing
// has it there after Commit.

#include <common/xscreen.h>
#include <kel/blockitem.h>
#include <kel/nbqt.h>
#include <tql_architect/core.h>
#include <tql_architect/database_devices.h>

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Handed to XSCREEN_TEST_MAIN at the end of the file. A non-empty text makes initTestCase() skip
// the whole test and serves as the reason shown.
QString g_screenError;

TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

// Keeps the order of block->pins(), so comparing the result checks the order of the pins as well
// as their side.
QStringList pinNames(const BlockItem *block, Qt::Alignment side)
{
    QStringList names;
    for (const BlockItemPin *pin : block->pins()) {
        if (pin->alignment() == side)
            names << pin->text();
    }
    return names;
}

// Looks only at the direct children of each side's group and compares the first column; gives
// nullptr when no pin has the name.
QTreeWidgetItem *pinItem(DatabaseDevices &page, const QString &name)
{
    for (QTreeWidgetItem *group : page.pinGroups) {
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->text(0) == name)
                return group->child(i);
        }
    }
    return nullptr;
}

}  // namespace

class tst_PinsDrag : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dragIntoTop();

private:
    QTemporaryDir m_dir;
};

void tst_PinsDrag::initTestCase()
{
    if (!g_screenError.isEmpty())
        QSKIP(qPrintable(g_screenError));
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QVERIFY(m_dir.isValid());
    QVERIFY(core()->pluginsLoader.loadPlugins());
    // The file lies in the temporary directory, so no row of an earlier run can collide with the
    // id 1 inserted below.
    core()->setDatabaseFile(m_dir.filePath(QStringLiteral("db_drag_v1.dat")));
    QVERIFY(TQDesignerCore::isDefaultDBOpened());
}

void tst_PinsDrag::dragIntoTop()
{
    BlockType type;
    type.id = 1;
    type.name = QStringLiteral("Dragged");
    BlockItem drawing;
    for (const char *name : {"a", "b", "c"})
        drawing.addPin(Qt::AlignLeft, 0, QString::fromLatin1(name));
    // The pins travel inside the model, and the whole type is then serialised into the data
    // column; the check after Commit unpacks the two layers in reverse.
    type.model = drawing.saveModel();
    QSqlQuery insert(QSqlDatabase::database());
    insert.prepare(QStringLiteral("INSERT INTO block_types (id,name,data) VALUES (1,:n,:d)"));
    insert.bindValue(QStringLiteral(":n"), type.name);
    insert.bindValue(QStringLiteral(":d"), nbqSerialize(type));
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));

    DatabaseDevices page;
    page.resize(1000, 700);
    page.move(0, 0);
    page.show();
    // A real pointer hits whatever is on the screen, so the window must be exposed before
    // positions are taken from it.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.reload();
    page.showID(1);
    page.tabWidget->setCurrentWidget(page.tabPins);
    QTRY_VERIFY(page.treePins->isVisible());
    QTreeWidgetItem *b = pinItem(page, QStringLiteral("b"));
    QVERIFY(b);
    QWidget *viewport = page.treePins->viewport();
    // An item that is not laid out has an invalid rectangle, whose centre would be no usable drop
    // target.
    QTRY_VERIFY(page.treePins->visualItemRect(page.pinGroups.value(Qt::AlignTop)).isValid());
    // visualItemRect() counts from the viewport, not from the tree widget, so the viewport does
    // the mapping to screen positions.
    const QPoint from = viewport->mapToGlobal(page.treePins->visualItemRect(b).center());
    const QPoint to =
        viewport->mapToGlobal(page.treePins->visualItemRect(page.pinGroups.value(Qt::AlignTop)).center());
    QVERIFY(XScreen::drag(from, to));
    // The drop arrives through the event loop, hence the retry; once b is on top, the left side
    // can be compared at once.
    QTRY_COMPARE(pinNames(page.block, Qt::AlignTop), QStringList{QStringLiteral("b")});
    QCOMPARE(pinNames(page.block, Qt::AlignLeft), (QStringList{"a", "c"}));
    // The pointer was taken before the drag, so the drop has to move this very item and not put a
    // new one in its place.
    QCOMPARE(b->parent(), page.pinGroups.value(Qt::AlignTop));

    page.on_buttonCommit_clicked();
    QSqlQuery query(QSqlDatabase::database());
    QVERIFY(query.exec(QStringLiteral("SELECT data FROM block_types WHERE id=1")) && query.next());
    BlockItem stored;
    stored.loadModel(nbqDeserialize<BlockType>(query.value(0).toByteArray()).model);
    QCOMPARE(pinNames(&stored, Qt::AlignTop), QStringList{QStringLiteral("b")});
}

XSCREEN_TEST_MAIN(tst_PinsDrag, 1200, 800, g_screenError)

#include "tst_pinsdrag.moc"
