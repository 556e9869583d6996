/*
 * Tests how a form copy is prepared for another process: its icon paths are rewritten to resource
 * paths and the images are packed into an rcc file beside the form. Project lays out the folders,
 * form() makes the form text, prepareUI does the work, and Registered opens the resulting package
 * just long enough to look inside. Failures are checked through the null result, the warnings and
 * the files left behind. The executable has a second role: started with --show it acts as the
 * receiving process, which registers the package, loads the copy and prints what the button's icon
 * looks like.
 */
#include <common/testfiles.h>
#include <ui_tools/rcc_wrap.h>
#include <ui_tools/tqluiloader.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A form text whose one button shows the given iconset body.
QByteArray form(const QString &iconset)
{
    // The iconset text is inserted as it stands, so a row has to escape its own XML. The button's
    // name "lamp" is what showPackage looks for.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ui version=\"4.0\">\n <class>Panel</class>\n"
                          " <widget class=\"QWidget\" name=\"Panel\">\n"
                          "  <widget class=\"QToolButton\" name=\"lamp\">\n"
                          "   <property name=\"icon\">\n    %1\n   </property>\n"
                          "  </widget>\n </widget>\n</ui>\n")
        .arg(iconset)
        .toUtf8();
}

bool writeImage(const QString &path, QColor colour, QSize size = QSize(16, 16))
{
    // Saving does not create folders, so the missing ones are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// A project folder with the form file and its image folder, and a separate
// folder for the form copy, as the designer lays them out.
struct Project
{
    // Creates the folders but no files: the form goes to p/panel.ui, its images to p/res/img and
    // the copy to tmp/panel.uip. The package is later expected at p/panel.rcc.
    Project()
    {
        formFile = dir.filePath("p/panel.ui");
        copyFile = dir.filePath("tmp/panel.uip");
        QDir().mkpath(dir.filePath("p/res/img"));
        QDir().mkpath(dir.filePath("tmp"));
    }
    QString image(const QString &name) const { return dir.filePath("p/res/img/" + name); }
    // Both files start with the same text. The copy is the one that gets rewritten, so a
    // difference between them afterwards is the work of prepareUI.
    bool prepare(const QString &iconset) const
    {
        return TestFiles::writeFile(formFile, form(iconset)) && TestFiles::writeFile(copyFile, form(iconset));
    }
    QString copy() const { return QString::fromUtf8(TestFiles::readFile(copyFile)); }
    QTemporaryDir dir;
    QString formFile;
    QString copyFile;
};

// Registers the package, checks what it holds, unregisters it again.
struct Registered
{
    // Registered resources are shared by the whole process. If a package stayed registered, a
    // later row could find its :/fan.png in the package of an earlier row and pass wrongly, so the
    // destructor takes it out again, even when a check returns early.
    explicit Registered(const QString &package)
        : package(package)
        , ok(QResource::registerResource(package))
    {}
    ~Registered()
    {
        // A package that failed to register has nothing to take back.
        if (ok)
            QResource::unregisterResource(package);
    }
    QString package;
    bool ok;
};

}  // namespace

class tst_RccWrap : public QObject
{
    Q_OBJECT

private slots:
    void patterns()
    {
        const QStringList patterns = TQLUiLoader::iconsRegexpList();
        // Four icon modes (normal, disabled, active, selected) times two states (off, on) make
        // eight tags; the ninth pattern is for the iconset's own text.
        QCOMPARE(patterns.size(), 9);
        QCOMPARE(patterns.first(), QStringLiteral("<normaloff>([^\\<]*)<\\/normaloff>"));
        QCOMPARE(patterns.at(7), QStringLiteral("<selectedon>([^\\<]*)<\\/selectedon>"));
        // Captures the text right before the closing tag, back to the end of the previous tag.
        QCOMPARE(patterns.last(), QStringLiteral(">([^\\<]*)<\\/iconset>"));
    }

