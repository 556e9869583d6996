/*
 * Tests how TQLUiLoader turns the text of a .ui form into live widgets and what records it leaves
 * behind. The helpers form() and plot() build the XML in memory; nearly every test feeds such text
 * to a fresh loader, holds the returned top widget in a scoped pointer and then compares the
 * widgets or the loader's lists with literal values. Two things are shared by the whole process
 * and outlive a single loader: the widget-class registry and the uiScale of TQRuntime. A test that
 * changes the scale must do so before it calls load(), and cleanup() puts it back. The main
 * function fixes the dpi and the Qt Quick backend before the application object exists, because
 * the expected sizes rely on the dpi.
 */
#include <common/messagecapture.h>
#include <kel/clineedit.h>
#include <kel/widgetregistry.h>
#include <kel_touch_widgets/touchbuttframe.h>
#include <kel_touch_widgets/touchslider.h>
#include <shared/tqruntime.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/tqlbutton.h>
#include <widgets/tqlgraphic.h>
#include <widgets/tqlwidgets.h>

#include <QDial>
#include <QFile>
#include <QLabel>
#include <QQuickWidget>
#include <QScreen>
#include <QStyle>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// A form whose top-level QWidget "Form" holds the given widget elements.
QByteArray form(const QString &body)
{
    // The body goes in verbatim, without escaping, so callers must pass well-formed widget
    // elements and have their own place markers filled in already.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">"
                          "<class>Form</class><widget class=\"QWidget\" name=\"Form\">%1</widget>"
                          "<resources/><connections/></ui>")
        .arg(body)
        .toUtf8();
}

QString plot(const QString &name, const QStringList &variables)
{
    // Each variable becomes one string element, in the order given; the tests rely on that order,
    // as a variable's position in this list is what the loader records for it.
    QString list;
    for (const QString &v : variables)
        list += QStringLiteral("<string>%1</string>").arg(v);
    // The two-argument arg() fills both markers in one pass, so a percent sign and digit inside
    // the name cannot be taken for the second marker.
    return QStringLiteral("<widget class=\"TQLGraphic\" name=\"%1\"><property name=\"variables\">"
                          "<stringlist>%2</stringlist></property></widget>")
        .arg(name, list);
}

// A widget library that comes after the loader: its class is registered
// while the program runs.
class LateDial : public QDial
{
    Q_OBJECT
public:
    explicit LateDial(QWidget *parent = nullptr)
        : QDial(parent)
    {}
};

