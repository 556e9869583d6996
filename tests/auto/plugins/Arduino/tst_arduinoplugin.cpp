// The Arduino block plug-in: its identity and actions, the properties and
// the board items it reads from an IDE installation (a scratch tree with the
// stand-in IDE), the IDE's argument vectors, "burn" run through the
// stand-in (trusted, refused, missing), the one sketch window of "edit",
// and the library as the plug-in loader takes it.
#include <Arduino/arduinoboards.h>
#include <Arduino/arduinoeditor.h>
#include <Arduino/arduinoide.h>
#include <Arduino/arduinoplugin.h>

#include <common/arduinoidetree.h>
#include <common/boxanswerer.h>
#include <common/messagecapture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <kel/blockitem.h>
#include <kel/keltypes.h>
#include <neb/nbpluginloader.h>
#include <shared/tqpluginfactory.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// QTest keeps column values by metatype, so addColumn and QFETCH in burn need this for the answer
// column. The macro specialises a template and has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

using Lines = ArduinoIdeTree::Lines;
// The same need for the lines column of boardItems.
Q_DECLARE_METATYPE(Lines)

namespace {

// A KEL::File with just a path, the rest left at its defaults. Properties hold this type and not a
// QString, so tests wrap it with QVariant::fromValue.
KEL::File file(const QString &path)
{
    return KEL::File(path);
}

// A block holding the plug-in's properties with these values.
std::unique_ptr<BlockItem> block(const QString &ide, const QString &sketch, const QStringList &boards,
                                 int selected, const QString &device)
{
    auto item = std::make_unique<BlockItem>();
    // The names are keys: they must match, letter by letter, those that propertiesWithIde expects
    // from the plug-in.
    item->addProperty(QStringLiteral("Arduino IDE"), QVariant::fromValue(file(ide)));
    item->addProperty(QStringLiteral("Arduino sketch"), QVariant::fromValue(file(sketch)));
    // selected is an index into boards, and -1 selects none. With the boards of the usual tree, 0
    // is the uno and 1 the nano.
    item->addProperty(QStringLiteral("Arduino board"), QVariant::fromValue(KEL::Enum(boards, selected)));
    item->addProperty(QStringLiteral("Device"), device);
    return item;
}

}  // namespace

class tst_ArduinoPlugin : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchHome> m_home;
    QTemporaryDir m_dir;
    // Root of the shared IDE tree, empty until initTestCase has run. ArduinoIdeTree::programPath
    // turns it into the path of the program.
    QString m_tree;

    QString argsFile() const { return m_dir.filePath(QStringLiteral("args")); }

