// The DALI designer window's document, preferences and session, without a
// device: a stored document (data/room.dcf) read and written back, the
// limits a hand-edited one meets, the group names, what the block plug-in
// builds from a saved document, and the preferences and session files in
// a scratch home.

#include <Dali/apply_dialog.h>
#include <Dali/ballast_collection.h>
#include <Dali/dalidesigner.h>
#include <Dali/dalipluginblock.h>
#include <Dali/dalipreferences.h>
#include <Dali/modify_dialog.h>
#include <Dali/query_dialog.h>
#include <common/dalidocument.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>

#include <QComboBox>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <memory>

using Item = BallastItem;

// Drives the designer window in-process and checks what it keeps in shared state and on disk.
// Ballasts, driver settings and logic settings live in the DALICore singleton, which outlives each
// window, so what one test leaves there is still present when the next begins. Documents go in as
// bytes through load() and come back through save(), and QNBConfig parses the saved bytes to check
// keys, types and values. The scratch home has to be applied before any file is touched, and
// init() clears the preferences and session files before each test. Expected warnings must be
// announced before the load or construction that emits them.
class DALIDesignerTestAccess
{
public:
    static DALIApplyDialog *apply(DALIDesigner &w) { return w.applyDialog.get(); }
    static DALIQueryDialog *query(DALIDesigner &w) { return w.queryDialog.get(); }
    static DALIDesignerPreferences *preferences(DALIDesigner &w) { return w.preferencesDialog.get(); }
};
using Access = DALIDesignerTestAccess;

