// The widget-class registry: what a registration adds, what it refuses and
// why, what creation gives, and registration from several threads at once.

#include <kel/clineedit.h>
#include <kel/graphic.h>
#include <kel/iconedlabel.h>
#include <kel/widgetregistry.h>

#include <QDial>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <vector>

using KEL::WidgetClassInfo;
using KEL::WidgetRegistry;

// QTest columns and QFETCH carry values through QVariant, which needs the record to be a known
// metatype. The declaration has to stand at global scope, so it comes before the unnamed
// namespace.
Q_DECLARE_METATYPE(WidgetClassInfo)

namespace {

// A null object gives a null string, so a creation that failed shows up as a plain mismatch in
// QCOMPARE instead of a crash on metaObject().
QString classOf(const QObject *object)
{
    return object ? QString::fromLatin1(object->metaObject()->className()) : QString();
}

// The folder that rooted includes of the platform libraries start from.
QDir platformDir()
{
    // The variable is expected to name a folder four levels below the source root, as
    // tests/auto/platform/kel is. If it is unset, the path starts at the file system root and the
    // header checks that rely on it fail.
    return QDir(qEnvironmentVariable("TQL_TEST_SOURCE_DIR") + QStringLiteral("/../../../../platform"));
}

}  // namespace

// Most slots build a registry of their own on the stack, so they can run in any order.
// instanceHoldsTheToolkitWidgets() works on the one shared by the process, and the record it
// offers there must be refused, which leaves the shared table as it was for the next row.
class tst_WidgetRegistry : public QObject
{
    Q_OBJECT

private slots:
    // A registry that holds "Dial" (a QDial) takes one more record.
    void registration_data()
    {
        QTest::addColumn<WidgetClassInfo>("info");
        QTest::addColumn<bool>("added");
        // An empty message means that no warning is announced to QTest for the row. The names
        // column lists the table in order of registration.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("dialClass");

        QTest::newRow("new class") << WidgetClassInfo("Slider", KEL::newWidget<QSlider>) << true << QString()
                                   << QStringList{"Dial", "Slider"} << "QDial";
        // The refused record offers a QSlider under the taken name, so creating "Dial" afterwards
        // tells the two factories apart: QDial proves that the first one stayed.
        QTest::newRow("taken name: the first stays")
            << WidgetClassInfo("Dial", KEL::newWidget<QSlider>) << false
            << "[KEL::WidgetRegistry::registerClass] Warning: widget class Dial is registered already; the "
               "first "
               "registration stays"
            << QStringList{"Dial"} << "QDial";
        QTest::newRow("no name")
            << WidgetClassInfo(QString(), KEL::newWidget<QSlider>) << false
            << "[KEL::WidgetRegistry::registerClass] Error: a widget class needs a name and a "
               "factory; refused (no name)"
            << QStringList{"Dial"} << "QDial";
        // A null factory is refused when it is registered, not later when a widget is asked for.
        // The name must not stay behind either, so "Slider" is absent from the expected names.
        QTest::newRow("no factory")
            << WidgetClassInfo("Slider", nullptr) << false
            << "[KEL::WidgetRegistry::registerClass] Error: a widget class needs a name "
               "and a factory; refused Slider"
            << QStringList{"Dial"} << "QDial";
        QTest::newRow("names are case-sensitive") << WidgetClassInfo("dial", KEL::newWidget<QSlider>) << true
                                                  << QString() << QStringList{"Dial", "dial"} << "QDial";
    }
    // The registry starts with "Dial", takes the row's record, and is then checked from three
    // sides: the list of names, the lookup by name and the widget that "Dial" makes.
    void registration()
    {
        QFETCH(WidgetClassInfo, info);
        QFETCH(bool, added);
        QFETCH(QString, message);
        QFETCH(QStringList, names);
        QFETCH(QString, dialClass);

        WidgetRegistry registry;
        QVERIFY(registry.registerClass(WidgetClassInfo("Dial", KEL::newWidget<QDial>)));
        // The expectation has to be set before the call that logs. QTest also fails the test if
        // the announced message does not arrive, so this checks that the warning is really given.
        if (!message.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        QCOMPARE(registry.registerClass(info), added);
        QCOMPARE(registry.classNames(), names);
        // Lookup and list must agree for refused records too: after "no factory" neither knows
        // "Slider", while after "taken name" both still know "Dial".
        QCOMPARE(registry.contains(info.className), names.contains(info.className));
        QScopedPointer<QWidget> dial(registry.create("Dial"));
        QCOMPARE(classOf(dial.data()), dialClass);
    }

    void tableKeepsOrderAndCountsWhatItAdded()
    {
        WidgetRegistry registry;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Warning: widget class Dial is registered already"));
        // The result counts the records that were added, not those passed in. Of the three here
        // the second "Dial" is refused, which gives 2, and the refusal does not undo the records
        // before it.
        const int added = registry.registerClasses({WidgetClassInfo("Dial", KEL::newWidget<QDial>),
                                                    WidgetClassInfo("Slider", KEL::newWidget<QSlider>),
                                                    WidgetClassInfo("Dial", KEL::newWidget<QSlider>)});
        QCOMPARE(added, 2);
        QCOMPARE(registry.classNames(), QStringList({"Dial", "Slider"}));
        QCOMPARE(registry.classes().size(), 2);
        QCOMPARE(registry.classes().at(1).className, QStringLiteral("Slider"));
    }

    void recordsComeBackWhole()
    {
        // Each field gets a value that differs from an empty default, so a field lost on the way
        // in or out of the registry shows up below.
        WidgetClassInfo info = WidgetClassInfo("Dial", KEL::newWidget<QDial>);
        info.group = "Input Widgets";
        info.iconPath = ":/icons/dial.png";
        info.toolTip = "Dial";
        info.whatsThis = "A dial";
        info.includeFile = "widgets/dial.h";
        info.domXml = KEL::widgetDomXml("Dial", "dial");
        info.container = true;
        WidgetRegistry registry;
        QVERIFY(registry.registerClass(info));
        const WidgetClassInfo back = registry.classInfo("Dial");
        QCOMPARE(back.className, info.className);
        QVERIFY(back.create == info.create);
        QCOMPARE(back.group, info.group);
        QCOMPARE(back.iconPath, info.iconPath);
        QCOMPARE(back.toolTip, info.toolTip);
        QCOMPARE(back.whatsThis, info.whatsThis);
        QCOMPARE(back.includeFile, info.includeFile);
        // The expected text is written out in full, so it checks what widgetDomXml() builds as
        // well as its passage through the registry.
        QCOMPARE(back.domXml, QStringLiteral("<widget class=\"Dial\" name=\"dial\">\n</widget>\n"));
        QCOMPARE(back.container, true);

        // An unknown name gives an empty record, not an error. A caller can tell by the empty
        // class name or the null factory.
        const WidgetClassInfo unknown = registry.classInfo("Nothing");
        QVERIFY(unknown.className.isEmpty());
        QVERIFY(!unknown.create);
    }

    void creation()
    {
        WidgetRegistry registry;
        QVERIFY(registry.registerClass(WidgetClassInfo("Dial", KEL::newWidget<QDial>)));
        // This factory is a valid pointer, so registration accepts it. That it yields nothing can
        // come out only when create() calls it.
        QVERIFY(registry.registerClass(
            WidgetClassInfo("Nothing", [](QWidget *) -> QWidget * { return nullptr; })));
        QWidget parent;
        // The parent owns this widget and deletes it at the end of the slot, so it must not go
        // into a scoped pointer as the parentless widgets do elsewhere.
        QWidget *dial = registry.create("Dial", &parent);
        QCOMPARE(classOf(dial), QStringLiteral("QDial"));
        QCOMPARE(dial->parentWidget(), &parent);
        // Unknown: no widget, and nothing to log; the caller falls back.
        QVERIFY(!registry.create("Unknown", &parent));
        QTest::ignoreMessage(QtWarningMsg,
                             "[KEL::WidgetRegistry::create] Error: the factory of Nothing made no widget");
        QVERIFY(!registry.create("Nothing", &parent));
        // The dial is the single child: neither the unknown name nor the empty factory left
        // anything behind in the parent.
        QCOMPARE(parent.children().size(), 1);
    }

    // A factory runs outside the lock, so it may use the registry itself.
    void factoryMayUseTheRegistry()
    {
        // A factory is a plain function pointer, and a lambda converts to one only if it captures
        // nothing. A static variable can be used without a capture, so the lambda below reaches
        // the registry through it.
        static WidgetRegistry *registry = nullptr;
        WidgetRegistry own;
        registry = &own;
        QVERIFY(own.registerClass(WidgetClassInfo("Dial", KEL::newWidget<QDial>)));
        QVERIFY(own.registerClass(WidgetClassInfo("Outer", [](QWidget *parent) -> QWidget * {
            registry->registerClass(WidgetClassInfo("Inner", KEL::newWidget<QSlider>));
            return registry->create("Dial", parent);
        })));
        // Creating "Outer" registers "Inner" and then creates "Dial", both from inside the running
        // factory. With a non-recursive lock held around the factory call this would hang. The
        // object that comes back is the inner QDial.
        QScopedPointer<QWidget> outer(own.create("Outer"));
        QCOMPARE(classOf(outer.data()), QStringLiteral("QDial"));
        QVERIFY(own.contains("Inner"));
    }

    void registrationFromSeveralThreads()
    {
        // The threads only register factories and look up names. No factory is called here, so no
        // widget is made outside the GUI thread.
        WidgetRegistry registry;
        const int threads = 4;
        const int perThread = 200;
        std::vector<std::unique_ptr<QThread>> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back(QThread::create([&registry, t] {
                for (int i = 0; i < perThread; ++i) {
                    registry.registerClass(
                        WidgetClassInfo(QStringLiteral("C%1_%2").arg(t).arg(i), KEL::newWidget<QDial>));
                    // Each thread looks up names that its neighbour is adding at the same time,
                    // with thread 3 reading those of thread 0. The answer depends on timing and is
                    // ignored; the point is to read while others write.
                    registry.contains(QStringLiteral("C%1_%2").arg((t + 1) % threads).arg(i));
                }
            }));
            workers.back()->start();
        }
        // The time limit turns a deadlock in the registry into a failure instead of a test that
        // hangs.
        for (auto &worker : workers)
            QVERIFY(worker->wait(30000));
        const QStringList names = registry.classNames();
        // The names differ by thread and by index, so none may be refused or lost: 4 threads with
        // 200 names each leave 800.
        QCOMPARE(names.size(), threads * perThread);
        // The index agrees with the table: every name finds its own record.
        for (const QString &name : names)
            QCOMPARE(registry.classInfo(name).className, name);
    }