QString classOf(const QObject *object)
{
    // A null object gives an empty string, so comparing the class name of a widget that was not
    // found fails as an ordinary mismatch instead of crashing.
    return object ? QString::fromLatin1(object->metaObject()->className()) : QString();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The panel's own classes are registered once,
// before the first test, because the forms name them.
class tst_TQLUiLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TQLWidgets::registerClasses(); }
    // Runs after every test function and every data row, failed ones included, so a scale of 2.0
    // set by one test cannot change the font sizes another one expects.
    void cleanup() { TQRuntime::instance()->uiScale = 1.0; }

    void recordsCreationOrderAndParents()
    {
        TQLUiLoader loader;
        QScopedPointer<QWidget> top(loader.load(
            form("<widget class=\"TQLButton\" name=\"b1\"/><widget class=\"TQLButton\" name=\"b2\"/>"
                 "<widget class=\"QLabel\" name=\"label\"/>")));
        QVERIFY(top);
        // Four records for three child elements: the form's own top widget counts too and comes
        // first.
        QCOMPARE(loader.createdWidgets.size(), 4);
        QCOMPARE(loader.createdWidgets.at(0), top.data());
        QStringList names;
        for (QObject *o : loader.createdWidgets)
            names << o->objectName();
        // The order is that of the elements in the form, with the parent ahead of its children.
        QCOMPARE(names, QStringList({"Form", "b1", "b2", "label"}));
        QVERIFY(qobject_cast<TQLButton *>(loader.createdWidgets.at(1)));
        // Only parents are keys: nullptr stands for "no parent" and holds the top widget, and the
        // top widget holds its three children. Widgets without children, such as the label, get no
        // entry.
        QCOMPARE(loader.childWidgets.keys().size(), 2);
        QCOMPARE(loader.childWidgets.value(nullptr), QList<QWidget *>{top.data()});
        QCOMPARE(loader.childWidgets.value(top.data()).size(), 3);
        QCOMPARE(loader.childWidgets.value(top.data()).at(2)->objectName(), QStringLiteral("label"));
        // The form's widgets share one Fusion style.
        QCOMPARE(top->style()->objectName().toLower(), QStringLiteral("fusion"));
        // Compares pointers, not names: the child must use the very same style object as the top
        // widget.
        QCOMPARE(qobject_cast<QWidget *>(loader.createdWidgets.at(3))->style(), top->style());
    }

    void everyOwnClassLoadsWithoutWarnings()
    {
        QString body;
        const QStringList names = TQLUiLoader::ownClassNames();
        // One element per class, named w0, w1 and so on, so that position i in the form matches
        // position i in the list of class names.
        for (int i = 0; i < names.size(); ++i)
            body += QStringLiteral("<widget class=\"%1\" name=\"w%2\"/>").arg(names.at(i)).arg(i);
        TQLUiLoader loader;
        // The capture has to exist before load(), since the warnings that count here may come from
        // loading, from showing or from the mirror.
        MessageCapture catcher(MessageCapture::Quiet);
        QScopedPointer<QWidget> top(loader.load(form(body)));
        QVERIFY(top);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.data()));
        // Every class carries what the widget mirror synchronises.
        TQUISync sync;
        sync.assign(&loader, true);
        // Four zero bytes are an object count of zero: nothing has changed since the mirror was
        // given the widgets.
        QCOMPARE(sync.buildDiff(false), QByteArray(4, '\0'));
        QVERIFY(!sync.formJson().isEmpty());
        QCOMPARE(catcher.warnings(), QStringList());
        // The mirror reports a listed property that a class lacks as a
        // debug line beginning "Warning:".
        QCOMPARE(catcher.matching(QStringLiteral("Warning")), QStringList());
        QCOMPARE(loader.createdWidgets.size(), names.size() + 1);
        // The offset of one skips the top widget. The exact class name is compared, so a widget
        // built as some base class would not pass.
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(QString::fromLatin1(loader.createdWidgets.at(i + 1)->metaObject()->className()),
                     names.at(i));
    }

    // Where a form's classes come from: the widget-class registry (panel,
    // toolkit and touch widgets), Qt's own loader for the rest.
    void classesByOrigin_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("registered");
        QTest::newRow("panel widget") << "TQLButton" << true;
        QTest::newRow("panel plot") << "TQLGraphic" << true;
        QTest::newRow("toolkit widget") << "CLineEdit" << true;
        QTest::newRow("touch widget") << "TouchButton" << true;
        QTest::newRow("touch widget with arguments") << "TouchButtFrame" << true;
        QTest::newRow("touch slider") << "TouchSlider" << true;
        QTest::newRow("searching combo box") << "EComboBox" << true;
        QTest::newRow("toolkit widget with arguments") << "QIPEdit" << true;
        QTest::newRow("Qt's own") << "QLabel" << false;
        QTest::newRow("quick widget") << "QQuickWidget" << false;
    }
    void classesByOrigin()
    {
        QFETCH(QString, className);
        QFETCH(bool, registered);
        // The loader puts the touch widgets into the registry.
        TQLUiLoader loader;
        // Asked only after the loader has been built, since building it is what adds the touch
        // widgets; asked earlier, the touch rows could depend on which tests ran before.
        QCOMPARE(KEL::WidgetRegistry::instance()->contains(className), registered);
        QScopedPointer<QWidget> top(
            loader.load(form(QStringLiteral("<widget class=\"%1\" name=\"w\"/>").arg(className))));
        QVERIFY(top);
        QWidget *widget = top->findChild<QWidget *>("w");
        // This check comes before the widget is dereferenced below: a null widget fails here and
        // the function returns.
        QCOMPARE(classOf(widget), className);
        QCOMPARE(widget->parentWidget(), top.data());
        // The whole list is compared, so a widget recorded twice, or a helper child recorded along
        // with it, would show.
        QCOMPARE(loader.createdWidgets, QList<QObject *>({top.data(), widget}));
    }

    void unknownClassIsNotCreated()
    {
        TQLUiLoader loader;
        // Qt's loader reports the class it cannot create.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("NoSuchWidget"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("creation of a widget .* failed"));
        QScopedPointer<QWidget> top(loader.load(
            form("<widget class=\"NoSuchWidget\" name=\"w\"/><widget class=\"QLabel\" name=\"l\"/>")));
        QVERIFY(top);
        QVERIFY(!top->findChild<QWidget *>("w"));
        QVERIFY(top->findChild<QLabel *>("l"));
        // The form and the label: the failed element leaves no record, not even a null one, and
        // does not stop its sibling from being built.
        QCOMPARE(loader.createdWidgets.size(), 2);
    }

    // A library registered after the loader was built and used: its class is
    // created, and listed, without any change to the loader.
    void laterRegisteredClassIsCreated()
    {
        TQLUiLoader loader;
        const QByteArray text = form("<widget class=\"LateDial\" name=\"dial\"/>");
        // The registration lasts as long as the process, so a second run of this function would
        // find the class already known. The half that expects a failure is then skipped, as its
        // messages would not come.
        if (!KEL::WidgetRegistry::instance()->contains("LateDial")) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("LateDial"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("creation of a widget .* failed"));
            QScopedPointer<QWidget> before(loader.load(text));
            QVERIFY(before);
            QVERIFY(!before->findChild<QWidget *>("dial"));
            // A class is registered as its name together with a function that makes the widget;
            // the name must be the one the form uses.
            QVERIFY(KEL::WidgetRegistry::instance()->registerClass(
                {QStringLiteral("LateDial"), KEL::newWidget<LateDial>}));
        }
        // The same loader and the same text as before, so the registration is the only difference
        // between the two results.
        QScopedPointer<QWidget> top(loader.load(text));
        QVERIFY(top);
        QVERIFY(top->findChild<LateDial *>("dial"));
        QCOMPARE(TQLUiLoader::ownClassNames().count("LateDial"), 1);
    }

    void touchFrameIsMirrorable()
    {
        TouchButtFrame frame(nullptr, Qt::Horizontal);
        frame.setButtons({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // QObject::setProperty() returns true only for a property the class declares; for an
        // unknown name it would add a dynamic property and return false. The check therefore
        // proves a declared property. Index 2 is the last of the three buttons.
        QVERIFY(frame.setProperty("currentButton", 2));
        QCOMPARE(frame.property("currentButton").toInt(), 2);
        QVERIFY(frame.metaObject()->indexOfSignal("clicked(int)") >= 0);
    }

    // The touch widgets of a form are the real ones, with the form's
    // stored properties applied.
    void formBuildsRealTouchWidgets()
    {
        TQLUiLoader loader;
        QScopedPointer<QWidget> top(loader.load(
            form("<widget class=\"TouchButtFrame\" name=\"frame\">"
                 "<property name=\"orientation\"><enum>Qt::Vertical</enum></property>"
                 "<property name=\"buttons\"><stringlist><string>Off</string><string>Half\\nway</string>"
                 "<string>On</string></stringlist></property>"
                 "<property name=\"currentButton\"><number>2</number></property></widget>"
                 "<widget class=\"TouchSlider\" name=\"slider\">"
                 "<property name=\"maximum\"><double>10.000000000000000</double></property>"
                 "<property name=\"value\"><double>4.000000000000000</double></property></widget>")));
        QVERIFY(top);
        auto *frame = top->findChild<TouchButtFrame *>("frame");
        QVERIFY(frame);
        QCOMPARE(frame->orientation(), Qt::Vertical);
        // The doubled backslash in the C++ literal puts a backslash and the letter n into the
        // form, two characters and no line break. The property gives them back unchanged, while
        // the button made from it shows a real line feed.
        QCOMPARE(frame->buttons(), QStringList({"Off", "Half\\nway", "On"}));
        QCOMPARE(frame->button(1)->text(), QStringLiteral("Half\nway"));
        QCOMPARE(frame->currentButton(), 2);
        auto *slider = top->findChild<TouchSlider *>("slider");
        QVERIFY(slider);
        QCOMPARE(slider->maximum(), 10.0);
        QCOMPARE(slider->value(), 4.0);
    }

    void plotsAndTheirVariables()
    {
        TQLUiLoader loader;
        // The part before the equals sign is the variable's name, so "hum = Humidity" is recorded
        // as hum. The name co2 stands twice in p2 on purpose.
        QScopedPointer<QWidget> top(
            loader.load(form(plot("p1", {"t1", "hum = Humidity"}) + plot("p2", {"co2", "x", "t1", "co2"}))));
        QVERIFY(top);
        QCOMPARE(loader.plotWidgets.size(), 2);
        QWidget *p1 = loader.plotWidgets.at(0);
        QWidget *p2 = loader.plotWidgets.at(1);
        QCOMPARE(p1->objectName(), QStringLiteral("p1"));
        QStringList names = loader.plotVariableNames;
        // Sorted first, so the test does not depend on the order in which the loader lists the
        // names.
        names.sort();
        QCOMPARE(names, QStringList({"co2", "hum", "t1", "x"}));
        using Pairs = QList<QPair<QWidget *, int>>;
        // Each pair is a plot and the variable's position in that plot's list. Thus t1 is first in
        // p1 (0) and third in p2 (2), and co2 has two entries for p2, at 0 and 3, though it counts
        // as one name.
        QCOMPARE(loader.variablePlots.value("t1"), Pairs({{p1, 0}, {p2, 2}}));
        QCOMPARE(loader.variablePlots.value("co2"), Pairs({{p2, 0}, {p2, 3}}));
        QCOMPARE(loader.variablePlots.value("hum"), Pairs({{p1, 1}}));

        // A failed load empties the records but keeps the old names.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        // The text breaks off inside a tag, so it cannot be parsed and load() returns null. The
        // first form's widgets are still alive, owned by the scoped pointer; only the loader's
        // lists about them are emptied.
        QVERIFY(!loader.load(QByteArray("<ui version=\"4.0\"><widget")));
        QVERIFY(loader.plotWidgets.isEmpty());
        QVERIFY(loader.variablePlots.isEmpty());
        QCOMPARE(loader.plotVariableNames.size(), 4);
    }

    void fontsScaleOnceAsTheFormGaveThem()
    {
        // Set before load(), which does the scaling: 15 points times 1.3 is 19.5, rounded to 20.
        // Scaling the inherited font again one level down would give 26.
        TQRuntime::instance()->uiScale = 1.3;
        TQLUiLoader loader;
        QScopedPointer<QWidget> top(loader.load(
            form("<widget class=\"QWidget\" name=\"box\"><property name=\"font\"><font><pointsize>15"
                 "</pointsize></font></property><widget class=\"QWidget\" name=\"inner\">"
                 "<widget class=\"QLabel\" name=\"deep\"/></widget></widget>"
                 "<widget class=\"QLabel\" name=\"plain\"/>")));
        QVERIFY(top);
        auto font = [&](const char *name) { return top->findChild<QWidget *>(name)->font(); };
        QCOMPARE(font("box").pointSize(), 20);
        // Inherited fonts end at the same size, not scaled again per level.
        QCOMPARE(font("inner").pointSize(), 20);
        QCOMPARE(font("deep").pointSize(), 20);
        // A widget whose form element gives no font, and which inherits none from a parent in the
        // form, keeps the application font unscaled.
        QCOMPARE(font("plain"), QApplication::font());
    }

    void iconSizes_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("expected");
        QTest::newRow("16 at 1.25") << 1.25 << 16 << 20;
        // 15 times 1.5 is 22.5, which goes up to 23; the row above, 16 times 1.25, is exactly 20
        // and needs no rounding.
        QTest::newRow("15 at 1.5 rounds up") << 1.5 << 15 << 23;
        QTest::newRow("unchanged at 1") << 1.0 << 24 << 24;
    }
    void iconSizes()
    {
        QFETCH(double, scale);
        QFETCH(int, size);
        QFETCH(int, expected);
        // The expected sizes hold only at 96 dpi. Checking it first makes a wrong environment fail
        // here and not as a puzzling icon size.
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96.0);
        TQRuntime::instance()->uiScale = scale;
        TQLUiLoader loader;
        QScopedPointer<QWidget> top(loader.load(
            form(QStringLiteral("<widget class=\"QToolButton\" name=\"tool\"><property name=\"iconSize\">"
                                "<size><width>%1</width><height>%1</height></size></property></widget>")
                     .arg(size))));
        QVERIFY(top);
        QCOMPARE(top->findChild<QToolButton *>("tool")->iconSize(), QSize(expected, expected));
    }

    void styleSheetFonts_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("expected");
        // The number is multiplied and rounded: 12 by 1.5 is 18, and in the next row 13 by 1.5 is
        // 19.5, which becomes 20. Declarations before the font stay as they are.
        QTest::newRow("font") << "font: 12pt Sans;" << 1.5 << "font: 18pt Sans;";
        QTest::newRow("after other declaration")
            << "color: red; font-size:13px;" << 1.5 << "color: red; font-size: 20px;";
        // Blanks are rewritten even at a scale of 1, so the result may differ from the input
        // although no size changes.
        QTest::newRow("blanks tidied") << "font:12pt ;" << 1.0 << "font: 12pt;";
        QTest::newRow("upper-case unit untouched")
            << "QLabel { FONT: 12PT; }" << 2.0 << "QLabel { FONT: 12PT; }";
        // Only the first size found is scaled: 10 becomes 20, while the 9pt after it stays.
        QTest::newRow("first declaration only")
            << "font: bold 10pt; font-size: 9pt;" << 2.0 << "font: bold 20pt; font-size: 9pt;";
        QTest::newRow("font in the selector") << "QLabel#fontLabel:hover {font-size: 10pt;}" << 1.0
                                              << "QLabel#fontLabel: hover {font-size: 10pt;}";
        QTest::newRow("tabs and three blanks") << "font:\tbold   11pt\n;" << 2.0 << "font: bold  22pt;";
        QTest::newRow("no number") << "font: xpt;" << 2.0 << "font: 0pt;";
        // Without the closing semicolon the declaration is not recognised and the text comes back
        // unchanged.
        QTest::newRow("no semicolon") << "font: 12pt" << 2.0 << "font: 12pt";
        QTest::newRow("no font") << "color: red;" << 2.0 << "color: red;";
        QTest::newRow("empty") << "" << 2.0 << "";
    }
    void styleSheetFonts()
    {
        QFETCH(QString, css);
        QFETCH(double, scale);
        QFETCH(QString, expected);
        // The scale is passed in directly here, so these rows do not depend on uiScale; the next
        // test covers the way through the loader, where 9pt at a scale of 2 becomes 18pt.
        QCOMPARE(scaleCssFont(css, scale), expected);
    }

    void styleSheetOfTheFormIsScaled()
    {
        TQRuntime::instance()->uiScale = 2.0;
        TQLUiLoader loader;
        QScopedPointer<QWidget> top(loader.load(
            form("<widget class=\"QLabel\" name=\"l\"><property name=\"styleSheet\"><string>font: 9pt;"
                 "</string></property></widget>")));
        QVERIFY(top);
        QCOMPARE(top->findChild<QLabel *>("l")->styleSheet(), QStringLiteral("font: 18pt;"));
    }

    void adjustMarksOnce()
    {
        QWidget widget;
        // A null widget must be accepted and ignored.
        TQLUiLoader::adjust(nullptr);
        TQLUiLoader::adjust(&widget);
        QCOMPARE(widget.property("__adjusted__"), QVariant(true));
        TQLUiLoader::adjust(&widget);
        // The mark is a dynamic property on the widget itself, and after two calls it is still the
        // only one.
        QCOMPARE(widget.dynamicPropertyNames().size(), 1);
    }

    void noEventsWhenNotAsked()
    {
        bool delivered = false;
        // A queued call runs only when the event loop gets a turn, so the flag tells whether
        // load() or checkAppEvents() processed events.
        QMetaObject::invokeMethod(
            this, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        TQLUiLoader loader;
        QString body;
        for (int i = 0; i < 200; ++i)
            body += QStringLiteral("<widget class=\"QLabel\" name=\"l%1\"/>").arg(i);
        QScopedPointer<QWidget> top(loader.load(form(body)));
        // The clock is started right before the check, so hardly any time has passed on it when
        // checkAppEvents() runs.
        loader.eventClock.start();
        loader.checkAppEvents();
        QVERIFY(!delivered);
        // Shows that the call really was waiting; without this, a call that could never arrive
        // would pass the check above as well.
        QCoreApplication::processEvents();
        QVERIFY(delivered);
    }

    void remoteQmlIsRefused()
    {
        QTcpServer server;
        // Listening without a port number takes any free one. A real listener is needed, as an
        // attempt to fetch the file would then show up as a connection.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/panel.qml").arg(server.serverPort());
        TQLUiLoader loader;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        // Accepts whatever further warning comes. The specific pattern is announced first, so this
        // one cannot use up the "refused" message and leave the other unmet.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        QScopedPointer<QWidget> top(loader.load(
            form(QStringLiteral(
                     "<widget class=\"QQuickWidget\" name=\"qml\"><property name=\"source\"><url><string>%1"
                     "</string></url></property></widget>")
                     .arg(url))));
        QVERIFY(top);
        auto *quick = top->findChild<QQuickWidget *>("qml");
        QVERIFY(quick);
        QTRY_COMPARE(quick->status(), QQuickWidget::Error);
        QCoreApplication::processEvents();
        // The two checks complement each other: the first sees a connection the event loop has
        // already taken in, the second looks once more at the socket without waiting.
        QVERIFY(!server.hasPendingConnections());
        QVERIFY(!server.waitForNewConnection(0));
    }

    void localQmlLoads()
    {
        // Declared before the top widget, and so destroyed after it: the directory with the QML
        // file exists as long as the widget that shows it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile qml(dir.filePath("panel.qml"));
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick 2.0\nRectangle { width: 10; height: 10 }\n");
        // Closing writes out the buffered text; the file has to be complete before the loader
        // opens it.
        qml.close();
        TQLUiLoader loader;
        QScopedPointer<QWidget> top(loader.load(
            form(QStringLiteral(
                     "<widget class=\"QQuickWidget\" name=\"qml\"><property name=\"source\"><url><string>%1"
                     "</string></url></property></widget>")
                     .arg(QUrl::fromLocalFile(qml.fileName()).toString()))));
        QVERIFY(top);
        auto *quick = top->findChild<QQuickWidget *>("qml");
        QTRY_COMPARE(quick->status(), QQuickWidget::Ready);
    }
};

// Both variables must be set before the application object is built, as Qt reads them while
// starting up. The test object comes after it, because widgets need a running QApplication. The
// result of qExec() becomes the exit code, zero when all tests pass.
int main(int argc, char **argv)
{
    // Forms are drawn for 96 dpi; the offscreen screen reports 100.
    qputenv("QT_FONT_DPI", "96");
    // The offscreen platform has no OpenGL: Qt Quick draws in software.
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    tst_TQLUiLoader test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tqluiloader.moc"