namespace {

// A file that cannot be opened gives an empty array, and load() accepts empty bytes as an empty
// document. A missing fixture therefore shows up only in later checks, or in an explicit isEmpty()
// test as in storedDocument().
QByteArray fixture(const QString &name)
{
    QFile f(qEnvironmentVariable("TQL_TEST_SOURCE_DIR", QStringLiteral(".")) + QStringLiteral("/data/")
            + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The collection belongs to the singleton and not to a window, so it holds whatever the latest
// load, reset or edit left in it.
BallastCollection &ballasts()
{
    return DALICore::instance()->ballasts;
}

QStringList namesOfGroups(const DALIDesigner &w)
{
    QStringList names;
    // Row i is group i + 1, and column 1 holds its name.
    for (int i = 0; i < w.treeGroupNames->topLevelItemCount(); ++i)
        names.append(w.treeGroupNames->topLevelItem(i)->text(1));
    return names;
}

QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

}  // namespace

// Qt Test runs the private slots as test functions, with initTestCase() once at the start and
// init() before each of the others.
class tst_DALIDesignerDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void createdByThePlugin();
    void emptyDocument();
    void storedDocument();
    void roundTrip();
    void tooManyBallasts();
    void valuesOutOfRange();
    void blockObjectsOfASavedDocument();
    void groupNames();
    void resetKeepsTheGroupNames();
    void dialogMasks();
    void preferencesThroughTheDialog();
    void preferencesDefaults();
    void preferencesOutOfRange();
    void session();

private:
    // A member, so that the scratch home lasts until the last test has run.
    std::unique_ptr<ScratchHome> m_home;
};

void tst_DALIDesignerDocument::initTestCase()
{
    m_home = std::make_unique<ScratchHome>();
    // If this fails, Qt Test runs none of the test functions, so init() does not get to delete
    // files under a home that was not redirected.
    QVERIFY(m_home->apply());
}

void tst_DALIDesignerDocument::init()
{
    // A window writes its preferences when it is destroyed, so each test would otherwise start
    // from the values of the one before: the 7 ms set in preferencesThroughTheDialog() would break
    // the 100 expected in preferencesDefaults(). An absent file only makes remove() return false,
    // which does not matter here.
    QFile::remove(KEL::userPath(0, QStringLiteral("dali_designer")));
    QFile::remove(KEL::userPath(1, QStringLiteral("session_dali_designer")));
}

void tst_DALIDesignerDocument::createdByThePlugin()
{
    DALIPluginBlock plugin;
    std::unique_ptr<TQBlockWidgetBase> editor(plugin.createEditor());
    QVERIFY(editor);
    QWidget *window = editor->widget();
    // Settles the type, which the static_cast further down relies on.
    QVERIFY(qobject_cast<DALIDesigner *>(window));
    QVERIFY(!window->parent());
    QCOMPARE(editor->fileExtension(), QStringLiteral("dcf"));
    // windowTitle() returns the text with Qt's [*] placeholder still in it, whether or not the
    // window is modified, so the modified state needs its own check.
    QCOMPARE(window->windowTitle(), QStringLiteral("DALI Designer [*] - Untitled"));
    QVERIFY(!window->isWindowModified());
    QVERIFY(!editor->deviceWidget);
    // Without a device the bus parts are off.
    auto *w = static_cast<DALIDesigner *>(window);
    QVERIFY(!w->actionSpecial->isEnabled());
    QVERIFY(!w->actionWrite_configuration->isEnabled());
    QVERIFY(!w->tabWidget->isTabEnabled(0));
    QVERIFY(!w->tabWidget->isTabEnabled(1));
    QVERIFY(w->tabWidget->isTabEnabled(2));
}

void tst_DALIDesignerDocument::emptyDocument()
{
    DALIDesigner w;
    QNBConfig saved;
    saved.parse(QString::fromUtf8(w.save()));
    QStringList keys{"ballasts_count"};
    // Group keys count from 1, whereas ballast and scene keys count from 0.
    for (int g = 1; g <= 16; ++g)
        keys.append(QStringLiteral("groups.%1").arg(g));
    QCOMPARE(saved.keys(), keys);
    QCOMPARE(saved.value("ballasts_count"), QStringLiteral("0"));
    QCOMPARE(saved.getValue("ballasts_count").type(), QStringLiteral("n"));
    QCOMPARE(saved.getValue("groups.3").type(), QStringLiteral("s"));

    QVERIFY(w.load(w.save()));
    // The vector holds sixteen null strings, and a null QString compares equal to an empty one.
    QCOMPARE(namesOfGroups(w), QStringList(QVector<QString>(16).toList()));
    QCOMPARE(w.comboGroupLevel->itemText(0), QStringLiteral("1: "));
    QCOMPARE(w.comboGroupSelect->itemText(15), QStringLiteral("16: "));
    // Nothing at all loads as an empty document too.
    QVERIFY(w.load(QByteArray()));
    QCOMPARE(ballasts().count(), 0);
}

void tst_DALIDesignerDocument::storedDocument()
{
    const QByteArray stored = fixture("room.dcf");
    QVERIFY(!stored.isEmpty());
    DALIDesigner w;
    QVERIFY(w.load(stored));
    // The stored count decides how many ballasts are made: the text describes two, and the third
    // is filled with defaults.
    QCOMPARE(ballasts().count(), 3);
    const Item *hall = ballasts().item(0);
    QCOMPARE(hall->parameter(Item::ID), 7);
    QCOMPARE(hall->parameter(Item::Address), 3);
    // A bit mask in which bit 0 is group 1: 5 is binary 101, so the ballast is in groups 1 and 3,
    // named North and South below.
    QCOMPARE(hall->groups, quint16(5));
    QCOMPARE(hall->parameter(Item::Level), 127);
    QCOMPARE(hall->parameter(Item::FadeTime), 2);
    QCOMPARE(hall->parameter(Item::FadeRate), 9);
    QCOMPARE(hall->parameter(Item::PowerOnLevel), 200);
    QCOMPARE(hall->parameter(Item::FailureLevel), 180);
    QCOMPARE(hall->parameter(Item::MinLevel), 20);
    QCOMPARE(hall->parameter(Item::MaxLevel), 240);
    QCOMPARE(hall->name, QStringLiteral("Hall"));
    QCOMPARE(hall->comment, QStringLiteral("by the door"));
    QCOMPARE(hall->pos(), QPointF(120, -60));
    QCOMPARE(hall->scenes.at(0), (Item::Scene{"Evening", 127}));
    QCOMPARE(hall->scenes.at(1), (Item::Scene{"scene 2", 255}));
    QCOMPARE(hall->scenes.at(2), (Item::Scene{"scene 3", 255}));

    const Item *stairs = ballasts().item(1);
    QCOMPARE(stairs->pos(), QPointF(20, -10));  // halves round up
    QCOMPARE(stairs->scenes.at(3), (Item::Scene{"Night", 20}));
    QCOMPARE(stairs->parameter(Item::MaxLevel), 0);

    // A ballast the count names but the text does not: every key missing.
    const Item *blank = ballasts().item(2);
    QCOMPARE(blank->parameter(Item::ID), 0);
    QCOMPARE(blank->parameter(Item::Address), 0);
    QCOMPARE(blank->groups, quint16(0));
    QCOMPARE(blank->name, QString());
    QCOMPARE(blank->pos(), QPointF(0, 0));
    // A scene without stored keys gets a name counted from 1, so index 15 becomes "scene 16", and
    // level 255.
    QCOMPARE(blank->scenes.at(15), (Item::Scene{"scene 16", 255}));

    // The bus is not in the document.
    for (const Item *item : ballasts().items()) {
        // These are the values an item has before a scan; a scan is what marks it active and fills
        // in its real address.
        QVERIFY(!item->active);
        QCOMPARE(item->parameter(Item::RealAddress), 0);
        QCOMPARE(item->parameter(Item::DeviceType), -1);
    }
    QCOMPARE(namesOfGroups(w).mid(0, 4), (QStringList{"North", "", "South", ""}));
    QCOMPARE(w.comboGroupLevel->itemText(2), QStringLiteral("3: South"));
}

void tst_DALIDesignerDocument::roundTrip()
{
    DALIDesigner w;
    QVERIFY(w.load(fixture("room.dcf")));
    // The second save is compared with this one and not with the fixture, because loading may
    // already change the text: halves are rounded and the blank ballast gains its missing keys.
    const QByteArray once = w.save();
    QNBConfig saved;
    saved.parse(QString::fromUtf8(once));
    QCOMPARE(saved.value("ballast.0.pos"), QStringLiteral("120;-60"));
    QCOMPARE(saved.getValue("ballast.0.pos").type(), QStringLiteral("v"));
    // The keys of a ballast in the writer's order.
    QStringList keys = saved.keys().filter(QRegularExpression("^ballast\\.0\\."));
    QStringList expected;
    for (const char *k : {"id", "address", "groups", "level", "fade_time", "fade_rate", "power_on_level",
                          "failure_level", "min_level", "max_level", "name", "comment", "pos"})
        expected.append(QStringLiteral("ballast.0.") + QLatin1String(k));
    // The order counts as well as the set: 13 plain keys, then a name and a level for each of 16
    // scenes, 45 keys in all.
    for (int s = 0; s < 16; ++s)
        expected << QStringLiteral("ballast.0.scene.%1.name").arg(s)
                 << QStringLiteral("ballast.0.scene.%1.level").arg(s);
    QCOMPARE(keys, expected);

    // Also shows that load() replaces the shared collection. If it appended, the second save would
    // hold six ballasts instead of three.
    QVERIFY(w.load(once));
    QCOMPARE(w.save(), once);

    // A position off the grid is written as it is, in six digits.
    ballasts().item(0)->setPos(123.4, -57);
    saved.parse(QString::fromUtf8(w.save()));
    QCOMPARE(saved.value("ballast.0.pos"), QStringLiteral("123.4;-57"));
}

void tst_DALIDesignerDocument::tooManyBallasts()
{
    QList<DaliDocument::Ballast> many;
    for (int i = 0; i < 100; ++i) {
        DaliDocument::Ballast b;
        b.id = i;
        b.name = QStringLiteral("lamp %1").arg(i);
        many.append(b);
    }
    DALIDesigner w;
    // Has to come before load(). The test also fails if the announced warning is never emitted.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("\"ballasts_count\" 100 is more than a bus carries"));
    QVERIFY(w.load(DaliDocument::write(many)));
    // A DALI bus has 64 short addresses, 0 to 63. The first 64 entries are kept in order, so the
    // last one is "lamp 63" and lamps 64 to 99 are dropped.
    QCOMPARE(ballasts().count(), 64);
    QCOMPARE(ballasts().item(63)->name, QStringLiteral("lamp 63"));
}

void tst_DALIDesignerDocument::valuesOutOfRange()
{
    DaliDocument::Ballast b;
    b.id = -5;
    b.address = 200;
    b.level = 300;
    b.fadeTime = 20;
    b.minLevel = -3;
    // A scene's level may reach 255, the value of an unset scene, while a ballast's own level
    // stops at 254. So 999 ends as 255 and the 300 above as 254.
    b.scenes[0].level = 999;
    DALIDesigner w;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("\"id\" -5 of a ballast is out of range; taken as 0"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"address\" 200 .* taken as 63"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"level\" 300 .* taken as 254"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"fade_time\" 20 .* taken as 15"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"min_level\" -3 .* taken as 0"));
    QVERIFY(w.load(DaliDocument::write({b})));
    const Item *item = ballasts().item(0);
    // Each value moves to the nearest end of its range and the ballast is kept: -5 becomes 0, 200
    // becomes 63, 20 becomes 15.
    QCOMPARE(item->parameter(Item::ID), 0);
    QCOMPARE(item->parameter(Item::Address), 63);
    QCOMPARE(item->parameter(Item::Level), 254);
    QCOMPARE(item->parameter(Item::FadeTime), 15);
    QCOMPARE(item->parameter(Item::MinLevel), 0);
    QCOMPARE(item->scenes.at(0).level, 255);
}