    void rewritesTheCopyAndPacksItsImages()
    {
        Project project;
        QVERIFY(writeImage(project.image("lamp.png"), Qt::red));
        // Mixes two cases: ../img/lamp.png appears twice and has to be replaced in both places,
        // while :/icons/std.png is a resource path already and has to stay.
        QVERIFY(project.prepare("<iconset><normaloff>../img/lamp.png</normaloff>"
                                "<normalon>:/icons/std.png</normalon>../img/lamp.png</iconset>"));
        const QString package = TQLUiLoader::prepareUI(project.copyFile, project.formFile);
        QCOMPARE(package, project.dir.filePath("p/panel.rcc"));
        const QString copy = project.copy();
        // Of the path only the file name survives: ../img/lamp.png becomes :/lamp.png. The plain
        // iconset tag also gains a resource attribute naming the package.
        QVERIFY(copy.contains("<iconset resource=\"panel.rcc\"><normaloff>:/lamp.png</normaloff>"));
        QVERIFY(copy.contains("<normalon>:/icons/std.png</normalon>:/lamp.png</iconset>"));
        QVERIFY(!copy.contains("../img"));
        // The collection file written for rcc is temporary and has to be gone after success.
        QVERIFY(!QFile::exists(project.dir.filePath("tmp/tql_rc.qrc")));
        // The form file itself is untouched.
        QVERIFY(TestFiles::readFile(project.formFile).contains("../img/lamp.png"));

        Registered registered(package);
        QVERIFY(registered.ok);
        const QImage image(":/lamp.png");
        QCOMPARE(image.size(), QSize(16, 16));
        QCOMPARE(image.pixelColor(3, 3), QColor(Qt::red));
        // The path that was a resource already must not be packed as well.
        QVERIFY(!QFile::exists(":/std.png"));
    }

