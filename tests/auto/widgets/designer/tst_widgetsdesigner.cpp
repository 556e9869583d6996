// The panel widget collection as Qt Designer loads it: the library file
// itself from the build's plug-in folder, its metadata, the twelve widget
// descriptions and the previews that only a started Designer gets.

#include <common/testfiles.h>
#include <shared/tqruntime.h>
#include <widgets/qtimerwidget.h>
#include <widgets/tqlbutton.h>

#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <QAbstractEventDispatcher>
#include <QPluginLoader>
#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The build folder comes from the environment. If the variable is unset, the path starts at
// /plugins and loading fails in initTestCase.
QString libraryFile()
{
    return qEnvironmentVariable("TQL_BINARY_DIR")
           + QStringLiteral("/plugins/designer/libtql_widgets_designer.so");
}

// Counts the ticks of one timer of an object.
class TimerTicks : public QObject
{
public:
    // Watches through an event filter, so the widget under test needs no change. Qt drops the
    // filter by itself when this object is destroyed.
    TimerTicks(QObject *watched, int timerId)
        : m_timerId(timerId)
    {
        watched->installEventFilter(this);
    }
    int ticks = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type is tested first, because the cast is valid only for timer events. The id keeps
        // other timers of the same object out of the count.
        if (event->type() == QEvent::Timer && static_cast<QTimerEvent *>(event)->timerId() == m_timerId)
            ++ticks;
        // False passes the event on, so the watched object still handles its own tick.
        return false;
    }

private:
    int m_timerId;
};

}  // namespace

// Qt Test runs the slots in the order they are declared, and that matters here: initialising a
// description cannot be taken back within the process, so the test that does it comes last and
// widgets() still sees the descriptions uninitialised.
class tst_WidgetsDesigner : public QObject
{
    Q_OBJECT

    QPluginLoader loader;
    // Belongs to the loaded plug-in and is not deleted here.
    QDesignerCustomWidgetCollectionInterface *collection = nullptr;

    // Finds a description by class name, or gives null if the collection has none of that name.
    QDesignerCustomWidgetInterface *plugin(const QString &name) const
    {
        for (QDesignerCustomWidgetInterface *w : collection->customWidgets())
            if (w->name() == name)
                return w;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        loader.setFileName(libraryFile());
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        const QJsonObject meta = loader.metaData();
        QCOMPARE(meta.value("IID").toString(), QString("TQL.widgets"));
        QCOMPARE(meta.value("className").toString(), QString("Widgets"));
        // The default is true, so a missing key fails the test instead of passing as a release
        // build.
        QCOMPARE(meta.value("debug").toBool(true), false);
        QVERIFY(meta.value("MetaData").toObject().isEmpty());
        collection = qobject_cast<QDesignerCustomWidgetCollectionInterface *>(loader.instance());
        QVERIFY(collection);
        // One collection per process.
        QCOMPARE(loader.instance(), QPluginLoader(libraryFile()).instance());
    }

    // Linked libraries are found beside the plug-in or two levels up, never
    // from the working folder.
    void runPath()
    {
        const QString readelf = QStandardPaths::findExecutable("readelf");
        if (readelf.isEmpty())
            QSKIP("readelf (binutils) is not installed");
        QProcess p;
        p.start(readelf, {"-d", libraryFile()});
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromLatin1(p.readAllStandardOutput());
        // The loader replaces $ORIGIN with the folder of the library. From plugins/designer,
        // ../../lib is the lib folder next to plugins. The text is compared up to the line end, so
        // an added entry would fail too.
        QVERIFY2(
            out.contains("(RUNPATH)            Library runpath: [$ORIGIN:$ORIGIN/lib:$ORIGIN/../../lib]\n"),
            qPrintable(out));
        // RPATH is the older tag, which the loader searches before LD_LIBRARY_PATH, while RUNPATH
        // comes after it.
        QVERIFY(!out.contains("(RPATH)"));
    }

