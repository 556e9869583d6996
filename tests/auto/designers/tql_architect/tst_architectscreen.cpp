// The system designer's window on a real X screen (Xvfb), as a user meets
// it: two schemes opened in turn (the second shown, titled after its file
// and project), the device-type tree with the project's groups and the DALI
// plug-in's type under "Plugins", a type dragged with the X server's own
// pointer onto the scheme (it lands on the grid), the check list filled,
// and a screenshot written beside the test for a look. Every action, menu
// and dock shows the picture named for it, as does each step of the
// scheme's history, with a screenshot of each ribbon page. The DALI
// plug-in library lies in this test's own TQ_Plugins folder.

#include <common/schemerig.h>
#include <common/scratchhome.h>
#include <common/windowpictures.h>
#include <common/xscreen.h>
#include <kel/historyview.h>

#include <tql_architect/designer_view.h>
#include <tql_architect/tql_architect.h>

#include <QListWidget>
#include <QTabWidget>
#include <QWidgetAction>
#include <QtTest>

using namespace SchemeRig;

namespace {

QString g_screenError;

// What the window's form and its start name, object by object.
QVector<WindowPictures::Named> windowPictures()
{
    QVector<WindowPictures::Named> named{
        {QString(), ":/icons/tql_architect.png"},
        {"actionExit", ":/icons/application-exit.png"},
        {"actionNew", ":/icons/document-new.png"},
        {"actionOpen", ":/icons/document-open.png"},
        {"actionSave", ":/icons/document-save.png"},
        {"actionSave_as", ":/icons/document-save-as.png"},
        {"actionPreferences", ":/icons/configure.png"},
        {"actionReload", ":/icons/view-refresh.png"},
        {"actionEdit_database", ":/icons/database.png"},
        {"actionZoom_reset", ":/icons/zoom-original.png"},
        {"actionZoom_in", ":/icons/zoom-in.png"},
        {"actionZoom_out", ":/icons/zoom-out.png"},
        {"actionUndo", ":/icons/edit-undo.png"},
        {"actionRedo", ":/icons/edit-redo.png"},
        {"actionClear_history", ":/icons/edit-clear.png"},
        {"actionRemove", ":/icons/edit-delete.png"},
        {"actionAbout_Qt", ":/icons/qt.png"},
        {"actionLoaded_Plugins", ":/icons/plugin.png"},
        {"actionToolbars", ":/icons/view-multiple-objects.png"},
        {"actionReveal_all", ":/icons/zoom-select.png"},
        {"actionEnable_resize", ":/icons/transform-scale.png"},
        {"actionContent", ":/icons/help-contents.png"},
        {"actionGenerate_key", ":/icons/dialog-password.png"},
        {"actionExport_to_PDF", ":/icons/pdf.png"},
        {"actionGenerate_specification", ":/icons/specification.png"},
        {"actionSelect_all", ":/icons/select-all.png"},
        {"actionShow_project_in_file_manager", ":/icons/document-open.png"},
        {"actionCopy", ":/icons/edit-copy.png"},
        {"actionPaste", ":/icons/edit-paste.png"},
        {"actionAbout_TQL", ":/icons/tql_architect.png"},
        {"menuFile", ":/icons/scheme.png"},
        {"menuOpen_recent", ":/icons/document-open-recent.png"},
        {"menuView", ":/icons/zoom-draw.png"},
        {"menuEdit", ":/icons/document-edit.png"},
        {"menuHelp", ":/icons/help-contents.png"},
        {"menuDraw", ":/icons/draw.png"},
        {"dockBlocks", ":/icons/code-block.png"},
        {"dockHistory", ":/icons/history.png"},
        {"dockObject", ":/icons/code-block.png"},
        {"dockErrors", ":/icons/dialog-warning.png"},
        {"dockTQLProperties", ":/icons/document-edit.png"},
        {"dockPluginsProperties", ":/icons/plugin.png"},
    };
    return named;
}

// The steps of the scheme's history by action id; the bus segment's
// addition (10) has no picture.
const QVector<QPair<int, QString>> &historyPictures()
{
    static const QVector<QPair<int, QString>> steps{
        {1, ":/icons/format-add-block.png"},
        {2, ":/icons/format-move-block.png"},
        {3, ":/icons/format-remove-block.png"},
        {4, ":/icons/format-copy-block.png"},
        {5, ":/icons/format-add-bus.png"},
        {6, ":/icons/edit-delete.png"},
        {7, ":/icons/format-add-point.png"},
        {8, ":/icons/format-move-point.png"},
        {9, ":/icons/format-remove-point.png"},
        {10, QString()},
        {11, ":/icons/format-move-segment.png"},
        {12, ":/icons/format-remove-segment.png"},
        {13, ":/icons/edit-paste.png"},
        {32, ":/icons/document-new.png"},
        {33, ":/icons/document-open.png"},
        {34, ":/icons/format-edit-project.png"},
        {48, ":/icons/format-edit-block.png"},
        {64, ":/icons/format-edit-bus.png"},
        {80, ":/icons/decor-add.png"},
        {81, ":/icons/decor-edit.png"},
        {82, ":/icons/decor-z.png"},
    };
    return steps;
}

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
    void picturesOfTheWindow();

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
    QTreeWidgetItem *device = typeItem(tree, QStringLiteral("Device"));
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

void tst_ArchitectScreen::picturesOfTheWindow()
{
    TQDesigner window;
    window.resize(1100, 700);
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList wrong = WindowPictures::mismatches(&window, windowPictures());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));

    // The draw tools' own actions in the Draw menu have pictures too.
    for (QAction *action : window.findChild<QMenu *>(QStringLiteral("menuDraw"))->actions())
        if (!action->isSeparator() && !qobject_cast<QWidgetAction *>(action))
            QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));

    // One step of each kind: the newest is the last row of the list.
    HistoryView *history = window.history();
    for (const auto &step : historyPictures()) {
        history->addEntry(step.first, 2);
        const QIcon shown = history->item(history->count() - 1)->icon();
        if (step.second.isEmpty()) {
            QVERIFY2(shown.isNull(), qPrintable(QString::number(step.first)));
            continue;
        }
        const QImage picture(step.second);
        QVERIFY2(!picture.isNull(), qPrintable(step.second));
        QVERIFY2(WindowPictures::samePicture(shown, picture), qPrintable(step.second));
    }

    // Each ribbon page for a look, the history beside them.
    auto *pages = window.findChild<QTabWidget *>(QStringLiteral("ribbonTabs"));
    QVERIFY(pages);
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        const QImage shot = XScreen::settled(QString::fromLocal8Bit(qgetenv("DISPLAY")));
        QVERIFY(!shot.isNull());
        shot.save(QCoreApplication::applicationDirPath()
                  + QStringLiteral("/tql_architect_%1.png").arg(pages->tabText(i).remove(QLatin1Char('&'))));
    }
}

XSCREEN_TEST_MAIN(tst_ArchitectScreen, 1200, 800, g_screenError)

#include "tst_architectscreen.moc"