    // The process's registry starts with the toolkit's own widgets, and
    // keeps them against a later registration of the same name.
    void instanceHoldsTheToolkitWidgets_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<bool>("container");
        const struct
        {
            const char *className;
            const char *objectName;
            bool container;
        } rows[] = {
            {"SpinSlider", "spinSlider", false},  {"ColorButton", "colorButton", false},
            {"CLineEdit", "lineEdit", false},     {"QPointEdit", "pointEdit", false},
            {"QRectEdit", "rectEdit", false},     {"IconedLabel", "iconedLabel", false},
            {"QCodeEdit", "codeEdit", false},     {"QNBConfigWidget", "nbConfigWidget", false},
            {"EvalSpinBox", "evalSpin", false},   {"ImageView", "imageView", false},
            {"Graphic", "graphic", false},        {"EMainWindow", "mainWindow", true},
            {"HistoryView", "historyView", true}, {"LogView", "logView", true},
            {"EComboBox", "comboBox", false},     {"QIPEdit", "ipEdit", false},
        };
        for (const auto &row : rows)
            QTest::newRow(row.className) << row.className << row.objectName << row.container;
    }
    void instanceHoldsTheToolkitWidgets()
    {
        QFETCH(QString, className);
        QFETCH(QString, objectName);
        QFETCH(bool, container);
        WidgetRegistry *registry = WidgetRegistry::instance();
        QScopedPointer<QWidget> widget(registry->create(className));
        // The registered name must equal the class name in the meta-object. A widget class without
        // its own Q_OBJECT would report its base class here.
        QCOMPARE(classOf(widget.data()), className);
        const WidgetClassInfo info = registry->classInfo(className);
        // The include path in the record is relative to the platform folder, and the header must
        // exist there.
        QVERIFY(QFile::exists(platformDir().filePath(info.includeFile)));
        QXmlStreamReader xml(info.domXml);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name().toString(), QStringLiteral("widget"));
        QCOMPARE(xml.attributes().value("class").toString(), className);
        QCOMPARE(xml.attributes().value("name").toString(), objectName);
        QCOMPARE(info.container, container);
        QCOMPARE(info.toolTip, info.whatsThis);

        // The slot runs once per row on the same registry. Each attempt has to be refused, and the
        // widget created afterwards must still be of the toolkit's class and not a QDial.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("registered already"));
        QVERIFY(!registry->registerClass(WidgetClassInfo(className, KEL::newWidget<QDial>)));
        QScopedPointer<QWidget> again(registry->create(className));
        QCOMPARE(classOf(again.data()), className);
    }
};

// The slots create real widgets, so they need the application object that this macro sets up
// before it runs them.
QTEST_MAIN(tst_WidgetRegistry)
#include "tst_widgetregistry.moc"
