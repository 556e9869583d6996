// Completion of the script editor against the real parts it reads: the
// script engine's meta-objects (TQL, console, TQServer) and creatable
// classes, a form loaded by the form loader, block objects from a server
// data file, and a script plug-in library loaded by the plug-in loader.
//
// Answers are written "id:name/name ; id:..." in answer order.

#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <designer_tools/script_edit.h>
#include <script_engine/tqlscriptengine.h>
#include <shared/tqlserverdata.h>
#include <shared/tqpluginbase.h>
#include <shared/tqruntime.h>
#include <ui_tools/tqluiloader.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

using Groups = QList<QCodeEdit::ACGroup>;

// Writes an answer in the form the expected column uses: groups in answer order, names in entry
// order. A group without entries still appears, as "3:", so an empty group and an absent one
// differ. An id may occur twice, and both are written.
QString text(const Groups &groups, const QList<int> &only = {})
{
    QStringList out;
    for (const QCodeEdit::ACGroup &group : groups) {
        // The filter drops groups but never reorders them: {15, 8, 10} can still give 15, 10, 8.
        // An empty filter lets everything through.
        if (!only.isEmpty() && !only.contains(group.first))
            continue;
        QStringList names;
        for (const QCodeEdit::ACEntry &entry : group.second)
            names << entry.name;
        // The names go in with the second arg(), so a percent sign in a name can't be taken for a
        // place marker.
        out << QStringLiteral("%1:%2").arg(group.first).arg(names.join(QLatin1Char('/')));
    }
    return out.join(QStringLiteral(" ; "));
}

// Searches on through later groups of the same id, since an answer can hold an id twice. The
// pointer leads into groups, so the caller must keep the answer in a variable while using it; null
// means not found.
const QCodeEdit::ACEntry *find(const Groups &groups, int id, const QString &name)
{
    for (const QCodeEdit::ACGroup &group : groups)
        if (group.first == id)
            for (const QCodeEdit::ACEntry &entry : group.second)
                if (entry.name == name)
                    return &entry;
    return nullptr;
}

// Makes a command that carries a comment, which the answers show as the entry's hint. The calls
// below leave the arguments empty here and give the names to addEvent or addCommand.
TQL::Command entry(const QStringList &arguments, const QString &comment)
{
    TQL::Command command;
    command.argumentNames = arguments;
    command.comment = comment;
    return command;
}

// The blocks as the system designer generates them: commands Output,
// events Input.
bool writeServerData(const QString &path)
{
    TQL::ServerData data;
    TQL::Object lamp;
    lamp.text = QStringLiteral("Hall lamp");
    lamp.addProperty(QStringLiteral("address"), 1);
    // Names with a leading underscore, this property and the event _internal below, must stay out
    // of the answers: the Lamp row expects address alone in group 9.
    lamp.addProperty(QStringLiteral("_hidden"), 2);
    // The direction turns round in the answers: what is added as an event is offered as a function
    // in group 10, and what is added as a command is offered as a signal in group 11.
    lamp.addEvent(QStringLiteral("on"), {QStringLiteral("level")}, entry({}, QStringLiteral("Switch on")));
    lamp.addCommand(QStringLiteral("changed"), {QStringLiteral("value")},
                    entry({}, QStringLiteral("Level changed")));
    lamp.addEvent(QStringLiteral("_internal"), TQL::Command());
    TQL::Object state;
    state.text = QStringLiteral("Lamp state");
    // Named like the signal of its parent but with another argument, so that changed(v) and
    // changed(value) show which of the two objects answered.
    state.addCommand(QStringLiteral("changed"), {QStringLiteral("v")}, TQL::Command());
    lamp.addObject(QStringLiteral("State"), state);
    data.root.addObject(QStringLiteral("Lamp"), lamp);
    TQL::Object sensor;
    sensor.text = QStringLiteral("Hall sensor");
    data.root.addObject(QStringLiteral("Sensor"), sensor);
    TQL::Object mailer;
    mailer.text = QStringLiteral("Mail block");
    // The block shares its name with the script plug-in. blockOnly appears in no expected answer,
    // so it would give away a block that isn't shadowed.
    mailer.addEvent(QStringLiteral("blockOnly"), TQL::Command());
    data.root.addObject(QStringLiteral("Mailer"), mailer);
    TQL::Object named;
    named.text = QStringLiteral("A block named like a widget");
    // Clashes on purpose with the push button of the form, to test that the widget wins.
    data.root.addObject(QStringLiteral("button1"), named);
    data.projectProperties.addProperty(QStringLiteral("name"), QStringLiteral("Plant"));
    data.projectProperties.addProperty(QStringLiteral("key"), QStringLiteral("k"));
    return data.save(path);
}

}  // namespace

