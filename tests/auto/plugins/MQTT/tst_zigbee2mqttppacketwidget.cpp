// The Zigbee2MQTT command editor offscreen, hosted as the device database's
// object editor hosts packet editors: one editor per packet plug-in, a
// command loaded into it, and on OK the argument values and names of what
// it saves copied into the command, whose row then shows commandToString.

#include <MQTT/zigbee2mqttpluginpacket.h>
#include <MQTT/zigbee2mqttppacketwidget.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

namespace {

// The object editor's part in it: load, edit, copy back on OK.
struct EditorHost
{
    // The editor comes from the plug-in's factory, as in the object editor, and belongs to the
    // host from then on. The plug-in itself is not kept.
    explicit EditorHost(TQPluginBasePacket &plugin)
        : editor(plugin.createEditor())
    {}

    // Changes the command in place and returns its row text. The callback plays the user and
    // reaches the input fields with findChild(). Only values and names are copied back, so flags
    // and comment stay those of the command passed in.
    QString edit(TQL::Command &command, const std::function<void(QWidget *)> &user)
    {
        // A refused command is left as it was, and the returned text equals no row expected in
        // these tests, so the comparison shows what happened.
        if (!editor->loadCommand(command))
            return QStringLiteral("(not loaded)");
        user(editor.get());
        const TQL::Command saved = editor->saveCommand();
        command.argumentValues = saved.argumentValues;
        command.argumentNames = saved.argumentNames;
        // The text is made from the updated command and not from the saved one, because the flags
        // that decide about the braces are the command's own.
        return editor->commandToString(command);
    }

    std::unique_ptr<TQPacketWidgetBase> editor;
};

}  // namespace

// Tests the editor both behind EditorHost and as a bare widget. form() fixes the object names by
// which the other tests find the input fields, roundTrip() follows one command through load, edit
// and save, and the table tests check argument names and row texts without a plug-in.
class tst_ZigBee2MQTTPPacketWidget : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void roundTrip();
    void argumentNames_data();
    void argumentNames();
    void commandToString_data();
    void commandToString();
};