private slots:
    // Qt Test runs this once before the other slots, and a failed check here keeps them from
    // running. They can therefore rely on the tree being complete.
    void initTestCase()
    {
        m_home = std::make_unique<ScratchHome>();
        QVERIFY(m_home->apply());
        QVERIFY(m_dir.isValid());
        m_tree = m_dir.filePath(QStringLiteral("ide"));
        // With no board list given, the tree gets the two boards, uno and nano, that
        // propertiesWithIde and argumentVectors count on.
        QVERIFY(ArduinoIdeTree::make(m_tree, QStringLiteral(TQL_FAKE_IDE)));
        qputenv("TQL_FAKE_IDE_ARGS", QFile::encodeName(argsFile()));
    }

    void identity()
    {
        ArduinoPlugin plugin;
        QCOMPARE(plugin.name(), QStringLiteral("Arduino plugin"));
        QCOMPARE(plugin.description(), QStringLiteral("Plugin for arduino IDE"));
        QCOMPARE(plugin.version(), QStringLiteral("0.1"));
        QCOMPARE(plugin.type(), TQPluginBase::Block);
        QVERIFY(!plugin.createEditor());
        // The action list has to come without a block too. Its order matters to other tests:
        // oneSketchWindow takes entry 0 and burn takes entry 1.
        const auto actions = plugin.addActions(nullptr);
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0).name, QStringLiteral("edit"));
        QCOMPARE(actions.at(0).text, QStringLiteral("Edit sketch"));
        // QCOMPARE wants the same type on both sides, hence the casts of the enum values to int.
        QCOMPARE(actions.at(0).flags, int(TQPluginBase::ApplyProperties));
        QCOMPARE(actions.at(0).icon, int(TQPluginBase::EditIcon));
        QCOMPARE(actions.at(0).tooltip, QStringLiteral("Run Arduino IDE"));
        QCOMPARE(actions.at(1).name, QStringLiteral("burn"));
        QCOMPARE(actions.at(1).text, QStringLiteral("Burn sketch"));
        QCOMPARE(actions.at(1).icon, int(TQPluginBase::BurnIcon));
        QCOMPARE(actions.at(1).tooltip, QStringLiteral("Build and upload sketch to Arduino board"));
        // Key presses stop at the filter, the rest passes.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        // In Qt a filter that returns true ends the delivery of the event, and false lets it go
        // on. The filter is called directly here, so no event loop is involved.
        QVERIFY(plugin.eventFilter(&plugin, &key));
        QEvent other(QEvent::Show);
        QVERIFY(!plugin.eventFilter(&plugin, &other));
    }

    // Three ways of having no usable program: no path, a path to nothing, and a path that exists
    // but is a directory. The last row fails if the plug-in merely tests for existence.
    void propertiesWithoutIde_data()
    {
        QTest::addColumn<QString>("ide");
        QTest::newRow("empty") << "";
        QTest::newRow("missing") << "/no/such/arduino";
        QTest::newRow("a folder") << "/tmp";
    }
    void propertiesWithoutIde()
    {
        QFETCH(QString, ide);
        PropertyStorage current;
        current.addProperty(QStringLiteral("Arduino IDE"), QVariant::fromValue(file(ide)));
        // The second argument carries the values the block already has; the plug-in decides from
        // the IDE path in it which properties to offer.
        const auto list = ArduinoPlugin().addProperties(nullptr, current);
        // Sketch, board and device are held back until the IDE path is usable, so the IDE property
        // stands alone.
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).name, QStringLiteral("Arduino IDE"));
        QCOMPARE(list.at(0).flags, 3);
        QCOMPARE(list.at(0).comment, QStringLiteral("Path to Arduino IDE executable"));
        // The value offered is an empty file, even in the rows where a path was passed in.
        QCOMPARE(list.at(0).value.value<KEL::File>(), KEL::File());
    }

    void propertiesWithIde()
    {
        PropertyStorage current;
        current.addProperty(QStringLiteral("Arduino IDE"),
                            QVariant::fromValue(file(ArduinoIdeTree::programPath(m_tree))));
        const auto list = ArduinoPlugin().addProperties(nullptr, current);
        // The IDE property plus the three that depend on it.
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.at(1).name, QStringLiteral("Arduino sketch"));
        // The whole value is compared: empty path, filter text and both flags must equal what the
        // plug-in sets.
        QCOMPARE(list.at(1).value.value<KEL::File>(),
                 KEL::File(QString(), QStringLiteral("Arduino scketch (*.ino)"), false, true));
        QCOMPARE(list.at(1).flags, 0);
        QCOMPARE(list.at(2).name, QStringLiteral("Arduino board"));
        const KEL::Enum boards = list.at(2).value.value<KEL::Enum>();
        // The text before the first blank is the board argument for the IDE, and the part in
        // parentheses is for the reader. The extra parentheses around the list keep its commas
        // from splitting the macro's arguments.
        QCOMPARE(boards.names(),
                 (QStringList{"arduino:avr:uno (Arduino Uno)",
                              "arduino:avr:nano:cpu=atmega328 (Arduino Nano w/ ATmega328P)"}));
        // No board is chosen at first; argumentVectors shows that -1 then leaves out the --board
        // option.
        QCOMPARE(boards.selectedValue(), -1);
        QCOMPARE(list.at(3).name, QStringLiteral("Device"));
        QCOMPARE(list.at(3).value.toString(), QString());
        QCOMPARE(list.at(3).comment, QStringLiteral("Path to serial device for upload"));
    }

    // The first part of a key is the board id, the name key gives the label, and each menu.cpu
    // entry makes a variant that replaces the plain board.
    void boardItems_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("usual") << ArduinoIdeTree::usualBoards()
                               << QStringList{"arduino:avr:uno (Arduino Uno)",
                                              "arduino:avr:nano:cpu=atmega328 (Arduino Nano w/ ATmega328P)"};
        // Any key is enough to make a board: pro has an upload speed but no name, so it is listed
        // with an empty label.
        QTest::newRow("no name") << Lines{{"pro.upload.speed", "57600"}} << QStringList{"arduino:avr:pro ()"};
        // b stays ahead of a because the file has it first; nothing is sorted. The longer key
        // mini.menu.cpu.a.upload.speed is a setting of variant a and adds no third item.
        QTest::newRow("variants in file order")
            << Lines{{"mini.name", "Mini"},
                     {"mini.menu.cpu.b", "B"},
                     {"mini.menu.cpu.a", "A"},
                     {"mini.menu.cpu.a.upload.speed", "1"}}
            << QStringList{"arduino:avr:mini:cpu=b (Mini w/ B)", "arduino:avr:mini:cpu=a (Mini w/ A)"};
        // Keys that begin with menu are titles of menus, so no board called menu may appear.
        QTest::newRow("only menus") << Lines{{"menu.cpu", "Processor"}, {"menu.baud", "Speed"}}
                                    << QStringList{};
        QTest::newRow("empty") << Lines{} << QStringList{};
        // A blank would break the item, whose argument ends at the first blank. The board my board
        // is dropped for its id. ok has a valid id, but its one variant does not, and it does not
        // fall back to the plain board.
        QTest::newRow("blank in an id")
            << Lines{{"my board.name", "X"}, {"ok.name", "Y"}, {"ok.menu.cpu.a b", "Z"}} << QStringList{};
        // Hyphen and underscore are accepted in ids, a plus sign is not. So e-1_f stays, g+h goes,
        // and ok goes with its only variant a+b.
        QTest::newRow("other signs in ids")
            << Lines{{"e-1_f.name", "Z"}, {"g+h.name", "W"}, {"ok.name", "V"}, {"ok.menu.cpu.a+b", "U"}}
            << QStringList{"arduino:avr:e-1_f (Z)"};
    }
    void boardItems()
    {
        QFETCH(Lines, lines);
        // The text is parsed in memory, with no file involved. The architecture is not in the
        // text, so items takes it as an argument and puts it second in the result.
        QNBConfig boards;
        boards.parse(QString::fromUtf8(ArduinoIdeTree::boardsText(lines)));
        // QTEST compares with the items column of the current row.
        QTEST(ArduinoBoards::items(boards, QStringLiteral("avr")), "items");
    }

    // Board files the fuzz harness found odd: every item still carries a
    // board argument the IDE reads as one board.
    void foundBoardFiles_data()
    {
        QTest::addColumn<QByteArray>("hex");
        // The input is kept as hex because it is not plain text. The compiler joins the pieces
        // before fromHex decodes them, and some end in the middle of a byte, so a line break means
        // nothing and no piece can be moved or dropped alone.
        QTest::newRow("colons in an id") << QByteArray("ff737966616c6c61742d6f6ef30b6d656e75ffffffffffff6c203"
                                                       "d200a6e616d3a3a6d8a3a3139383a203d20393539390a6d"
                                                       "8a3ae5203d20413ae5203d986fef203d208a0a0a0a7875ff3d200"
                                                       "a616e3d1111111111111111111111203d0a5c692c266d65"
                                                       "203d0a266d65203d0a5c0a0abc0a0a696e6f1111782e783d0a782"
                                                       "e3d2c26b165202b2b2b2b492b6d656e2b2b2b2b2b2b2b2b"
                                                       "2b2b2b2b2b2b3b2b2b2b2b2b3d0ada929ae02c3d0a5c1111c2111"
                                                       "1e811116eff3d200a61ffffff121111612c266d65203d0a"
                                                       "266d65213d0a5c0a0abc0a0a696e6f1111341111113d0a5cc60a0"
                                                       "a0a696e6f111130eff11111111130eff11111111111c291"
                                                       "11e81111929ed99365203d0a11782e3d223930300a792e616d756"
                                                       "e6f2e6e616d65203d6e2041724e6475ff2041726475666e"
                                                       "6f20556e6f0a6e616e6f686868686868686868686868686868686"
                                                       "86868682c6165203d2041726475696e6f20556e6f0a6e61"
                                                       "6e6f2c616d65203d206e616e6f2c616d65203d2041726475696e6"
                                                       "f556e20616e0a6f6e6f2e616d65203d572041726420ff2e"
                                                       "ffffffffffffff0a6e75fffffffffffffffffffffffffffffffff"
                                                       "fff6c203d200a6e616dc21111e81111929ed99365203d0a"
                                                       "0a0a030a11c21111ffffffffffff6c203d200a7075ff3d200a611"
                                                       "111612c266d65203d0a826d65203d0a5c0a0abc0aefbbbf"
                                                       "6f1111351111111111116b2c26b13f65202b2b2b732b6d65203d0"
                                                       "a266d650aefbbbf6f111135111111111111262c2e637075"
                                                       "3d2bff0a6d656e753a3a6d8a3a3139383a203d20393539390a6d8"
                                                       "a3ae5203d20413ae5203d986fef203d208a0a0a0a7875ff"
                                                       "3d200a616e3d1111111111111111111111203d0a5c692c266d652"
                                                       "03d0a266d65203d0a5c0a0abc0a0a696e6f1111782e783d"
                                                       "0a782e3d2c26b165202b2b2b2b492b6d656e2b2b2b2b2b2b2b2b2"
                                                       "b2b2b2b2b2b3b2b2b2b2b2b3d0ada929ae02c3d0a5c1111"
                                                       "c21111e811116eff3d200a61ffffff121111612c266d65203d0a2"
                                                       "66d65213d0a5c0a0abc0a0a696e6f1111341111113d0a5c"
                                                       "c60a0a0a696e6f111130eff11111111130eff11111111111c2911"
                                                       "1e81111929ed99365203d0a11c21111e81111929ed99365"
                                                       "203d0a0a0a030a11c21111ffffff2e6370753d507218ffffffff6"
                                                       "c203d200a7075ff3d200a611111612c266d65203d0a826d"
                                                       "65203d0a5c0affff0abc0aefbbbf6f1111351111111111116b2c2"
                                                       "6b13f656e61202b2b2b732b6d65203d0a266d650aefbbbf"
                                                       "6f111135111111111111");
    }
    void foundBoardFiles()
    {
        QFETCH(QByteArray, hex);
        QNBConfig boards;
        // fromUtf8 puts replacement characters where bytes are not valid UTF-8, so the parser
        // still gets a proper QString.
        boards.parse(QString::fromUtf8(QByteArray::fromHex(hex)));
        // Colons separate the fields of a board argument, so an id or variant may hold just
        // letters, digits, underscore and hyphen. arduino:avr:uno (Uno) matches, while
        // arduino:avr:a:b (Uno) does not, since a fourth field must start with cpu=. The label is
        // free, and the option lets the dot match line breaks in it.
        const QRegularExpression shape(
            QStringLiteral("^arduino:avr:[A-Za-z0-9_-]+(:cpu=[A-Za-z0-9_-]+)? \\(.*\\)$"),
            QRegularExpression::DotMatchesEverythingOption);
        // The rule is about form, not number: whatever items come out must fit the shape, and the
        // message shows the one that does not.
        for (const QString &item : ArduinoBoards::items(boards, QStringLiteral("avr")))
            QVERIFY2(shape.match(item).hasMatch(), qPrintable(item));
    }

    // Architectures are folders beside each other; one without a board
    // file adds nothing, a file too large for a board file is skipped.
    void scanOfSeveralArchitectures()
    {
        const QString tree = m_dir.filePath(QStringLiteral("ide2"));
        // Each outer key names an architecture folder and comes back as the second field of the
        // items.
        QVERIFY(ArduinoIdeTree::make(tree, QStringLiteral(TQL_FAKE_IDE),
                                     {{"avr", {{"uno.name", "Uno"}}}, {"sam", {{"due.name", "Due"}}}}));
        QDir().mkpath(tree + QStringLiteral("/hardware/arduino/empty"));
        // One byte more than MaxFileSize, so the file lies just past the limit.
        QVERIFY(TestFiles::writeFile(tree + QStringLiteral("/hardware/arduino/big/boards.txt"),
                                     QByteArray(ArduinoBoards::MaxFileSize + 1, '#')));
        // scan is given the path of the program and finds the hardware folders from there.
        QStringList items = ArduinoBoards::scan(ArduinoIdeTree::programPath(tree));
        // The order in which folders are listed is not part of what is tested, so the result is
        // sorted first.
        items.sort();
        QCOMPARE(items, (QStringList{"arduino:avr:uno (Uno)", "arduino:sam:due (Due)"}));
        QCOMPARE(QDir::currentPath(), QDir::currentPath());
        // A program path that does not exist gives an empty list and no error.
        QVERIFY(ArduinoBoards::scan(m_dir.filePath(QStringLiteral("none"))).isEmpty());
    }

    // The board column is just the front of the expected vector; the test adds the port and the
    // sketch, which have the same form in each row.
    void argumentVectors_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("board");
        QTest::newRow("nano") << 1 << "/dev/ttyUSB0"
                              << QStringList{"--board", "arduino:avr:nano:cpu=atmega328"};
        // With no selection the option is left out whole, not passed with an empty value.
        QTest::newRow("no board") << -1 << "/dev/ttyUSB0" << QStringList{};
        // The port is treated differently from the board: --port stays, followed by an empty
        // argument.
        QTest::newRow("no device") << 0 << "" << QStringList{"--board", "arduino:avr:uno"};
    }
    void argumentVectors()
    {
        QFETCH(int, selected);
        QFETCH(QString, device);
        QFETCH(QStringList, board);
        const QStringList boards = ArduinoBoards::scan(ArduinoIdeTree::programPath(m_tree));
        const QString sketch = QStringLiteral("blink/blink.ino");
        const auto item = block(ArduinoIdeTree::programPath(m_tree), sketch, boards, selected, device);
        // The IDE gets an absolute path although the block holds a relative one. absoluteFilePath
        // works from the current directory and does not need the file to exist.
        const QString absolute = QFileInfo(sketch).absoluteFilePath();
        // For the nano row this is --board arduino:avr:nano:cpu=atmega328 --port /dev/ttyUSB0
        // --upload and the absolute sketch path.
        const QStringList upload = board + QStringList{"--port", device, "--upload", absolute};
        // Verifying needs no device, so the port does not appear even when the block has one.
        const QStringList verify = board + QStringList{"--verify", absolute};
        QCOMPARE(ArduinoPlugin::uploadArguments(*item), upload);
        QCOMPARE(ArduinoPlugin::verifyArguments(*item), verify);
    }

    // "burn" hands the IDE exactly its vector, once the user trusts it, and
    // tells the user; an untrusted one refused runs nothing, a missing one
    // reports -2.
    void burn_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("exit");
        QTest::addColumn<int>("code");
        QTest::newRow("asked, yes") << false << QMessageBox::Yes << true << 0 << 0;
        // A status other than 0 comes through unchanged. Ok answers the box with the result, as a
        // trusted program raises no question.
        QTest::newRow("trusted, fails") << true << QMessageBox::Ok << true << 3 << 3;
        QTest::newRow("asked, no") << false << QMessageBox::No << true << 0 << -2;
        // Here too Ok is for the result box, because nothing is asked about a program that is not
        // there.
        QTest::newRow("missing") << false << QMessageBox::Ok << false << 0 << -2;
    }
    void burn()
    {
        QFETCH(bool, trusted);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, present);
        QFETCH(int, exit);
        QFETCH(int, code);
        // Trust is stored in the settings and would carry over from an earlier row, which would
        // then get no question.
        QSettings(QStringLiteral("TQL"), QStringLiteral("Arduino")).remove(ArduinoIde::settingsKey());
        const QString ide =
            present ? ArduinoIdeTree::programPath(m_tree) : m_dir.filePath(QStringLiteral("gone"));
        if (trusted)
            ArduinoIde::trust(ide);
        // A record left by the row before would pass for this run's; with it gone, an empty list
        // shows that the IDE did not start.
        QFile::remove(argsFile());
        qputenv("TQL_FAKE_IDE_EXIT", QByteArray::number(exit));
        // Read from the real tree even in the missing row, so that index 1 names the nano
        // throughout.
        const QStringList boards = ArduinoBoards::scan(ArduinoIdeTree::programPath(m_tree));
        const auto item =
            block(ide, QStringLiteral("blink/blink.ino"), boards, 1, QStringLiteral("/dev/pts/77"));
        ArduinoPlugin plugin;
        // The answerer and the capture must exist before runAction, since the boxes and the log
        // line come up inside that call.
        BoxAnswerer answerer(answer);
        MessageCapture capture;
        plugin.runAction(item.get(), plugin.addActions(item.get()).at(1), PropertyStorage());
        // The code is logged in every row, also when the IDE was refused or missing.
        QVERIFY(capture.contains(QStringLiteral("[ArduinoPlugin::burn] exit code %1").arg(code)));
        const QStringList recorded = ArduinoIdeTree::recordedArguments(argsFile());
        if (code == -2) {
            QVERIFY(recorded.isEmpty());
        } else {
            QCOMPARE(
                recorded,
                (QStringList{"--board", "arduino:avr:nano:cpu=atmega328", "--port", "/dev/pts/77", "--upload",
                             QFileInfo(QStringLiteral("blink/blink.ino")).absoluteFilePath()}));
            // Holds on both ways to a run: trusted beforehand, or by the answer Yes, which is
            // stored.
            QVERIFY(ArduinoIde::isTrusted(ide));
        }
        // One question if the program exists and is not yet trusted, otherwise none. Refusing
        // still counts as one, so the row asked, no expects 1.
        QCOMPARE(answerer.texts.filter(QStringLiteral("Run this program?")).size(),
                 trusted || !present ? 0 : 1);
        // The result box comes after any question, hence last. Code 0 has a text of its own; other
        // codes take theirs from ArduinoIde::outcome.
        QCOMPARE(answerer.texts.last(),
                 code == 0 ? QStringLiteral("The sketch was uploaded.") : ArduinoIde::outcome(code));
        qunsetenv("TQL_FAKE_IDE_EXIT");
    }

    // A bare program name is the program PATH gives: that one is asked
    // about and trusted.
    void bareNameFromPath()
    {
        // With trust already stored, the first confirm would pass without asking.
        QSettings(QStringLiteral("TQL"), QStringLiteral("Arduino")).remove(ArduinoIde::settingsKey());
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_tree) + ":" + path);
        BoxAnswerer answerer(QMessageBox::No);
        QVERIFY(!ArduinoIde::confirm(QStringLiteral("arduino-ide"), nullptr));
        QCOMPARE(answerer.texts.size(), 1);
        // The question shows the resolved full path, not the bare name, so the user sees which
        // program would run.
        QVERIFY(answerer.texts.first().endsWith(ArduinoIde::fullPath(ArduinoIdeTree::programPath(m_tree))));
        answerer.setAnswer(QMessageBox::Yes);
        // Asked again, since a No is not remembered; the Yes now is.
        QVERIFY(ArduinoIde::confirm(QStringLiteral("arduino-ide"), nullptr));
        // Trust belongs to the resolved path: it was given by bare name and is found under the
        // full one.
        QVERIFY(ArduinoIde::isTrusted(ArduinoIdeTree::programPath(m_tree)));
        QVERIFY(ArduinoIde::confirm(QStringLiteral("arduino-ide"), nullptr));
        // One box for the No and one for the Yes; the third confirm added none.
        QCOMPARE(answerer.texts.size(), 2);
        // Put back for later tests, which look up programs by name, such as nm in library.
        qputenv("PATH", path);
    }

    // A second "edit" replaces the window; closing it clears the plug-in's
    // pointer; other actions change nothing.
    void oneSketchWindow()
    {
        const QString sketch = m_dir.filePath(QStringLiteral("one/one.ino"));
        QDir().mkpath(m_dir.filePath(QStringLiteral("one")));
        const auto item = block(ArduinoIdeTree::programPath(m_tree), sketch, {}, -1, QString());
        ArduinoPlugin plugin;
        const auto edit = plugin.addActions(item.get()).at(0);
        plugin.runAction(item.get(), edit, PropertyStorage());
        // QPointer turns null when its object is deleted, which lets the test watch the windows
        // go.
        QPointer<ArduinoEditor> first = plugin.editor();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->windowModality(), Qt::ApplicationModal);
        QCOMPARE(first->sketch(), sketch);
        plugin.runAction(item.get(), edit, PropertyStorage());
        QPointer<ArduinoEditor> second = plugin.editor();
        QVERIFY(second && second != first);
        // Deferred deletion: qWait's loop delivers it.
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 5000);
        // topLevelWidgets lists hidden windows as well, so a count of 1 means the first one is
        // deleted and not just hidden.
        int windows = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            windows += qobject_cast<ArduinoEditor *>(widget) ? 1 : 0;
        QCOMPARE(windows, 1);

        TQPluginBase::PluginAction other;
        other.name = QStringLiteral("flash");
        plugin.runAction(item.get(), other, PropertyStorage());
        QCOMPARE(plugin.editor(), second.data());

        QVERIFY(second->close());
        // The plug-in's pointer is cleared first from the test's view, then the window itself
        // goes; both need the event loop that QTRY_VERIFY runs.
        QTRY_VERIFY_WITH_TIMEOUT(!plugin.editor(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 5000);
        // After a close the action works again and makes a new window.
        plugin.runAction(item.get(), edit, PropertyStorage());
        QVERIFY(plugin.editor());
    }

    // The library exports the loader's entry points and gives one plug-in.
    void library()
    {
        TestProcess nm;
        // nm -D --defined-only lists the dynamic symbols the library itself provides, without
        // loading it.
        QVERIFY(nm.startAndWait(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                                       QStringLiteral(TQL_ARDUINO_LIBRARY)}));
        QVERIFY(nm.waitForExit());
        const QByteArray symbols = nm.output();
        // The blank before and the line break after pin the whole name, so a C++ mangled form
        // would not match; resolve below depends on the plain name.
        QVERIFY(symbols.contains(" getPluginList\n"));
        QVERIFY(symbols.contains(" neb_loader_version\n"));
        QLibrary library(QStringLiteral(TQL_ARDUINO_LIBRARY));
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        // resolve returns an untyped function pointer, and nothing checks the cast: the signature
        // must be the one the library was built with.
        auto version = reinterpret_cast<int (*)()>(library.resolve("neb_loader_version"));
        auto list = reinterpret_cast<TQPluginListFunction>(library.resolve("getPluginList"));
        QVERIFY(version && list);
        QCOMPARE(version(), 2);
        const QList<TQPluginFactoryBase *> factories = list();
        QCOMPARE(factories.size(), 1);
        // createPlugin hands over ownership. The plug-in is deleted at the end of the test, while
        // the library with its code is still loaded.
        std::unique_ptr<TQPluginBase> plugin(factories.first()->createPlugin());
        QCOMPARE(plugin->name(), QStringLiteral("Arduino plugin"));
        QCOMPARE(plugin->version(), QStringLiteral("0.1"));
        QCOMPARE(plugin->type(), TQPluginBase::Block);
    }
};

// oneSketchWindow needs the QApplication that this macro sets up for widget tests.
QTEST_MAIN(tst_ArduinoPlugin)
#include "tst_arduinoplugin.moc"