    void widgets_data()
    {
        // The position in the collection's list, which is therefore checked along with the
        // contents. The row's tag serves as the class name.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("include");
        QTest::addColumn<bool>("hasIcon");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QStringList>("children");
        QTest::newRow("QTimerWidget") << 0 << "qtimerwidget.h" << true << "timerWidget" << QStringList();
        QTest::newRow("TQLButton") << 1 << "button.h" << true << "button" << QStringList();
        QTest::newRow("TQLSlider") << 2 << "slider.h" << true << "slider" << QStringList();
        QTest::newRow("TQLTabWidget")
            << 3 << "tabwidget.h" << true << "tabWidget" << QStringList{"tab", "tab_2"};
        QTest::newRow("TQLStackedWidget")
            << 4 << "stackedwidget.h" << true << "stackedWidget" << QStringList{"page", "page_2"};
        QTest::newRow("TQLScrollArea")
            << 5 << "scrollarea.h" << true << "scrollArea" << QStringList{"scrollAreaWidgetContents"};
        QTest::newRow("TQLClock") << 6 << "clock.h" << true << "clock" << QStringList();
        QTest::newRow("TQLThermometer") << 7 << "thermometer.h" << true << "thermometer" << QStringList();
        QTest::newRow("TQLLight") << 8 << "light.h" << true << "light" << QStringList();
        // The object name is not "switch", which is a C++ keyword and could not become a member
        // name in the code generated from a form.
        QTest::newRow("TQLSwitch") << 9 << "switch.h" << true << "switcher" << QStringList();
        QTest::newRow("TQLGraphic") << 10 << "graphic.h" << true << "graphic" << QStringList();
        QTest::newRow("BusyIcon") << 11 << "busy_icon.h" << false << "busyIcon" << QStringList();
    }
    void widgets()
    {
        QFETCH(int, index);
        QFETCH(QString, include);
        QFETCH(bool, hasIcon);
        QFETCH(QString, objectName);
        QFETCH(QStringList, children);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const QList<QDesignerCustomWidgetInterface *> list = collection->customWidgets();
        // Checked before at(index), which requires a valid index.
        QCOMPARE(list.size(), 12);
        QDesignerCustomWidgetInterface *w = list.at(index);
        QCOMPARE(w->name(), name);
        QCOMPARE(w->group(), QString("TQL Widgets"));
        QCOMPARE(w->toolTip(), QString());
        QCOMPARE(w->whatsThis(), QString());
        QCOMPARE(w->includeFile(), include);
        QCOMPARE(w->icon().isNull(), !hasIcon);
        // Holds for the tab, stacked and scroll widgets as well, although their templates contain
        // pages.
        QVERIFY(!w->isContainer());
        QCOMPARE(w->codeTemplate(), QString());

        // The template names the class and the object, and its pages.
        QXmlStreamReader xml(w->domXml());
        // This consumes the outer widget element, so the loop below collects only the names of the
        // widgets nested in it.
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name().toString(), QString("widget"));
        QCOMPARE(xml.attributes().value("class").toString(), name);
        QCOMPARE(xml.attributes().value("name").toString(), objectName);
        QStringList found;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("widget"))
                found << xml.attributes().value("name").toString();
        }
        // The loop also ends on malformed XML, since atEnd() is true after an error. Without this
        // check a broken template could pass as one with few pages.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(found, children);
        if (children.isEmpty())
            QCOMPARE(w->domXml(),
                     QString("<widget class=\"%1\" name=\"%2\">\n</widget>\n").arg(name, objectName));

        // Owns the created widget and deletes it at the end of the row.
        QWidget parent;
        QWidget *made = w->createWidget(&parent);
        QCOMPARE(made->metaObject()->className(), name.toLatin1());
        QCOMPARE(made->parentWidget(), &parent);
    }

    // Widgets made before Designer initialises the plug-ins are plain; after
    // it the previews apply, and the one-time work is done once.
    void previewsOnlyAfterInitialize()
    {
        QDesignerCustomWidgetInterface *buttons = plugin("TQLButton");
        QDesignerCustomWidgetInterface *timers = plugin("QTimerWidget");
        // Has to hold at the start: once a description is initialised, the plain widgets below
        // could no longer be made.
        QVERIFY(!buttons->isInitialized());

        QWidget parent;
        auto *before = qobject_cast<TQLButton *>(buttons->createWidget(&parent));
        QVERIFY(before);
        QVERIFY(!before->designMode);
        // -1 means that no check timer is running, as startTimer() does not give negative ids.
        QCOMPARE(before->checkTimer, -1);
        auto *hidden = qobject_cast<QTimerWidget *>(timers->createWidget(&parent));
        QVERIFY(!hidden->designMode);
        QVERIFY(hidden->picture.isNull());

        // The hand-off is read at the first initialisation only.
        QTemporaryDir dir;
        TQL::ServerData data;
        data.root.addObject("Lamp", TQL::Object());
        QVERIFY(data.save(dir.filePath("p.dat")));
        QVERIFY(TestFiles::writeFile(dir.filePath("_ui_config_"), "dat = p.dat\n"));
        const QString home = QDir::currentPath();
        QDir::setCurrent(dir.path());
        TQRuntime *rt = TQRuntime::instance();
        // Emptied first, so a Lamp found after initialising can only come from the file.
        rt->setServerData(TQL::ServerData());
        buttons->initialize(nullptr);
        QVERIFY(buttons->isInitialized());
        QVERIFY(rt->serverData.root.children.contains("Lamp"));
        // The files are still in place and the data is empty again. If the second call read them
        // once more, Lamp would be back.
        rt->setServerData(TQL::ServerData());
        buttons->initialize(nullptr);
        QVERIFY(rt->serverData.root.children.isEmpty());
        // Done before the temporary folder is removed at the end of the function, so the process
        // is not left in a deleted folder.
        QDir::setCurrent(home);

        auto *after = qobject_cast<TQLButton *>(buttons->createWidget(&parent));
        QVERIFY(after->designMode);
        QVERIFY(after->checkTimer >= 0);
        // Without this flag the loop would pass unnoticed if the widget had no timer with that id.
        bool found = false;
        for (const QAbstractEventDispatcher::TimerInfo &t :
             QAbstractEventDispatcher::instance()->registeredTimers(after)) {
            if (t.timerId == after->checkTimer) {
                found = true;
                QCOMPARE(t.interval, 1000);
                QCOMPARE(t.timerType, Qt::CoarseTimer);
            }
        }
        QVERIFY(found);
        TimerTicks ticks(after, after->checkTimer);
        // The interval is 1000 ms and the timer is coarse, so one tick within five seconds leaves
        // ample room.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.ticks >= 1, 5000);
        // Initialising affects only widgets created afterwards. The earlier button stays plain.
        QCOMPARE(before->checkTimer, -1);

        // The timer only shows its picture once Designer runs it.
        QVERIFY(!timers->isInitialized());
        // The flag is kept per description: initialising the button's did not initialise this one.
        timers->initialize(nullptr);
        auto *shown = qobject_cast<QTimerWidget *>(timers->createWidget(&parent));
        QVERIFY(shown->designMode);
        QVERIFY(!shown->picture.isNull());
        // Both timer widgets are children of this parent, so showing it treats them alike. Only
        // the one made in design mode becomes visible.
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QVERIFY(shown->isVisible());
        QVERIFY(!hidden->isVisible());
    }
};

QTEST_MAIN(tst_WidgetsDesigner)
#include "tst_widgetsdesigner.moc"