void tst_ZigBee2MQTTPPacketWidget::form()
{
    ZigBee2MQTTPPacketWidget widget;
    QCOMPARE(widget.objectName(), QStringLiteral("ZigBee2MQTTPPacketWidget"));
    // The widget is never shown, so this is the size it has from its construction and not one
    // given by a window.
    QCOMPARE(widget.size(), QSize(374, 186));
    auto *layout = qobject_cast<QFormLayout *>(widget.layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("formLayout"));
    QCOMPARE(layout->rowWrapPolicy(), QFormLayout::DontWrapRows);
    QCOMPARE(layout->labelAlignment(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(layout->contentsMargins(), QMargins());
    QCOMPARE(layout->rowCount(), 3);
    auto labelText = [&](const char *name) {
        return widget.findChild<QLabel *>(QLatin1String(name))->text();
    };
    QCOMPARE(labelText("label"), QStringLiteral("Path:"));
    QCOMPARE(labelText("label_2"), QStringLiteral("Body:"));
    QCOMPARE(labelText("label_7"), QStringLiteral("Note!"));
    QCOMPARE(labelText("label_3"),
             QStringLiteral("Path add to \"zigbee2mqtt/<friendly_name>/\" topic\n"
                            "Body is comma-separated list of JSON values (name:value)\n"
                            "If value has \"%arg\" format then \"arg\" become user argument"));
    QVERIFY(widget.findChild<QLineEdit *>(QStringLiteral("linePath")));
    QVERIFY(widget.findChild<QPlainTextEdit *>(QStringLiteral("textBody")));
    auto *note = widget.findChild<QWidget *>(QStringLiteral("widgetNote"));
    QVERIFY(note);
    // The note takes the third row across both columns, so the layout has it under the spanning
    // role and not as a label or a field.
    QCOMPARE(layout->itemAt(2, QFormLayout::SpanningRole)->widget(), note);
    QCOMPARE(note->layout()->objectName(), QStringLiteral("horizontalLayout"));
    // Compared side by side with the other two instead of as one QMargins, which leaves the left
    // margin open.
    QCOMPARE(note->layout()->contentsMargins().top(), 0);
    QCOMPARE(note->layout()->contentsMargins().right(), 0);
    QCOMPARE(note->layout()->contentsMargins().bottom(), 0);
    // A fixed width keeps "Note!" at the size of its text, so spare room goes to the explanation
    // beside it.
    QCOMPARE(widget.findChild<QLabel *>(QStringLiteral("label_7"))->sizePolicy().horizontalPolicy(),
             QSizePolicy::Fixed);
}

// The same command is opened twice, and the second edit starts from the result of the first.
void tst_ZigBee2MQTTPPacketWidget::roundTrip()
{
    ZigBee2MQTTPluginPacket plugin;
    EditorHost host(plugin);
    TQL::Command command;
    command.flags = TQL::Input;
    // The form has no field for the comment, so it serves to show that accepting an edit does not
    // lose it.
    command.comment = QStringLiteral("kept");
    command.argumentValues.insert(QStringLiteral("path"), QStringLiteral("set"));
    command.argumentValues.insert(QStringLiteral("body"), QStringLiteral("\"brightness\":%level"));
    command.argumentNames = QStringList{QStringLiteral("level")};

    // Opened and accepted unchanged: the same command.
    QString row = host.edit(command, [](QWidget *) {});
    QCOMPARE(command.argumentValues.value(QStringLiteral("path")).toString(), QStringLiteral("set"));
    QCOMPARE(command.argumentValues.value(QStringLiteral("body")).toString(),
             QStringLiteral("\"brightness\":%level"));
    QCOMPARE(command.argumentNames, QStringList{QStringLiteral("level")});
    // The braces belong to the row text of a command only; the stored body compared above has
    // none.
    QCOMPARE(row, QStringLiteral("set({\"brightness\":%level})"));

    // Edited: a two-line body with two arguments.
    row = host.edit(command, [](QWidget *editor) {
        // An empty path is allowed: the row then begins directly with the bracket.
        editor->findChild<QLineEdit *>(QStringLiteral("linePath"))->setText(QString());
        editor->findChild<QPlainTextEdit *>(QStringLiteral("textBody"))
            ->setPlainText(QStringLiteral("\"state\":\"%state\",\n\"brightness\":%level"));
    });
    QCOMPARE(command.argumentValues.value(QStringLiteral("path")).toString(), QString());
    QCOMPARE(command.argumentValues.value(QStringLiteral("body")).toString(),
             QStringLiteral("\"state\":\"%state\",\n\"brightness\":%level"));
    // The names come from the edited body and replace those loaded before. A marker inside quotes
    // counts as well, and the order is that of the text.
    QCOMPARE(command.argumentNames, (QStringList{QStringLiteral("state"), QStringLiteral("level")}));
    // The row is a single line, so the line break turns into a blank here, while the stored body
    // above keeps it.
    QCOMPARE(row, QStringLiteral("({\"state\":\"%state\", \"brightness\":%level})"));
    QCOMPARE(command.comment, QStringLiteral("kept"));
    QCOMPARE(int(command.flags), int(TQL::Input));
}

// A name is the word that follows a percent sign, listed in the order of the text.
void tst_ZigBee2MQTTPPacketWidget::argumentNames_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("names");
    // The second %a gives a second entry: the list has one name for each marker and is not reduced
    // to distinct names.
    QTest::newRow("repeats kept") << "x:%a,y:%b,z:%a" << QStringList{"a", "b", "a"};
    QTest::newRow("none") << "state:ON" << QStringList();
    // The word is read to its end. Stopping early at "level" would list the same name twice.
    QTest::newRow("whole words") << "\"m\":%level_max,\"l\":%level" << QStringList{"level_max", "level"};
    // No word follows the percent sign, so it is ordinary text.
    QTest::newRow("lone percent") << "v:50%" << QStringList();
}

void tst_ZigBee2MQTTPPacketWidget::argumentNames()
{
    QFETCH(QString, body);
    QFETCH(QStringList, names);
    ZigBee2MQTTPPacketWidget widget;
    widget.findChild<QPlainTextEdit *>(QStringLiteral("textBody"))->setPlainText(body);
    // Nothing was loaded before: saving works from what the form holds at that moment.
    QCOMPARE(widget.saveCommand().argumentNames, names);
}

// An event is shown as path(body). A command is shown as path({body}) with line breaks turned into
// blanks.
void tst_ZigBee2MQTTPPacketWidget::commandToString_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("command, two lines") << int(TQL::Input) << "set"
                                        << "first line\nsecond line"
                                        << "set({first line second line})";
    QTest::newRow("event") << int(TQL::Output) << "get"
                           << "x:1"
                           << "get(x:1)";
    QTest::newRow("event keeps line breaks") << int(TQL::Output) << ""
                                             << "a:1\nb:2"
                                             << "(a:1\nb:2)";
    // The input flag alone decides; the added output flag does not remove the braces.
    QTest::newRow("both directions count as command") << int(TQL::Input | TQL::Output) << "p"
                                                      << "b"
                                                      << "p({b})";
    // Both texts look like markers of QString::arg(). Filling them in one after the other would go
    // wrong: with the path "%2" in place, the next arg() would put the body there too and give
    // "%1({%1})".
    QTest::newRow("placeholders in the texts") << int(TQL::Input) << "%2"
                                               << "%1"
                                               << "%2({%1})";
}

void tst_ZigBee2MQTTPPacketWidget::commandToString()
{
    QFETCH(int, flags);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(QString, text);
    TQL::Command command;
    command.flags = TQL::PacketFlags(flags);
    command.argumentValues.insert(QStringLiteral("path"), path);
    command.argumentValues.insert(QStringLiteral("body"), body);
    // The command is not loaded into the form, so the text has to come from the argument alone.
    ZigBee2MQTTPPacketWidget widget;
    QCOMPARE(widget.commandToString(command), text);
}

QTEST_MAIN(tst_ZigBee2MQTTPPacketWidget)
#include "tst_zigbee2mqttppacketwidget.moc"
