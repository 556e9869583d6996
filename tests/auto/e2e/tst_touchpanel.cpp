// A touch button row on the real server and a scripted panel: the panel's
// click reaches the project's script with the button's index, and the
// script's choice of the current button reaches the panel.

#include <common/netnsrig.h>
#include <common/projectfixture.h>
#include <common/scriptedpanel.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <kel_touch_widgets/touchbuttframe.h>
#include <shared/tqlserverdata.h>

#include <QDir>
#include <QLabel>
#include <QtTest>

namespace {

constexpr char Key[] = "touch-key";

// The object names "modes" and "status" tie three places together: this form, the script that uses
// them as globals, and the test's widget lookups. Renaming one means renaming it everywhere. The
// order of the strings sets the indices: Off is 0, Eco 1, Comfort 2.
QByteArray touchForm()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><class>Touch</class>"
           "<widget class=\"QWidget\" name=\"Touch\">"
           "<layout class=\"QVBoxLayout\" name=\"layout\">"
           "<item><widget class=\"TouchButtFrame\" name=\"modes\">"
           "<property name=\"buttons\"><stringlist><string>Off</string><string>Eco</string>"
           "<string>Comfort</string></stringlist></property></widget></item>"
           "<item><widget class=\"QLabel\" name=\"status\"><property name=\"text\"><string>-</string>"
           "</property></widget></item>"
           "</layout></widget><resources/><connections/></ui>\n";
}

// Eco chosen on a panel: the script reports the index and moves the row on
// to Comfort.
QByteArray touchScript()
{
    // Only index 1 moves the row on; a click on 0 or 2 would just be reported in the label. The
    // label is written before the row is moved.
    return "function server_started() {\n"
           "    modes.clicked.connect(function(index) {\n"
           "        status.text = \"clicked \" + index;\n"
           "        if (index == 1)\n"
           "            modes.currentButton = 2;\n"
           "    });\n"
           "}\n";
}

// Leaves the three source files in the work folder and packs them into the package; false means
// some step failed, without saying which.
bool makeTouchProject(const QString &package, const QString &work)
{
    QDir dir(work);
    // Creates the work folder itself, with any missing parents, before files are written into it.
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    TQL::ServerData data;
    data.projectProperties.addProperty(QStringLiteral("name"), QStringLiteral("Touch"));
    // The same constant is presented by the panel in admit(), so the two cannot drift apart.
    data.projectProperties.addProperty(QStringLiteral("key"), QString::fromLatin1(Key));
    const QStringList files{dir.filePath(QStringLiteral("main.qs")),
                            dir.filePath(QStringLiteral("touch.uip")),
                            dir.filePath(QStringLiteral("touch.dat"))};
    // The && chain stops at the first failure, so nothing is packed unless all three files were
    // written.
    return TestFiles::writeFile(files.at(0), touchScript()) && TestFiles::writeFile(files.at(1), touchForm())
           && data.save(files.at(2)) && ProjectFixture::pack(package, work, files);
}

}  // namespace

class tst_TouchPanel : public QObject
{
    Q_OBJECT

private slots:
    void clickReachesScriptAndBack();
};

void tst_TouchPanel::clickReachesScriptAndBack()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    // Declared before the panel, so the panel is destroyed first, while the rig still exists.
    ServerRig rig;
    QVERIFY(rig.isValid());
    const QString package = rig.path(QStringLiteral("touch.baf"));
    QVERIFY(makeTouchProject(package, rig.path(QStringLiteral("project"))));
    QString error;
    QVERIFY2(rig.startServer(package, &error), qPrintable(error));

    ScriptedPanel panel;
    QVERIFY(panel.connect());
    QVERIFY2(panel.admit(QString::fromLatin1(Key), &error), qPrintable(error));
    auto *modes = panel.widget<TouchButtFrame>(QStringLiteral("modes"));
    auto *status = panel.widget<QLabel>(QStringLiteral("status"));
    QVERIFY(modes);
    QVERIFY(status);
    QCOMPARE(modes->buttons(), QStringList({"Off", "Eco", "Comfort"}));
    // The row starts at 0 and the test clicks 1, so a later 2 can only come from the script's
    // assignment.
    QCOMPARE(modes->currentButton(), 0);

    modes->button(1)->click();
    QVERIFY2(panel.waitFor([&] { return status->text() == QLatin1String("clicked 1"); }, 10000),
             qPrintable(status->text() + QStringLiteral(", packets ") + panel.idsText()));
    // Waited for separately, since the label's text may reach the panel before the row's new index
    // does.
    QVERIFY2(panel.waitFor([&] { return modes->currentButton() == 2; }, 10000),
             qPrintable(QString::number(modes->currentButton())));
}

TQL_NETNS_TEST_MAIN(tst_TouchPanel)
#include "tst_touchpanel.moc"
