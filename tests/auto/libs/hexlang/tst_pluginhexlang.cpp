/*
 * Checks the HexLang packet plug-in by comparing exact frames, decoded values and editor contents.
 * The packet tests build a command, let prepareCommand() store the compiled form in its argument
 * values, and then call sendPacket() or receivePacket(), which depend on that stored form, so the
 * order of calls matters. The plug-in and two plain objects are shared by the test functions,
 * while commands are built anew for each case. The registration test works on the process-wide
 * list of built-in plug-ins instead, which this file's own static initializer has already added to
 * before main() runs.
 */
#include <hexlang/hexlangwidget.h>
#include <hexlang/pluginhexlang.h>
#include <shared/tqpluginsloader.h>

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// A second registration, in another translation unit than the library's own:
// the program must still hold one plug-in.
QPointer<TQPluginBase> secondRegistration = [] {
    // The guard is taken before the loader sees the pointer. registeredOnce() expects the loader
    // to delete this duplicate, so a QPointer made after the call would be built from a dangling
    // pointer.
    auto *plugin = new PluginHexLang;
    QPointer<TQPluginBase> p(plugin);
    TQPluginsLoader::addBuiltinPlugin(plugin);
    return p;
}();

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The names have to be set before applyUserArguments(), because each value is stored under the
// name at its position. With "AA %0(word~)[level] 55" and {258}, the name list is {"level"} and
// argumentValues["level"] becomes 258.
TQL::Command templateCommand(const QString &text, const QVariantList &values = {})
{
    TQL::Command c;
    c.argumentValues.insert("__text__", text);
    c.argumentNames = HexLang::getUserArguments(text);
    c.applyUserArguments(values.toVector());
    return c;
}

}  // namespace

class TestPluginHexLang : public QObject
{
    Q_OBJECT

private slots:
    void registeredOnce();
    void identity();
    void prepareSendReceive_data();
    void prepareSendReceive();
    void blockProperties_data();
    void blockProperties();
    void receiveLength_data();
    void receiveLength();
    void commandWithoutTemplate();
    void argumentNameOrder();
    void editorRoundTrip();

private:
    PluginHexLang plugin;
    // Stays without properties, so no %name in a template is replaced through it. Tests that need
    // properties fill an object of their own.
    TQL::Object block;
    TQL::Object object;
};

void TestPluginHexLang::registeredOnce()
{
    // The loop runs through the whole list instead of stopping at the first match, because a
    // second entry is exactly what it has to notice.
    int count = 0;
    for (const TQPluginsLoader::PluginInfo &info : TQPluginsLoader::builtinPlugins()) {
        if (info.plugin && info.plugin->name() == "HexLang") {
            ++count;
            QCOMPARE(info.type, int(TQPluginBase::Packet));
            QCOMPARE(info.file, QString("-"));
            // The cast looks at the real class, so a different plug-in that merely returns the
            // same name would fail here.
            QVERIFY(qobject_cast<PluginHexLang *>(info.plugin));
            QVERIFY(info.plugin != secondRegistration.data());
        }
    }
    QCOMPARE(count, 1);
    QVERIFY(secondRegistration.isNull());  // the later instance was deleted

    // Lookup by name and type is tried on a loader filled by hand from the built-in list.
    TQPluginsLoader loader;
    for (const TQPluginsLoader::PluginInfo &info : TQPluginsLoader::builtinPlugins())
        loader.insertPlugin(info);
    const auto found = loader.getPlugin("HexLang", TQPluginBase::Packet);
    QVERIFY(found.plugin);
    QCOMPARE(found.plugin->id(), TQPluginBase::makeId("HexLang", TQPluginBase::Packet));
}

void TestPluginHexLang::identity()
{
    QCOMPARE(plugin.name(), QString("HexLang"));
    QCOMPARE(plugin.type(), TQPluginBase::Packet);
    QCOMPARE(plugin.description(), QString("Hexadecimal language"));
    QCOMPARE(plugin.version(), QString("0.1"));
    QCOMPARE(plugin.receiveSize(), -1);
}

void TestPluginHexLang::prepareSendReceive_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QVariantList>("decoded");

    // An argument without a type is one byte wide: 0x1234 is cut to 0x34, so the decoded value
    // differs from the one put in.
    QTest::newRow("byte") << "01 03 %0" << QVariantList{0x1234} << hex("010334") << QVariantList{0x34};
    // word~ puts the high byte first: 258 is 0x0102 and travels as 01 02. The plain word in
    // blockProperties_data() has the opposite order.
    QTest::newRow("named word~") << "AA %0(word~)[level] 55" << QVariantList{258} << hex("aa010255")
                                 << QVariantList{258};
    // The C++ literal leaves a backslash and an n in the template, so it is the template compiler
    // that turns them into the byte 0a.
    QTest::newRow("string") << "\"A\\n\" %0" << QVariantList{7} << hex("410a07") << QVariantList{7};
    QTest::newRow("double") << "%0(double~)" << QVariantList{1.5} << hex("3ff8000000000000")
                            << QVariantList{1.5};
}