void tst_DALIDesignerDocument::blockObjectsOfASavedDocument()
{
    DALIDesigner w;
    QVERIFY(w.load(fixture("room.dcf")));
    ballasts().item(2)->setName(QStringLiteral("Kitchen"));
    // Bit 2 is group 3, so Kitchen, the formerly blank third ballast, joins South.
    ballasts().item(2)->setGroups(0x0004);
    // Row 1 is group 2, which no ballast is in, so this name must not appear among the objects.
    w.treeGroupNames->topLevelItem(1)->setText(1, QStringLiteral("Unused"));
    // objectsOf() works from the saved bytes alone, so the edits above have to be made before
    // save() is called.
    const TQL::Object root = DALIPluginBlock::objectsOf(w.save());
    // Every named ballast, and the named groups some ballast is in.
    QCOMPARE(root.children.keys(), (QStringList{"Hall", "Kitchen", "North", "South", "Stairs"}));
    QCOMPARE(root.object("Hall").property("id").toInt(), 7);
    QCOMPARE(root.object("Stairs").property("id").toInt(), 8);
    // The argument is the address byte of a DALI frame, not the short address: the short address
    // sits one bit up, so Hall's 3 becomes 6.
    QCOMPARE(root.object("Hall").command("on").argumentValues.value("address").toInt(), 6);
    // Scene commands hang on the root and not on a ballast. Scenes that still have their default
    // name, such as "scene 2", get none.
    QCOMPARE(root.commands.keys(), (QStringList{"goto_Evening", "goto_Night"}));
}