// The engine, form and editor are built once in initTestCase and shared by the rows. What changes
// from row to row is the script, its parsed state and the connection's name, and answers() sets
// these anew each time.
class tst_ScriptCompletion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answers_data();
    void answers();
    void entryFields();

private:
    ScratchHome m_home;
    QTemporaryDir m_dir;
    std::unique_ptr<TQLScriptEngine> m_engine;
    std::unique_ptr<QWidget> m_form;
    // A label without an object name, which the top-level widget list must leave out.
    std::unique_ptr<QLabel> m_unnamed;
    std::unique_ptr<ScriptEdit> m_edit;
    // The editor works on this document, so m_edit has to go first; cleanupTestCase sees to that
    // while the members still exist.
    QTextDocument m_document;
};

// Builds the parts from the bottom up: the runtime gets the server data and the form's widgets,
// the engine then loads the plug-in and creates the block objects, and the editor is filled last
// with what these offer. A failed check stops the setup, and with it the whole test.
void tst_ScriptCompletion::initTestCase()
{
    QVERIFY(m_home.apply());
    QVERIFY(m_dir.isValid());
    TQRuntime *runtime = TQRuntime::instance();

    const QString dat = m_dir.filePath(QStringLiteral("project.dat"));
    QVERIFY(writeServerData(dat));
    TQL::ServerData data;
    // The blocks are saved and loaded again instead of being passed on directly, so the answers
    // rest on what survives the data file.
    QVERIFY(data.load(dat));
    runtime->setServerData(data);

    TQLUiLoader loader;
    QFile form(TestFiles::dataFile(QStringLiteral("form.ui")));
    QVERIFY(form.open(QIODevice::ReadOnly));
    m_form.reset(loader.load(&form));
    QVERIFY(m_form);
    // Made by hand below button1 and not added to the list of widgets. It therefore shows as a
    // child in the "ui, button1" answers, but not among the widgets at top level.
    auto *status = new QLabel(m_form->findChild<QPushButton *>(QStringLiteral("button1")));
    status->setObjectName(QStringLiteral("status"));
    QList<QObject *> widgets = loader.createdWidgets;
    m_unnamed = std::make_unique<QLabel>();
    widgets << m_unnamed.get();
    runtime->setFormObjects(widgets);

    m_engine = std::make_unique<TQLScriptEngine>();
    // The macro comes from the build and names the plug-in library.
    QVERIFY(m_engine->pluginsLoader.loadPlugin(QStringLiteral(TQL_SCRIPT_PLUGIN)));
    m_engine->createBlockObjects();
    QMap<QString, TQL::Object> descriptions;
    m_edit = std::make_unique<ScriptEdit>();
    for (const TQPluginsLoader::PluginInfo &info : m_engine->pluginsLoader.getPlugins(TQPluginBase::Script)) {
        auto *plugin = qobject_cast<TQPluginBaseScript *>(info.plugin);
        QVERIFY(plugin);
        // The flags are swapped in a local description, which is what the editor receives. After
        // the swap the Mailer rows expect send(to, text) among the functions and received(from)
        // among the signals.
        TQL::Object description = plugin->scriptObject;
        description.swapIOFlags();
        descriptions.insert(plugin->name(), description);
        m_edit->plugins.append(plugin);
    }
    // Guards the setup: exactly one script plug-in must be there, or the expected groups 15 and 7
    // would no longer hold.
    QCOMPARE(descriptions.keys(), QStringList{QStringLiteral("Mailer")});

    m_edit->setCreatableObjects(m_engine->creatableObjects());
    m_edit->updateACPlugins();
    m_edit->setBlockObjects();
    m_edit->setPlugins(descriptions);
    m_edit->setVariables({QStringLiteral("lamp_level"), QStringLiteral("temperature")});
    // m_form remains the owner. The form is set before updateACObjects() is called and has to
    // outlive the editor.
    m_edit->form = m_form.get();
    m_edit->updateACObjects();
    // This path comes back as the path of entries scanned from the script, which entryFields
    // checks.
    ScriptEdit::setDocPath(&m_document, QStringLiteral("main.qs"));
    m_edit->setDocument(&m_document);
}