void TestPluginHexLang::prepareSendReceive()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, values);
    QFETCH(QByteArray, sent);
    QFETCH(QVariantList, decoded);

    TQL::Command command = templateCommand(text, values);
    plugin.prepareCommand(block, object, command);
    QCOMPARE(command.argumentValues.value("_cmd_size").toInt(), sent.size());
    // These rows use no property names, so compiling the raw text must give the same program that
    // prepareCommand() stored.
    QCOMPARE(command.argumentValues.value("_cmd").toByteArray(),
             HexLang::saveArguments(HexLang::compileCommand(text)));
    QCOMPARE(plugin.sendPacket(block, object, command), sent);

    // The bytes it sends are its own answer, with the values decoded.
    QMap<QString, QVariant> got;
    // The 3 is not a byte count: the double row is eight bytes long and expects 3 as well. A
    // window that does not match gives 0, as receiveLength() shows.
    QCOMPARE(plugin.receivePacket(block, object, command, sent, got), 3);
    // QMap returns its keys sorted, while argumentNames follows the template. The two can be
    // compared directly because each row has a single argument.
    QCOMPARE(got.keys(), command.argumentNames);
    for (int i = 0; i < decoded.size(); ++i)
        QCOMPARE(got.value(command.argumentNames.at(i)), decoded.at(i));
}

void TestPluginHexLang::blockProperties_data()
{
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("address") << QVariantMap{{"address", 10}} << "%address 03" << hex("0a03");
    // Whole names, longest first: "addr" does not rewrite "%address".
    QTest::newRow("prefix name") << QVariantMap{{"addr", 1}, {"address", 2}} << "%address %addr"
                                 << hex("0201");
    // The property is put in ahead of the type, so 0x1234 is sent as a word, low byte first: 34
    // 12.
    QTest::newRow("followed by a type") << QVariantMap{{"addr", 0x1234}} << "%addr(word)" << hex("3412");
    // A name that matches no property is not cut down to a shorter one that does. It stays in the
    // text and comes out as a single 00 byte.
    QTest::newRow("longer unknown name untouched") << QVariantMap{{"addr", 1}} << "%addrx" << hex("00");
    // Shows that the replacement is made in the text, as hex digits: 0x41 becomes the characters 4
    // and 1, which inside quotes are sent as 34 31 and not as 41.
    QTest::newRow("inside a string") << QVariantMap{{"a", 0x41}} << "\"%a\"" << hex("3431");
    QTest::newRow("case-sensitive") << QVariantMap{{"Addr", 5}} << "%addr" << hex("00");
    QTest::newRow("argument untouched") << QVariantMap{{"x", 5}} << "%0 %x" << hex("0905");
}

void TestPluginHexLang::blockProperties()
{
    QFETCH(QVariantMap, properties);
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);

    TQL::Object addressed;
    addressed.properties = properties;
    // Every row is given the value 9, but it shows up in the frame of the last one alone, where %0
    // asks for it.
    TQL::Command command = templateCommand(text, {9});
    plugin.prepareCommand(addressed, object, command);
    QCOMPARE(plugin.sendPacket(addressed, object, command), sent);
}

void TestPluginHexLang::receiveLength_data()
{
    QTest::addColumn<QByteArray>("window");
    QTest::addColumn<int>("result");
    // The template in receiveLength() is three bytes long. A window one byte shorter or one byte
    // longer gives 0, and so does the right length with a wrong constant.
    QTest::newRow("2 bytes") << hex("010203").left(2) << 0;
    QTest::newRow("3 bytes") << hex("010203") << 3;
    QTest::newRow("4 bytes") << hex("01020304") << 0;
    QTest::newRow("3 bytes, other constant") << hex("010303") << 0;
}

void TestPluginHexLang::receiveLength()
{
    QFETCH(QByteArray, window);
    QFETCH(int, result);
    TQL::Command command = templateCommand("01 02 %0");
    plugin.prepareCommand(block, object, command);
    QMap<QString, QVariant> values;
    QCOMPARE(plugin.receivePacket(block, object, command, window, values), result);
}

