// The system designer's window on a real X screen (Xvfb), as a user meets
// it: two schemes opened in turn (the second shown, titled after its file
// and project), the device-type tree with the project's groups and the DALI
// plug-in's type under "Plugins", a type dragged with the X server's own
// pointer onto the scheme (it lands on the grid), the check list filled,
// and a screenshot written beside the test for a look. The DALI plug-in
// library lies in this test's own TQ_Plugins folder.

#include <common/schemerig.h>
#include <common/scratchhome.h>
#include <common/xscreen.h>

#include <tql_architect/designer_view.h>
#include <tql_architect/tql_architect.h>

#include <QListWidget>
#include <QtTest>

using namespace SchemeRig;

namespace {

QString g_screenError;

QTreeWidgetItem *typeItem(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.value(0);
}

}  // namespace

class tst_ArchitectScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoSchemesAndADrop();

private:
    ScratchHome m_home;
    QString m_projects;
    // A project folder with the rig's types and a scheme file of two
    // blocks that share a name.
    QString makeProject(const QString &name, const QString &file);
};

void tst_ArchitectScreen::initTestCase()
{
    if (!g_screenError.isEmpty())
        QSKIP(qPrintable(g_screenError));
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QVERIFY(m_home.apply());
    m_projects = m_home.path(QStringLiteral("projects"));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(QDir().mkpath(config));
    QFile prefs(config + QStringLiteral("/tql_architect"));
    QVERIFY(prefs.open(QIODevice::WriteOnly));
    prefs.write("projects dir:s = " + m_projects.toUtf8() + "\n");
}

QString tst_ArchitectScreen::makeProject(const QString &name, const QString &file)
{
    const QString folder = QDir(m_projects).filePath(name);
    QDir().mkpath(folder);
    core()->setCurrentProject(folder);
    if (!openDatabase(core()->database.databaseName()))
        return QString();
    TQDesigner writer;
    dropped(*writer.schemeView(), Device, QPointF(0, 0));
    // A second block under the first one's name: a finding of the check.
    BlockItem *twin = dropped(*writer.schemeView(), Device, QPointF(200, 0));
    twin->setPropertyValue(QStringLiteral("name"), QStringLiteral("dev"));
    const QString path = QDir(folder).filePath(file);
    return writer.save(path) ? path : QString();
}

void tst_ArchitectScreen::twoSchemesAndADrop()
{
    const QString a = makeProject(QStringLiteral("a"), QStringLiteral("A.tql"));
    const QString b = makeProject(QStringLiteral("b"), QStringLiteral("B.tql"));
    QVERIFY(!a.isEmpty() && !b.isEmpty());

    TQDesigner window;
    window.resize(1100, 700);
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.load(a));
    QVERIFY(window.load(b));
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("TQ Architect - B.tql (b)[*]"));
    QCOMPARE(window.schemeView()->blocks().size(), 2);

    // The project's types by group, then the plug-ins' types.
    QTreeWidget *tree = window.typeTree();
    QStringList groups;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        groups << tree->topLevelItem(i)->text(0);
    QCOMPARE(groups.last(), QStringLiteral("Plugins"));
    QTreeWidgetItem *dali = typeItem(tree, QStringLiteral("DALI_RS485"));
    QVERIFY2(dali, qPrintable(groups.join(QLatin1Char(','))));
    QCOMPARE(dali->parent()->text(0), QStringLiteral("Plugins"));
    QCOMPARE(dali->data(0, Qt::UserRole + 1).toInt(), 1);

    // A project type dragged onto the scheme.
    QTreeWidgetItem *device = typeItem(tree, QStringLiteral("Device ()"));
    QVERIFY(device);
    tree->scrollToItem(device);
    TQDesignerView *view = window.schemeView();
    const QPoint from = tree->viewport()->mapToGlobal(tree->visualItemRect(device).center());
    const QPoint target(view->viewport()->width() / 2, view->viewport()->height() / 2);
    const QPoint to = view->viewport()->mapToGlobal(target);
    QVERIFY(XScreen::drag(from, to));
    QTRY_COMPARE(view->blocks().size(), 3);
    BlockItem *placed = view->blocks().last();
    QCOMPARE(placed->data(2000).toInt(), int(Device));
    const int g = view->gridStep();
    const QPointF scene = view->mapToScene(target);
    const qreal h = placed->bodyRect().height();
    QVERIFY2(qAbs(placed->pos().x() - std::round(scene.x() / g) * g) <= g
                 && qAbs(placed->pos().y() - std::round((scene.y() - (h * 0.5 - 5)) / g) * g) <= g,
             qPrintable(QStringLiteral("%1,%2").arg(placed->pos().x()).arg(placed->pos().y())));
    QCOMPARE(int(placed->pos().x()) % g, 0);
    QCOMPARE(int(placed->pos().y()) % g, 0);
    // The scheme's two blocks of one name: the check has its say.
    QListWidget *errors = window.findChild<QListWidget *>(QStringLiteral("listErrors"));
    QVERIFY(errors);
    QTRY_VERIFY(errors->count() > 0);

    const QImage shot = XScreen::grab(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY(!shot.isNull());
    shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/tql_architect_screen.png"));
}

XSCREEN_TEST_MAIN(tst_ArchitectScreen, 1200, 800, g_screenError)

#include "tst_architectscreen.moc"