// The order matters: the editor goes first, as it refers to the form and the plug-ins. The
// runtime's list is emptied before the form deletes the widgets in it, so no dead pointers are
// left there. The engine goes last, because its loader supplied the plug-ins.
void tst_ScriptCompletion::cleanupTestCase()
{
    m_edit.reset();
    TQRuntime::instance()->formObjects.clear();
    m_form.reset();
    m_engine.reset();
}

// The scope holds the finished words of a chain and written the word still being typed: for
// "ui.button1.cl" the scope is {ui, button1} and written is "cl".
void tst_ScriptCompletion::answers_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("scope");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("connection");  // the device connection's name
    QTest::addColumn<QList<int>>("only");     // groups compared; empty: all
    QTest::addColumn<QString>("expected");

    // "none" stands for an empty script and "all" for an empty filter, so that the rows are easier
    // to read.
    const QString none;
    const QList<int> all;
    // As "zzz" matches nothing, the answer shows the bare order of the groups. At top level the
    // groups stay even when they are empty.
    QTest::newRow("top level: every group in order, nothing matches")
        << none << QStringList{} << "zzz"
        << "bus" << all << "3: ; 1: ; 7: ; 15: ; 10: ; 2: ; 5: ; 8: ; 0: ; 12: ; 13:";
    QTest::newRow("top level: no connection group without a name")
        << none << QStringList{} << "zzz"
        << "" << all << "3: ; 1: ; 7: ; 15: ; 10: ; 2: ; 5: ; 8: ; 0: ; 13:";
    // Matching ignores case: "l" finds Lamp and Lens as well as levelLabel. The script's own names
    // join the fixed ones, the variable in group 3, the function at the end of group 10 and the
    // class in group 2.
    QTest::newRow("top level: every source")
        << "var lastLevel = 1;\nfunction light(on) {}\nclass Lens {}" << QStringList{} << "l"
        << "bus" << all
        << "3:lastLevel ; 1:levelLabel ; 7:Lamp ; 15: ; 10:log(msg, type = TQServer.Info)/lastDate(years, "
           "months = 0, "
           "days = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0)/light(on) ; 2:Lens ; "
           "5:lamp_level ; 8: ; "
           "0:let/length ; 12: ; 13:";
    // The connection is called "tty" so that it matches "t" and fills group 12; Project doesn't
    // match, which leaves group 13 empty.
    QTest::newRow("top level: plug-ins, classes, namespaces, connection, project")
        << none << QStringList{} << "t"
        << "tty" << all
        << "3: ; 1: ; 7: ; 15: ; 10: ; 2:TQLScriptSingleTimer/TQLScriptQuery/TQLScriptTimeMeasurer ; "
           "5:temperature ; "
           "8:TQL/TQServer ; 0:true/try/this/TypeError ; 12:tty ; 13:";
    QTest::newRow("top level: ui while a form is shown") << none << QStringList{} << "u"
                                                         << "" << QList<int>{1} << "1:ui";
    // With nothing written every named widget matches, in the order of the runtime's list, and ui
    // follows at the end.
    QTest::newRow("top level: widgets in list order, qt_ ones too, unnamed never")
        << none << QStringList{} << ""
        << "" << QList<int>{1} << "1:Form/button1/levelLabel/qt_tag/panel/inner/ui";
    QTest::newRow("top level: plug-ins, functions, namespaces")
        << none << QStringList{} << "m"
        << "" << QList<int>{15, 8, 10} << "15:Mailer ; 10:msleep(ms)/message(msg, type = 0) ; 8:Math";
    QTest::newRow("top level: widget classes with enumerations")
        << none << QStringList{} << "Q"
        << "" << QList<int>{8, 2} << "2:QTimer ; 8:Qt/QFrame/QLabel";

    QTest::newRow("Math") << none << QStringList{"Math"} << "s"
                          << "" << all << "10:sin(x)/sqrt(x) ; 6:SQRT1_2/SQRT2";
    // The fixed objects keep both groups even without a match, whereas the typed variables further
    // down lose theirs.
    QTest::newRow("Math: both groups, also empty") << none << QStringList{"Math"} << "zz"
                                                   << "" << all << "10: ; 6:";
    QTest::newRow("Math then another word") << none << QStringList{"Math", "abs"} << ""
                                            << "" << all << "";
    QTest::newRow("Number: the object's tables")
        << none << QStringList{"Number"} << "is"
        << "" << all
        << "10:isFinite(testValue)/isInteger(testValue)/isNaN(testValue)/isSafeInteger(testValue) ; 6:";
    // Number values have toFixed, but Number itself is the object, so only its own functions and
    // constants may answer.
    QTest::newRow("Number: never a number value's members") << none << QStringList{"Number"} << "toF"
                                                            << "" << all << "10: ; 6:";
    // For objects read through their meta-object the groups are 10 for methods, 11 for signals, 9
    // for properties and 6 for enumeration keys.
    QTest::newRow("console: _def_ taken off, no deleteLater, one overload")
        << none << QStringList{"console"} << ""
        << "" << all
        << "10:log(msg)/warn(msg)/assert(condition, msg)/time(msg)/count(msg)/exception(msg)/clear() ; "
           "11:destroyed()/objectNameChanged(objectName) ; 9:objectName ; 6:";
    QTest::newRow("TQServer") << none << QStringList{"TQServer"} << "LogI"
                              << "" << all << "10: ; 11: ; 9: ; 6:LogInfo/LogIO";
    QTest::newRow("TQL") << none << QStringList{"TQL"} << "newT"
                         << "" << all << "10:newTimer()/newTimeMeasurer() ; 11: ; 9: ; 6:";
    QTest::newRow("JSON") << none << QStringList{"JSON"} << ""
                          << "" << all << "10:stringify(object)/parse(string)";
    QTest::newRow("widget class: its enumeration keys") << none << QStringList{"QLabel"} << "Sunk"
                                                        << "" << all << "6:Sunken";

    QTest::newRow("block: commands, events, properties, children")
        << none << QStringList{"Lamp"} << ""
        << "" << all << "10:on(level) ; 11:changed(value) ; 9:address ; 7:State";
    // A second word that names a command or event of the block leads to connect, but only if the
    // written text matches it: "con" does, the "x" of the next row does not and leaves no group at
    // all.
    QTest::newRow("block command: connect") << none << QStringList{"Lamp", "on"} << "con"
                                            << "" << all << "10:connect(function)";
    QTest::newRow("block command: connect must match") << none << QStringList{"Lamp", "changed"} << "x"
                                                       << "" << all << "";
    QTest::newRow("block child object") << none << QStringList{"Lamp", "State"} << ""
                                        << "" << all << "10: ; 11:changed(v) ; 9: ; 7:";
    // An unknown child still gives the four block groups, all empty, rather than no answer.
    QTest::newRow("block: missing child is empty") << none << QStringList{"Sensor", "Nope"} << ""
                                                   << "" << all << "10: ; 11: ; 9: ; 7:";

    // Group 1 occurs twice for widgets: the first holds child widgets, the last the dynamic
    // properties, such as speed in a row below. The position tells them apart, so the order is
    // part of the test.
    QTest::newRow("ui: the form's children and members")
        << none << QStringList{"ui"} << "lev"
        << "" << all << "1:levelLabel ; 10: ; 11: ; 9: ; 6: ; 1:";
    QTest::newRow("ui, button1") << none << QStringList{"ui", "button1"} << "cl"
                                 << "" << all
                                 << "1: ; 10:close()/click() ; 11:clicked(checked) ; 9: ; 6: ; 1:";
    QTest::newRow("ui, button1: children and properties")
        << none << QStringList{"ui", "button1"} << "st"
        << "" << all << "1:status ; 10: ; 11: ; 9:statusTip/styleSheet ; 6: ; 1:";
    QTest::newRow("ui, button1: dynamic properties that are names")
        << none << QStringList{"ui", "button1"} << "sp"
        << "" << all << "1: ; 10: ; 11: ; 9: ; 6: ; 1:speed";
    QTest::newRow("ui, button1: no __ or h__ properties") << none << QStringList{"ui", "button1"} << "_"
                                                          << "" << all << "1: ; 10: ; 11: ; 9: ; 6: ; 1:";
    // Unlike a block's command, a widget's signal offers connect even when the written text
    // doesn't match.
    QTest::newRow("ui, button1, clicked: connect whatever is written")
        << none << QStringList{"ui", "button1", "clicked"} << "xyz"
        << "" << all << "10:connect(function)";
    QTest::newRow("ui and a named descendant")
        << none << QStringList{"ui", "inner"} << "te"
        << "" << all << "1: ; 10: ; 11: ; 9:text/textFormat/textInteractionFlags ; 6: ; 1:";
    // The answer has the widget's groups and no group 7, which a block would have added.
    QTest::newRow("widget by name wins over a block")
        << none << QStringList{"button1"} << "cl"
        << "" << all << "1: ; 10:close()/click() ; 11:clicked(checked) ; 9: ; 6: ; 1:";
    QTest::newRow("ui chain through a name that is no child") << none << QStringList{"ui", "nope", "x"} << ""
                                                              << "" << all << "";

    // The members the plug-in has as a QObject, which follow the four groups of its description.
    // Ids 10, 11 and 9 thus occur twice in the Mailer answer.
    const QString pluginTail = QStringLiteral(
        "1: ; 10:notify(text) ; 11:destroyed()/objectNameChanged(objectName)/delivered(to) ; 9:objectName ; "
        "6:None/Block/Bus/Packet/Script/Gateway/Extra/GenerateDatabase/CloseDialog/ApplyProperties/"
        "UpdateProperties/NoIcon/EditIcon/ConfigureIcon/RunIcon/BurnIcon/CustomIcon ; 1:");
    QTest::newRow("plug-in shadows a block of its name")
        << none << QStringList{"Mailer"} << ""
        << "" << all << "10:send(to, text) ; 11:received(from) ; 9:server ; 7:Outbox ; " + pluginTail;
    QTest::newRow("plug-in command: connect") << none << QStringList{"Mailer", "send"} << "c"
                                              << "" << all << "10:connect(function)";
    QTest::newRow("plug-in child object, then the plug-in's members")
        << none << QStringList{"Mailer", "Outbox"} << "fl"
        << "" << all << "10:flush() ; 11: ; 9: ; 7: ; 1: ; 10: ; 11: ; 9: ; 6: ; 1:";

    QTest::newRow("String variable")
        << "var s = 'text';" << QStringList{"s"} << "to"
        << "" << all << "10:toLowerCase()/toLocaleLowerCase()/toUpperCase()/toLocaleUpperCase()";
    // For a variable of a built-in type, groups without a match are dropped: "len" leaves group 9
    // alone, and "to" in the row above left group 10 alone.
    QTest::newRow("String variable: only groups that keep entries")
        << "var s = \"x\";" << QStringList{"s"} << "len"
        << "" << all << "9:length";
    // The variable bears the name of a class with enumerations. Its String members must replace
    // that class's group 6, not follow it.
    QTest::newRow("String variable drops the groups before it")
        << "var QLabel = `x`;" << QStringList{"QLabel"} << "s"
        << "" << all
        << "10:search(regexp)/slice(start, end)/split(separator, limit)/startsWith(searchString [, "
           "position])/"
           "substr(start, length)/substring(start, end)";
    QTest::newRow("Array variable") << "var a = [1, 2];" << QStringList{"a"} << "le"
                                    << "" << all << "9:length";
    QTest::newRow("Boolean variable") << "var on = true;" << QStringList{"on"} << ""
                                      << "" << all << "10:toString()";
    // "len" matches no member of a number, and as empty groups are dropped, the answer is empty.
    QTest::newRow("Number variable: no length") << "var n = 5;" << QStringList{"n"} << "len"
                                                << "" << all << "";
    // A timer variable is answered from the class's meta-object, so empty groups stay here, in
    // contrast to the String and Number variables.
    QTest::newRow("QTimer variable, further words ignored")
        << "var t = TQL.newTimer();" << QStringList{"t", "x"} << "st"
        << "" << all << "10:start(msec)/stop() ; 11: ; 9: ; 6:";
    QTest::newRow("single timer variable") << "var st = TQL.newSingleTimer(f);" << QStringList{"st"} << "sta"
                                           << "" << QList<int>{10} << "10:start()";
    // Only variables outside braces count; s belongs to the function f and gives no answer.
    QTest::newRow("variable inside braces is not known")
        << "function f() { var s = 'x'; }" << QStringList{"s"} << ""
        << "" << all << "";

    QTest::newRow("Project: its properties") << none << QStringList{"Project"} << ""
                                             << "" << all
                                             << "1: ; 10: ; 11:destroyed()/objectNameChanged(objectName) ; "
                                                "9:objectName ; 6: ; 1:name/key";
    // The first word is compared with the connection's object name, which answers() sets from the
    // connection column. The words x and y after it change nothing.
    QTest::newRow("device connection, further words not read")
        << none << QStringList{"bus", "x", "y"} << "q"
        << "bus" << all
        << "1: ; 10: ; 11:qDataReceivedEvent(fullPath, data)/qPacketReceivedEvent(filter, data) ; 9: ; 6: ; "
           "1:";
    QTest::newRow("a name that names nothing") << none << QStringList{"nothing"} << ""
                                               << "" << all << "";
    QTest::newRow("a chain that starts at no name") << none << QStringList{"", "x"} << ""
                                                    << "" << all << "";
}