void TestPluginHexLang::commandWithoutTemplate()
{
    TQL::Command command;
    plugin.prepareCommand(block, object, command);
    // prepareCommand() adds the missing key itself and stores a size of 0. An empty window then
    // still counts as no match, so an empty template cannot accept an empty answer.
    QVERIFY(command.argumentValues.contains("__text__"));
    QCOMPARE(command.argumentValues.value("_cmd_size").toInt(), 0);
    QCOMPARE(plugin.sendPacket(block, object, command), QByteArray());
    QMap<QString, QVariant> values;
    QCOMPARE(plugin.receivePacket(block, object, command, QByteArray(), values), 0);
    QCOMPARE(plugin.receivePacket(block, object, command, hex("01"), values), 0);

    // Never prepared: nothing to send.
    TQL::Command raw = templateCommand("01");
    // Text and argument names are filled in here, but _cmd and _cmd_size come from
    // prepareCommand(), and sendPacket() does not compile on its own.
    QCOMPARE(plugin.sendPacket(block, object, raw), QByteArray());
}

void TestPluginHexLang::argumentNameOrder()
{
    // %n takes the value at position n of the argument-name order: "%1 %0"
    // has the names a2, a1, so a call with x, y stores x as a2 and y as a1,
    // and the frame carries y, then x.
    TQL::Command command = templateCommand("%1 %0", {0x0A, 0x0B});
    QCOMPARE(command.argumentNames, (QStringList{"a2", "a1"}));
    QCOMPARE(command.argumentValues.value("a2").toInt(), 0x0A);
    QCOMPARE(command.argumentValues.value("a1").toInt(), 0x0B);
    plugin.prepareCommand(block, object, command);
    QCOMPARE(plugin.sendPacket(block, object, command), hex("0b0a"));

    // The template has one name and therefore one stored value, but %2 asks for position 2, which
    // needs three. The frame is given up as a whole. ignoreMessage() has to precede the call, and
    // the test fails if the message does not come.
    TQL::Command only2 = templateCommand("%2", {1});
    plugin.prepareCommand(block, object, only2);
    QTest::ignoreMessage(QtDebugMsg, "[HexLang::prepareCommand] Invalid arguments count!");
    QCOMPARE(plugin.sendPacket(block, object, only2), QByteArray());
}

void TestPluginHexLang::editorRoundTrip()
{
    // The editor comes without a parent, so the caller owns it and the unique_ptr has to delete
    // it.
    std::unique_ptr<TQPacketWidgetBase> editor(plugin.createEditor());
    auto *widget = qobject_cast<HexLangWidget *>(editor.get());
    QVERIFY(widget);
    QVERIFY(!widget->parent());
    auto *edit = widget->findChild<QLineEdit *>();
    QVERIFY(edit);
    auto *layout = qobject_cast<QBoxLayout *>(widget->layout());
    QVERIFY(layout);
    QCOMPARE(layout->direction(), QBoxLayout::LeftToRight);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));

    const QString text = "AA %1(word~)[level] %0 \"x\"";
    TQL::Command stored = templateCommand(text);
    // Set so that the check further down can tell that saveCommand() builds a fresh command and
    // does not hand back the loaded one.
    stored.comment = "not the editor's";
    QVERIFY(widget->loadCommand(stored));
    QCOMPARE(edit->text(), text);
    QCOMPARE(widget->commandToString(stored), text);
    TQL::Command saved = widget->saveCommand();
    QCOMPARE(saved.argumentValues, (QMap<QString, QVariant>{{"__text__", text}}));
    // Names follow the order of appearance in the text: %1 comes first with its own name, then %0,
    // whose default name is its number plus one.
    QCOMPARE(saved.argumentNames, (QStringList{"level", "a1"}));
    QVERIFY(saved.comment.isEmpty());

    edit->clear();
    // Typing goes through the line edit's key handling, so the saved text and names must come from
    // the current contents and not from the last loaded command.
    QTest::keyClicks(edit, "01 %0[on]");
    saved = widget->saveCommand();
    QCOMPARE(saved.argumentValues.value("__text__").toString(), QString("01 %0[on]"));
    QCOMPARE(saved.argumentNames, QStringList{"on"});

    // A command without a text is still accepted, and loading it clears what was typed before.
    QVERIFY(widget->loadCommand(TQL::Command()));
    QCOMPARE(edit->text(), QString());
    QCOMPARE(widget->commandToString(TQL::Command()), QString());
}

QTEST_MAIN(TestPluginHexLang)
#include "tst_pluginhexlang.moc"