void tst_DALIDesignerDocument::groupNames()
{
    DALIDesigner w;
    QSignalSpy changes(w.changeNotifier, &TQBlockWidgetBaseInterface::changed);
    // Editing the tree item is enough: the window follows the change and relabels the entry in
    // both combo boxes.
    w.treeGroupNames->topLevelItem(2)->setText(1, QStringLiteral("Hall"));
    QCOMPARE(w.comboGroupLevel->itemText(2), QStringLiteral("3: Hall"));
    QCOMPARE(w.comboGroupSelect->itemText(2), QStringLiteral("3: Hall"));
    // The entry is renamed in place, so there are still sixteen.
    QCOMPARE(comboTexts(w.comboGroupLevel).size(), 16);
    QCOMPARE(changes.count(), 0);  // a name is no change of the plan
    QNBConfig saved;
    saved.parse(QString::fromUtf8(w.save()));
    QCOMPARE(saved.value("groups.3"), QStringLiteral("Hall"));
}

void tst_DALIDesignerDocument::resetKeepsTheGroupNames()
{
    DALIDesigner w;
    QVERIFY(w.load(fixture("room.dcf")));
    // Set by hand, so that the check after reset() shows the flag being cleared and not merely
    // never set.
    w.setWindowModified(true);
    w.reset();
    QCOMPARE(ballasts().count(), 0);
    QCOMPARE(w.windowTitle(), QStringLiteral("DALI Designer [*] - Untitled"));
    QVERIFY(!w.isWindowModified());
    QCOMPARE(namesOfGroups(w).at(0), QStringLiteral("North"));
}

