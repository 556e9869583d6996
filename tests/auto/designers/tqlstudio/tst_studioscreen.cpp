// The designer on a real X screen (Xvfb): the main window with its six
// docks, the pictures named for its actions, menus, docks and buttons (a
// screenshot of each ribbon page), and the real Qt Designer showing the project's form after the
// hand-off, ended by its process id. With TQL_STUDIO_SHOTS naming a folder
// the screenshots are kept there for a look.
#include <common/boxanswerer.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <common/windowpictures.h>
#include <common/xscreen.h>
#include <kel/emainwindow.h>
#include <neb/nbbroadcast.h>
#include <shared/tqruntime.h>
#include <shared/tqserverstreewidget.h>
#include <tqlstudio/form_widget.h>
#include <tqlstudio/serverscriptedit.h>
#include <tqlstudio/tql_studio.h>
#include <tqlstudio/upload_dialog.h>

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

QString g_screenError;

int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// Whether a process is still there; a zombie no longer counts.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');
    return end > 0 && text.mid(end + 2, 1) != "Z";
}

// What the window's form names, object by object.
QVector<WindowPictures::Named> windowPictures()
{
    QVector<WindowPictures::Named> named{
        {QString(), ":/icons/MH_designer.png"},
        {"actionNew", ":/icons/document-new.png"},
        {"actionOpen", ":/icons/document-open.png"},
        {"actionSave_project_as", ":/icons/document-save-as.png"},
        {"actionLoad_assembly", ":/icons/document-open.png"},
        {"actionExtract_assembly", ":/icons/document-open-recent.png"},
        {"actionBuild_assembly", ":/icons/database.png"},
        {"actionUpload_assembly", ":/icons/run-build-install-root.png"},
        {"actionDownload_assembly", ":/icons/document-save-as.png"},
        {"actionExit", ":/icons/application-exit.png"},
        {"actionNew_script", ":/icons/document-new.png"},
        {"actionOpen_script", ":/icons/document-open.png"},
        {"actionSave_script", ":/icons/document-save.png"},
        {"actionSave_all_scripts", ":/icons/document-save-all.png"},
        {"actionSave_script_as", ":/icons/document-save-as.png"},
        {"actionClose_script", ":/icons/dialog-close.png"},
        {"actionAdd_script_to_project", ":/icons/document-new.png"},
        {"actionReload", ":/icons/view-refresh.png"},
        {"actionEdit_with_Qt_Designer", ":/icons/designer-qt5.png"},
        {"actionConnection_editor", ":/icons/nbconnection.png"},
        {"actionDevice_streams", ":/icons/tql-devbench.png"},
        {"actionTest_with_form", ":/icons/quickopen.png"},
        {"actionPreferences", ":/icons/configure.png"},
        {"actionAbout", ":/icons/tql_architect.png"},
        {"menuProject", ":/icons/TQ-MH.png"},
        {"menuScript", ":/icons/code-union.png"},
        {"menuEdit", ":/icons/document-edit.png"},
        {"menuHelp", ":/icons/help-contents.png"},
        {"menuOpen_recent", ":/icons/document-open-recent.png"},
        {"dockDebug", ":/icons/applications-engineering.png"},
        {"dockBlocks", ":/icons/code-block.png"},
        {"dockWidget", ":/icons/code-variable.png"},
        {"dockForm", ":/icons/qt.png"},
        {"dockProject", ":/icons/code-struct.png"},
        {"dockServer", ":/icons/local_device.png"},
        {"buttonVarAdd", ":/icons/list-add.png"},
        {"buttonVarClone", ":/icons/edit-copy.png"},
        {"buttonVarDel", ":/icons/edit-delete.png"},
    };
    return named;
}

}  // namespace