// Sets the three inputs before asking: the connection's name, the script, and its parsed state.
// parse() must follow setPlainText(), or the answer would rest on the script of the row before.
void tst_ScriptCompletion::answers()
{
    QFETCH(QString, script);
    QFETCH(QStringList, scope);
    QFETCH(QString, written);
    QFETCH(QString, connection);
    QFETCH(QList<int>, only);
    QFETCH(QString, expected);
    TQRuntime::instance()->connection.setObjectName(connection);
    m_document.setPlainText(script);
    m_edit->parse();
    QCOMPARE(text(m_edit->autoCompletitionList(scope, written), only), expected);
}

// What each entry shows besides its name.
void tst_ScriptCompletion::entryFields()
{
    TQRuntime::instance()->connection.setObjectName(QStringLiteral("bus"));
    // The comment line directly above the function is expected back as its hint.
    m_document.setPlainText(QStringLiteral("// Sets the level\nfunction setLevel(v) {}\nvar level = 1;"));
    m_edit->parse();
    const Groups top = m_edit->autoCompletitionList({}, QString());
    struct Want
    {
        int group;
        const char *name;
        const char *type;
        const char *hint;
    };
    // The hint depends on the source: a block shows its text, a scanned function its comment, and
    // a widget, class or variable nothing.
    for (const Want &want :
         {Want{7, "Lamp", "block", "Hall lamp"}, Want{15, "Mailer", "2.1", "Sends mail"},
          Want{1, "button1", "QPushButton", ""}, Want{1, "ui", "QWidget", ""},
          Want{5, "temperature", "var", ""}, Want{2, "QTimer", "class", ""},
          Want{12, "bus", "QNBConnection", ""}, Want{13, "Project", "proj", ""},
          Want{8, "QLabel", "enum", ""}, Want{10, "setLevel(v)", "function", "Sets the level"},
          Want{3, "level", "Number", ""}}) {
        const QCodeEdit::ACEntry *e = find(top, want.group, QString::fromLatin1(want.name));
        // Reports the name that was not found and leaves before the null pointer is used.
        QVERIFY2(e, want.name);
        QCOMPARE(e->type, QString::fromLatin1(want.type));
        QCOMPARE(e->hint, QString::fromLatin1(want.hint));
    }
    const QCodeEdit::ACEntry *scanned = find(top, 10, QStringLiteral("setLevel(v)"));
    QCOMPARE(scanned->path, QStringLiteral("main.qs"));
    // The position is that of the function's name, not of the keyword: the first line takes 18
    // characters with its line break and "function " nine more, so setLevel starts at 27.
    QCOMPARE(scanned->pos, m_document.toPlainText().indexOf(QLatin1String("setLevel")));
    // An entry scanned from the script leads to a place in it; a block such as Lamp has no such
    // place and must be refused.
    QVERIFY(m_edit->linkValidate(*scanned));
    QVERIFY(!m_edit->linkValidate(*find(top, 7, QStringLiteral("Lamp"))));

    const Groups lamp = m_edit->autoCompletitionList({QStringLiteral("Lamp")}, QString());
    // For a block's property the type is that of its value and the hint is the value itself:
    // address was set to 1, hence "int" and "1".
    for (const Want &want : {Want{10, "on(level)", "function", "Switch on"},
                             Want{11, "changed(value)", "signal", "Level changed"},
                             Want{9, "address", "int", "1"}, Want{7, "State", "Object", "Lamp state"}}) {
        const QCodeEdit::ACEntry *e = find(lamp, want.group, QString::fromLatin1(want.name));
        QVERIFY2(e, want.name);
        QCOMPARE(e->type, QString::fromLatin1(want.type));
        QCOMPARE(e->hint, QString::fromLatin1(want.hint));
    }
    const Groups tql = m_edit->autoCompletitionList({QStringLiteral("TQL")}, QStringLiteral("newTimer"));
    // For a method found through the meta-object the type column shows what it returns.
    QCOMPARE(find(tql, 10, QStringLiteral("newTimer()"))->type, QStringLiteral("QTimer*"));
    const Groups ui = m_edit->autoCompletitionList({QStringLiteral("ui"), QStringLiteral("button1")},
                                                   QStringLiteral("spe"));
    QCOMPARE(find(ui, 1, QStringLiteral("speed"))->type, QStringLiteral("int"));
    const Groups qt = m_edit->autoCompletitionList({QStringLiteral("Qt")}, QStringLiteral("AlignLe"));
    // The Qt namespace answers with one group of its own, 14, and none of the method, signal or
    // property groups.
    QCOMPARE(qt.size(), 1);
    QCOMPARE(qt.first().first, 14);
    // In Qt, AlignLeft and AlignLeading have the same value. Both names must be offered, so keys
    // may not be merged by value.
    QVERIFY(find(qt, 14, QStringLiteral("AlignLeft")));
    QVERIFY(find(qt, 14, QStringLiteral("AlignLeading")));
    // Checks the other way round as well: nothing may slip in that lacks the written start or
    // belongs to another enumeration.
    for (const QCodeEdit::ACEntry &e : qt.first().second)
        QVERIFY(e.name.startsWith(QLatin1String("AlignLe")) && e.type.startsWith(QLatin1String("Alignment")));
}

QTEST_MAIN(tst_ScriptCompletion)
#include "tst_scriptcompletion.moc"