    void namesAndPaths_data()
    {
        QTest::addColumn<QString>("iconset");
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QStringList>("expected");   // in the copy
        QTest::addColumn<QStringList>("resources");  // in the package
        // Folders are dropped from the names, so a/fan.png and /elsewhere/fan.png both become
        // :/fan.png and share a single image, the one in res/img.
        QTest::newRow("same name in two folders is one entry")
            << "<iconset><normaloff>a/fan.png</normaloff><normalon>/elsewhere/fan.png</normalon></iconset>"
            << QStringList({"fan.png"})
            << QStringList({"<normaloff>:/fan.png</normaloff><normalon>:/fan.png</normalon>"})
            << QStringList({":/fan.png"});
        QTest::newRow("absolute path comes from res/img")
            << "<iconset>/usr/share/icons/fan.png</iconset>" << QStringList({"fan.png"})
            << QStringList({">:/fan.png</iconset>"}) << QStringList({":/fan.png"});
        QTest::newRow("one path in every state")
            << "<iconset><normaloff>x/on.png</normaloff><activeoff>x/on.png</activeoff>"
               "<selectedon>x/on.png</selectedon>x/on.png</iconset>"
            << QStringList({"on.png"})
            << QStringList({"<normaloff>:/on.png</normaloff><activeoff>:/on.png</activeoff>"
                            "<selectedon>:/on.png</selectedon>:/on.png</iconset>"})
            << QStringList({":/on.png"});
        // With nothing to pack, the package still has to be built and the existing resource
        // attribute kept.
        QTest::newRow("resource paths stay")
            << "<iconset resource=\"std.qrc\"><normaloff>:/icons/std.png</normaloff>:/icons/std.png</iconset>"
            << QStringList()
            << QStringList({"<iconset resource=\"std.qrc\"><normaloff>:/icons/std.png</normaloff>"})
            << QStringList();
        // The tag already has an attribute, so it is expected unchanged, without the resource
        // attribute that a plain tag gets.
        QTest::newRow("an iconset with attributes keeps its tag")
            << "<iconset theme=\"go\"><normaloff>b.png</normaloff></iconset>" << QStringList({"b.png"})
            << QStringList({"<iconset theme=\"go\"><normaloff>:/b.png</normaloff>"})
            << QStringList({":/b.png"});
        // The name exists in two forms: unescaped on disk and in the package (a&b "1".png),
        // escaped in the form. Writing it back also escapes the quotes, which the input had left
        // plain.
        QTest::newRow("names that XML escapes")
            << "<iconset><normaloff>img/a&amp;b \"1\".png</normaloff></iconset>"
            << QStringList({"a&b \"1\".png"})
            << QStringList(
                   {"<iconset resource=\"panel.rcc\"><normaloff>:/a&amp;b &quot;1&quot;.png</normaloff>"})
            << QStringList({":/a&b \"1\".png"});
        // The line break and spaces before the closing tag match the own-text pattern too, but
        // must not be taken for an image name.
        QTest::newRow("states only, blank own text")
            << "<iconset>\n     <normaloff>c.png</normaloff>\n    </iconset>" << QStringList({"c.png"})
            << QStringList({"<normaloff>:/c.png</normaloff>\n    </iconset>"}) << QStringList({":/c.png"});
    }
    void namesAndPaths()
    {
        QFETCH(QString, iconset);
        QFETCH(QStringList, images);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, resources);
        Project project;
        for (const QString &name : images)
            QVERIFY(writeImage(project.image(name), Qt::blue));
        QVERIFY(project.prepare(iconset));
        const QString package = TQLUiLoader::prepareUI(project.copyFile, project.formFile);
        // Failure is reported as a null string, which the failure tests below check in the same
        // way.
        QVERIFY(!package.isNull());
        const QString copy = project.copy();
        for (const QString &text : expected)
            QVERIFY2(copy.contains(text), qPrintable(copy));
        Registered registered(package);
        QVERIFY(registered.ok);
        for (const QString &resource : resources)
            QVERIFY2(!QImage(resource).isNull(), qPrintable(resource));
    }

    void formWithoutIconsGivesAnEmptyPackage()
    {
        Project project;
        QVERIFY(TestFiles::writeFile(project.formFile, form(QString())));
        // The copy starts out empty and has to stay so, while a package that can be registered is
        // still expected.
        QVERIFY(TestFiles::writeFile(project.copyFile, QByteArray()));
        const QString package = TQLUiLoader::prepareUI(project.copyFile, project.formFile);
        QCOMPARE(package, project.dir.filePath("p/panel.rcc"));
        QVERIFY(project.copy().isEmpty());
        QVERIFY(QFile::exists(package));
        Registered registered(package);
        QVERIFY(registered.ok);
    }

    void failedCompileIsAFailure()
    {
        Project project;
        // An earlier package of the same name must not survive a failure.
        QVERIFY(TestFiles::writeFile(project.dir.filePath("p/panel.rcc"), "old package"));
        // No image of this name is put into res/img, so compiling the collection fails.
        QVERIFY(project.prepare("<iconset><normaloff>missing.png</normaloff></iconset>"));
        // Both messages must be announced before the call; Qt Test also fails the test if an
        // announced message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[makeRcc\\] Error: can`t compile .*"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[TQLUiLoader::prepareUI\\] Error: .*"));
        QVERIFY(TQLUiLoader::prepareUI(project.copyFile, project.formFile).isNull());
        QVERIFY(!QFile::exists(project.dir.filePath("p/panel.rcc")));
        QVERIFY(!QFile::exists(project.dir.filePath("tmp/tql_rc.qrc")));
    }

    void unwritableFiles()
    {
        Project project;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[TQLUiLoader::prepareUI\\] Error: can`t open .*"));
        // The folder tmp/none does not exist, so the copy cannot be opened.
        QVERIFY(
            TQLUiLoader::prepareUI(project.dir.filePath("tmp/none/panel.uip"), project.formFile).isNull());

        // A folder where the collection file should go cannot be replaced.
        QVERIFY(project.prepare("<iconset>x.png</iconset>"));
        QVERIFY(QDir().mkpath(project.dir.filePath("tmp/tql_rc.qrc")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[TQLUiLoader::prepareUI\\] Error: can`t write .*"));
        QVERIFY(TQLUiLoader::prepareUI(project.copyFile, project.formFile).isNull());
        QVERIFY(project.copy().contains(":/x.png"));  // the copy was rewritten already
    }

    void namesAreNeverCommands()
    {
        // Odd file names reach rcc as plain arguments.
        QTemporaryDir dir;
        // The names contain spaces, a semicolon and a command substitution, all of which a shell
        // would split or run. The output has to appear under exactly the name given.
        const QString qrc = dir.filePath("-x; touch pwned.qrc");
        QVERIFY(writeImage(dir.filePath("i.png"), Qt::green));
        QVERIFY(TestFiles::writeFile(
            qrc, QStringLiteral("<RCC><qresource prefix=\"/\"><file>%1</file></qresource></RCC>")
                     .arg(dir.filePath("i.png"))
                     .toUtf8()));
        const QString out = dir.filePath("$(id) out.rcc");
        QVERIFY(makeRcc("-name", qrc, out));
        QVERIFY(QFile::exists(out));
        QVERIFY(!QFile::exists(dir.filePath("pwned.qrc")));
    }

    void aSecondProcessShowsThePackage()
    {
        Project project;
        // Size and colour are unusual on purpose: the other process has to print 24x12 and
        // #0ac81e, which is 10, 200, 30 in hex, and a default icon would hardly match both.
        QVERIFY(writeImage(project.image("lamp.png"), QColor(10, 200, 30), QSize(24, 12)));
        QVERIFY(project.prepare("<iconset><normaloff>../img/lamp.png</normaloff>../img/lamp.png</iconset>"));
        const QString package = TQLUiLoader::prepareUI(project.copyFile, project.formFile);
        QVERIFY(!package.isNull());

        QProcess panel;
        panel.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same executable again; main recognises the arguments and calls showPackage
        // instead of the tests.
        panel.start(QCoreApplication::applicationFilePath(), {"--show", package, project.copyFile});
        QVERIFY(panel.waitForFinished(60000));
        const QString output = QString::fromUtf8(panel.readAll());
        QCOMPARE(panel.exitCode(), 0);
        QVERIFY2(output.contains("shown 24x12 #0ac81e"), qPrintable(output));
    }
};