class tst_StudioScreen : public QObject
{
    Q_OBJECT

public:
    explicit tst_StudioScreen(XScreen *screen)
        : m_screen(screen)
    {}

private slots:
    void initTestCase()
    {
        if (!g_screenError.isEmpty())
            QSKIP(qPrintable(g_screenError));
        QVERIFY(m_dir.isValid());
        m_home = std::make_unique<ScratchHome>(m_dir.filePath(QStringLiteral("home")));
        QVERIFY(m_home->apply());
        QCoreApplication::setApplicationName(QStringLiteral("tqlstudio"));
        NBBroadcast::setLoopbackOnlyDefault(true);
    }
    void cleanupTestCase()
    {
        if (m_designer > 0 && running(m_designer))
            ::kill(pid_t(m_designer), SIGKILL);
    }

    void window()
    {
        TqlStudio w;
        w.move(0, 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Tql Studio () [*]"));
        const QImage screen = shot(w.geometry(), QStringLiteral("studio-window"));
        QVERIFY(!screen.isNull());
        const QList<QDockWidget *> docks = w.findChildren<QDockWidget *>();
        QStringList titles;
        for (QDockWidget *dock : docks) {
            if (dock->parentWidget() != &w || !dock->isVisible())
                continue;
            titles << dock->windowTitle();
            // Each dock is drawn where it lies: more than a blank area.
            const QRect area(dock->mapTo(&w, QPoint(0, 0)), dock->size());
            QVERIFY2(colourCount(screen.copy(area)) > 3, qPrintable(dock->windowTitle()));
        }
        titles.sort();
        QCOMPARE(titles, (QStringList{"Debug", "Form", "Object", "Project", "Server", "Variables"}));
    }

    void picturesOfTheWindow()
    {
        TqlStudio w;
        w.move(0, 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QStringList wrong = WindowPictures::mismatches(&w, windowPictures());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        auto *pages = w.findChild<QTabWidget *>(QStringLiteral("ribbonTabs"));
        QVERIFY(pages);
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            const QString page = pages->tabText(i).remove(QLatin1Char('&'));
            QVERIFY(!shot(w.geometry(), QStringLiteral("studio-ribbon-") + page).isNull());
        }
    }

    void realDesigner()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("designer")).isEmpty())
            QSKIP("Qt Designer is not installed");
        const QString project = m_dir.filePath(QStringLiteral("project"));
        QVERIFY(QDir().mkpath(project));
        QByteArray form = FormWidget::skeleton(QStringLiteral("Plant"));
        QVERIFY(TestFiles::writeFile(project + QStringLiteral("/plant.ui"), form));
        TQL::ServerProject &record = TQRuntime::instance()->project;
        record.uiFile = project + QStringLiteral("/plant.ui");
        record.datFile = QStringLiteral("plant.dat");
        record.varFile = QStringLiteral("plant.var");
        const QImage before = m_screen->grab();
        QVERIFY(FormWidget::startDesigner(&m_designer));
        QVERIFY(m_designer > 0);
        QCOMPARE(TestFiles::readFile(project + QStringLiteral("/_ui_config_")),
                 QByteArray("dat = plant.dat\nvar = plant.var\n"));
        // Its window shows once it has read the form.
        QVERIFY(waitUntil(
            [this] {
                QProcess search;
                search.start(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--pid"), QString::number(m_designer)});
                return search.waitForFinished(5000) && !search.readAllStandardOutput().trimmed().isEmpty();
            },
            60000));
        // Mapped is not yet drawn: the screen shows it once it has changed.
        QVERIFY(waitUntil(
            [&] {
                const QImage now = m_screen->grab();
                return !now.isNull() && now != before && colourCount(now) > 20;
            },
            60000));
        const QImage shown = shot(QRect(QPoint(0, 0), before.size()), QStringLiteral("qt-designer"));
        QVERIFY(colourCount(shown) > 20);

        // Ended by its own process id, nothing else.
        QCOMPARE(::kill(pid_t(m_designer), SIGTERM), 0);
        if (!waitUntil([this] { return !running(m_designer); }, 10000))
            ::kill(pid_t(m_designer), SIGKILL);
        QVERIFY(waitUntil([this] { return !running(m_designer); }, 10000));
        m_designer = 0;
    }

    // The first window gives the scripts the room: the docks keep what
    // their lists need and the editor is no strip between them.
    void roomForTheScripts()
    {
        TqlStudio w;
        w.move(0, 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!shot(w.geometry(), QStringLiteral("studio-scripts")).isNull());
        const QWidget *scripts = w.widgetScripts;
        QVERIFY2(scripts->width() >= w.width() / 2 && scripts->height() >= w.height() / 3,
                 qPrintable(QStringLiteral("%1 x %2 in %3 x %4")
                                .arg(scripts->width())
                                .arg(scripts->height())
                                .arg(w.width())
                                .arg(w.height())));
        // Each dock still shows its list; the bottom ones are no taller
        // than their content needs.
        for (QDockWidget *dock : {w.dockBlocks, w.dockWidget, w.dockForm, w.dockProject})
            QVERIFY2(dock->width() >= 200, qPrintable(dock->windowTitle()));
        const int needed =
            qMax(w.dockDebug->minimumSizeHint().height(), w.dockServer->minimumSizeHint().height());
        for (QDockWidget *dock : {w.dockDebug, w.dockServer})
            QVERIFY2(dock->height() <= qMax(200, needed + 10), qPrintable(dock->windowTitle()));
    }

    // The upload list at the dialog's own size shows a server's whole
    // address, however long the name and version of its system run.
    void uploadListShowsTheAddress()
    {
        UploadDialog dialog;
        dialog.move(0, 0);
        PacketServerInfo info;
        info.identification = PacketIdentification::makeLocal(3, 1, 3);
        info.identification.hostname = QStringLiteral("boiler-house-east-wing-controller");
        info.identification.osVersion += QStringLiteral(" #1 SMP PREEMPT_DYNAMIC");
        info.projectName = QStringLiteral("Boiler house");
        // An address where no server answers, so that nothing another
        // program runs here replaces the entry.
        info.addressText = QStringLiteral("127.0.0.2:45999");
        info.address.type = TQNetworkTypes::TCP;
        info.address.host = QStringLiteral("127.0.0.2");
        info.address.port = 45999;
        dialog.treeServers->addServer(info);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *tree = dialog.treeServers->findChild<QTreeWidget *>(QStringLiteral("tree"));
        QVERIFY(tree);
        // Servers that other programs on this machine run may be listed
        // beside it.
        QTreeWidgetItem *row = nullptr;
        QVERIFY(waitUntil(
            [&] {
                const QList<QTreeWidgetItem *> found =
                    tree->findItems(QStringLiteral("127.0.0.2:45999"), Qt::MatchExactly, 4);
                row = found.value(0);
                return row != nullptr;
            },
            10000));
        QCOMPARE(row->text(0), QStringLiteral("Boiler house"));
        QVERIFY(!shot(dialog.geometry(), QStringLiteral("studio-upload")).isNull());
        const QHeaderView *header = tree->header();
        const int left = header->sectionViewportPosition(4);
        const int right = left + header->sectionSize(4);
        QVERIFY2(left >= 0 && right <= tree->viewport()->width(),
                 qPrintable(QStringLiteral("address at %1..%2 of %3").arg(left).arg(right).arg(tree->viewport()->width())));
        // The list is filled anew whenever a server answers, also while the
        // shot waited: the address's width comes from the text itself.
        QVERIFY(header->sectionSize(4)
                >= tree->fontMetrics().horizontalAdvance(QStringLiteral("127.0.0.2:45999")));
        QCOMPARE(header->visualIndex(0), 0);
    }

private:
    // The area of the screen, once two shots agree.
    QImage shot(const QRect &area, const QString &name)
    {
        QImage last;
        const bool settled = QTest::qWaitFor(
            [&] {
                const QImage now = m_screen->grab().copy(area);
                const bool same = !now.isNull() && now == last;
                last = now;
                return same;
            },
            10000);
        if (!settled)
            qWarning().noquote() << "[tst_StudioScreen::shot]" << name << "kept changing";
        const QString folder = qEnvironmentVariable("TQL_STUDIO_SHOTS");
        if (!folder.isEmpty())
            last.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        return last;
    }

    XScreen *m_screen;
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;
    qint64 m_designer = 0;
};

XSCREEN_TEST_MAIN(tst_StudioScreen, 1280, 800, g_screenError, &screen)

#include "tst_studioscreen.moc"