void tst_DALIDesignerDocument::dialogMasks()
{
    DALIDesigner w;
    DALIApplyDialog *apply = Access::apply(w);
    QCOMPARE(apply->windowTitle(), QStringLiteral("Write configuration"));
    QCOMPARE(int(apply->mask()), 0);
    apply->buttonApplyAll->click();
    // Writing offers the address but not the current level; the query mask below is the other way
    // round.
    QCOMPARE(int(apply->mask()),
             int(Item::Address | Item::Groups | Item::Scenes | Item::FadeTime | Item::PowerOnLevel
                 | Item::FailureLevel | Item::MinLevel | Item::MaxLevel));
    apply->buttonApplyNone->click();
    apply->checkApplyFadeTimeRate->setChecked(true);
    // One box stands for fade time and fade rate together and gives a single bit. The literal
    // makes the test fail if the enum's values shift.
    QCOMPARE(int(apply->mask()), 64);

    DALIQueryDialog *query = Access::query(w);
    QVERIFY(query->radioQuerySelected->isChecked());
    query->buttonQueryAll->click();
    QCOMPARE(int(query->mask()),
             int(Item::Level | Item::Groups | Item::Scenes | Item::FadeTime | Item::PowerOnLevel
                 | Item::FailureLevel | Item::MinLevel | Item::MaxLevel));
    query->buttonQueryNone->click();
    QCOMPARE(int(query->mask()), 0);
    QCOMPARE(query->checkQueryMaxLevel->text(), QStringLiteral("Max level"));

    QCOMPARE(DALIModifyDialog::parameterOf(0), Item::ID);
    QCOMPARE(DALIModifyDialog::parameterOf(1), Item::Address);
    QCOMPARE(DALIModifyDialog::parameterOf(2), Item::RealAddress);
    QCOMPARE(DALIModifyDialog::parameterOf(3), Item::Level);
    // Positions 0 to 3 map to parameters, and the first one past them gives Invalid.
    QCOMPARE(DALIModifyDialog::parameterOf(4), Item::Invalid);
}

void tst_DALIDesignerDocument::preferencesThroughTheDialog()
{
    DALIDesigner w;
    DALIDesignerPreferences *dialog = Access::preferences(w);
    QStringList shown;
    // Queued before the trigger, because trigger() does not return until the dialog has closed;
    // the lambda runs inside the dialog's event loop. Capturing locals by reference works for the
    // same reason.
    QTimer::singleShot(0, dialog, [&] {
        QTRY_VERIFY(dialog->isVisible());
        for (QTreeWidgetItemIterator it(dialog->nbConfigWidget); *it; ++it) {
            shown.append((*it)->text(0));
            if ((*it)->text(0) == QLatin1String("write_delay_ms"))
                (*it)->setText(1, QStringLiteral("7"));
        }
        // Closed without OK: what was edited counts all the same.
        dialog->reject();
    });
    w.actionPreferences->trigger();
    QCOMPARE(shown.size(), 7);
    // The new value reaches the running driver as well as the file.
    QCOMPARE(DALICore::instance()->driver.writeDelayMs.load(), 7);
    // Read while the window still exists, so it is the closing of the dialog that wrote the file
    // and not the window's destructor.
    QNBConfig written(KEL::userPath(0, QStringLiteral("dali_designer")));
    QCOMPARE(written.value("write_delay_ms"), QStringLiteral("7"));
    // The file tells what each key means.
    QVERIFY(written.getValue("RBS_intervals").comment().contains("random-address search"));
}