// The second process: registers the package, loads the rewritten form and
// reports the icon its button shows.
static int showPackage(const QString &package, const QString &formCopy)
{
    if (!QResource::registerResource(package)) {
        printf("can`t register %s\n", qPrintable(package));
        return 1;
    }
    TQLUiLoader loader;
    QFile file(formCopy);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QScopedPointer<QWidget> top(loader.load(file.readAll()));
    if (!top)
        return 3;
    auto *button = top->findChild<QWidget *>("lamp");
    // Read through the property system, so the button's class is not needed. A missing button
    // gives an empty icon and ends in exit code 4.
    const QIcon icon = button ? button->property("icon").value<QIcon>() : QIcon();
    // Requests the size of the packed image, so the printed size is that of the image itself.
    const QImage image = icon.pixmap(QSize(24, 12)).toImage();
    if (image.isNull())
        return 4;
    printf("shown %dx%d %s\n", image.width(), image.height(), qPrintable(image.pixelColor(5, 5).name()));
    return 0;
}

// Written out instead of using QTEST_MAIN because the executable has two roles. The application
// object is created first, since widgets and pixmaps need it in both.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Four arguments are the program itself, --show, the package and the form copy. Any other
    // command line goes on to Qt Test.
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--show"))
        return showPackage(arguments.at(2), arguments.at(3));
    tst_RccWrap test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rccwrap.moc"