void tst_DALIDesignerDocument::preferencesDefaults()
{
    {
        // With no preferences file, construction has to put the defaults into the singleton,
        // overwriting what an earlier window left there. The enclosing block destroys the window
        // before the file is read back.
        DALIDesigner w;
        DALICore *core = DALICore::instance();
        QCOMPARE(core->driver.readAnswerTimeoutMs.load(), 150);
        QCOMPARE(core->driver.writeDelayMs.load(), 100);
        QCOMPARE(core->logic.defaultFadeTime.load(), 3);
        QCOMPARE(core->logic.defaultFadeRate.load(), 4);
        QCOMPARE(core->logic.rbsIntervals.load(), 32);
        // A ballast the window adds takes the default fade.
        const Item *item = w.addBallast();
        QCOMPARE(item->parameter(Item::FadeTime), 3);
        QCOMPARE(item->parameter(Item::FadeRate), 4);
        QCOMPARE(item->parameter(Item::RealAddress), 0);
        QVERIFY(!item->active);
    }
    // The window writes every key when it goes, so the dialog lists them.
    QNBConfig written(KEL::userPath(0, QStringLiteral("dali_designer")));
    QCOMPARE(written.keys(), (QStringList{"read_answer_timeout_ms", "write_delay_ms", "default_fade_time",
                                          "default_fade_rate", "RBS_intervals", "blink_selected_in_list",
                                          "auto_retrieve_selected_level"}));
    QCOMPARE(written.value("RBS_intervals"), QStringLiteral("32"));
    QCOMPARE(written.value("blink_selected_in_list"), QStringLiteral("0"));
}

void tst_DALIDesignerDocument::preferencesOutOfRange()
{
    // The file must exist before the window is built, since construction reads it. Three values
    // are out of range, the fade rate of 2 is valid and is kept, and the last is not a number.
    QVERIFY(TestFiles::writeFile(KEL::userPath(0, QStringLiteral("dali_designer")),
                                 "write_delay_ms = -5\nRBS_intervals = 0\ndefault_fade_time = 20\n"
                                 "default_fade_rate = 2\nread_answer_timeout_ms = abc\n"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("\"write_delay_ms\" -5 is out of range; 0 is used"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("\"default_fade_time\" 20 is out of range; 15 is used"));
    // The lowest allowed value is 1 here, whereas the write delay may go down to 0.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"RBS_intervals\" 0 is out of range; 1 is used"));
    DALIDesigner w;
    DALICore *core = DALICore::instance();
    QCOMPARE(core->driver.writeDelayMs.load(), 0);
    QCOMPARE(core->logic.rbsIntervals.load(), 1);
    QCOMPARE(core->logic.defaultFadeTime.load(), 15);
    QCOMPARE(core->logic.defaultFadeRate.load(), 2);
    // Text that is no number reads as 0, not as the default of 150.
    QCOMPARE(core->driver.readAnswerTimeoutMs.load(), 0);
}

void tst_DALIDesignerDocument::session()
{
    {
        DALIDesigner w;
        w.spinAddress->setValue(7);
        w.checkBlinkEternally->setChecked(true);
        // The opposite of the state a new window starts with, so the last check can tell a
        // restored box from an untouched one.
        w.checkAddNew->setChecked(false);
        w.actionQuery_scenes->setChecked(true);
        w.actionBlock_move->setChecked(true);
        w.saveSession();
    }
    QVERIFY(QFile::exists(KEL::userPath(1, QStringLiteral("session_dali_designer"))));
    // The driver outlives the first window and would still hold address 7. Without this, the
    // second window could show 7 before loadSession() had done anything.
    DALICore::instance()->driver.setGatewayAddress(0);
    DALIDesigner w;
    // Building a window does not restore the session; that takes the explicit loadSession() below.
    QCOMPARE(w.spinAddress->value(), 0);
    w.loadSession();
    QCOMPARE(w.spinAddress->value(), 7);
    QCOMPARE(DALICore::instance()->driver.gatewayAddress(), 7);
    QVERIFY(w.checkBlinkEternally->isChecked());
    QVERIFY(w.actionQuery_scenes->isChecked());
    QVERIFY(w.actionBlock_move->isChecked());
    // Only what the session keeps: "Add new" is not among it.
    QVERIFY(w.checkAddNew->isChecked());
    // An address set from code reaches the driver just as a restored one does.
    w.setAddress(9);
    QCOMPARE(DALICore::instance()->driver.gatewayAddress(), 9);
}

// Creates the QApplication that widgets need before any test runs. The moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_DALIDesignerDocument)
#include "tst_dalidesignerdocument.moc"
