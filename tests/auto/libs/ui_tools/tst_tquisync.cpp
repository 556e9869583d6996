/*
 * Tests TQUISync, the mirror that keeps two copies of one form equal. State travels as diffs:
 * buildDiff() on one copy gives bytes that applyDiff() takes on the other. What a user does
 * travels as events: a mirror emits objectEvent, and receiveObjectEvent() or replayEvent() repeats
 * the action on the other copy. Most tests build one or two Copy objects, change widgets on one
 * side, carry the bytes across by hand or by a connection and compare the widgets. Others feed in
 * damaged or forged bytes and expect that nothing changes. An incremental diff moves the mirror's
 * baseline, so the order of buildDiff() calls matters throughout.
 */
#include <common/hostileforms.h>
#include <common/testfiles.h>
#include <kel/spinslider.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/tqlbutton.h>
#include <widgets/tqlwidgets.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

namespace {

QByteArray panelForm()
{
    // The tests rely on this form's object names, start values and order, for example a setpoint
    // of 21, the title "Hall" and the button hallLight at index 3. A change to the fixture has to
    // be matched here.
    return TestFiles::readFixture(TestFiles::dataFile(QStringLiteral("panel.ui")));
}

// One copy of the panel form with its mirror, as the server or a panel holds it.
struct Copy
{
    Copy()
    {
        // The loader lives only as long as this constructor; the widgets and the mirror go on
        // without it. The form is handed to the mirror before it is shown.
        TQLUiLoader loader;
        top.reset(loader.load(panelForm()));
        sync.assign(&loader, true);
        top->show();
    }
    template <class W>
    W *find(const char *name) const
    {
        // Searches below the top widget only, and gives null if the name or the class does not
        // match.
        return top->findChild<W *>(QLatin1String(name));
    }
    // Declared before the mirror, so it is destroyed after it: the mirror never outlives the
    // widgets it watches.
    QScopedPointer<QWidget> top;
    TQUISync sync;
};

QByteArray zeroDiff()
{
    // The object count of an empty map, written as 32 bits. It means "nothing changed" and is not
    // the same as an empty byte array, which a mirror without objects returns.
    return QByteArray(4, '\0');
}

// All mirrored property values of a copy, in object order.
QList<QVariantList> state(Copy &copy)
{
    // Only the values are kept, without objects or property names. Two results can be compared
    // because both copies come from the same form and so list objects and properties in the same
    // order.
    QList<QVariantList> values;
    for (QObject *object : copy.sync.objectList()) {
        QVariantList list;
        for (const auto &pair : copy.sync.makeObjectProperties(object).second)
            list << pair.second;
        values << list;
    }
    return values;
}

QByteArray packEvent(qint32 index, const QString &signature, const QVariant &value)
{
    // The layout of an event: four bytes of object index, four bytes of signature hash, then the
    // value as a QVariant. The index is the position in the mirror's object list, so both sides
    // must hold the same form.
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(TQUISync::EventStreamVersion);
    s << index << quint32(TQUISync::stringHash(signature)) << value;
    return bytes;
}

}  // namespace

// The own widget classes are registered once before the first test, because the panel form names
// them. Each test then builds its own copies, so no widget state passes from one test to another.
class tst_TQUISync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TQLWidgets::registerClasses(); }
    void hashesAreStable()
    {
        // The platform's hash is pinned by its own tests; here: how the
        // mirror combines it, and that it is stored on the object.
        QSlider slider;
        slider.setObjectName("dimmer");
        // Name and class are hashed separately and combined with XOR. Two objects that share both
        // get the same hash, a case sameNameAndClassShareOneHash() covers.
        const uint expected = TQUISync::stringHash("dimmer") ^ TQUISync::stringHash("QSlider");
        QCOMPARE(TQUISync::objectHash(&slider), expected);
        // Zero means that no hash has been stored yet; asking for it does not compute one.
        QCOMPARE(TQUISync::getObjectHash(&slider), 0u);
        TQUISync sync;
        // Storing the hash is a side effect of handing the object to a mirror. It is kept as a
        // property of the object under hashName.
        sync.setObjectList({&slider});
        QCOMPARE(TQUISync::getObjectHash(&slider), expected);
        QCOMPARE(slider.property(TQUISync::hashName).toUInt(), expected);
    }

    void signatures_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("int") << "valueChanged(int)"
                             << "valueChanged"
                             << "int";
        QTest::newRow("none") << "editingFinished()"
                              << "editingFinished"
                              << "";
        // Without a parenthesis the text is not a signature, so the name comes back empty too, not
        // as "clicked".
        QTest::newRow("no parenthesis") << "clicked"
                                        << ""
                                        << "";
    }
    void signatures()
    {
        QFETCH(QString, signature);
        // The outputs start with text in them, so the rows that expect empty strings prove that
        // the function clears them.
        QString name = "x";
        QString arguments = "y";
        TQUISync::parseSignature(signature, &name, &arguments);
        QTEST(name, "name");
        QTEST(arguments, "arguments");
    }

    void objectListDropsUnnamedAndInternal()
    {
        QLabel a, b, c, d;
        // The label b keeps its empty name. The prefix test minds case: "qt_spinbox_lineedit" is
        // dropped as internal, "Qt_kept" stays. The order of the remaining objects is kept.
        a.setObjectName("title");
        c.setObjectName("qt_spinbox_lineedit");
        d.setObjectName("Qt_kept");
        TQUISync sync;
        sync.setObjectList({&a, &b, &c, &d});
        QCOMPARE(sync.objectList(), QList<QObject *>({&a, &d}));
        QCOMPARE(sync.buildDiff(false), zeroDiff());
        sync.reset();
        QVERIFY(sync.objectList().isEmpty());
        // After reset() there are no objects, and both kinds of diff are empty byte arrays instead
        // of the four zero bytes seen above.
        QCOMPARE(sync.buildDiff(false), QByteArray());
        QCOMPARE(sync.buildDiff(true), QByteArray());
    }

    void quietFormGivesZeroDiffs()
    {
        Copy server;
        // The full diff is zero as well: it holds what differs from the state at assign(), not
        // every property of the form.
        QCOMPARE(server.sync.buildDiff(true), zeroDiff());
        QCOMPARE(server.sync.buildDiff(false), zeroDiff());
        QCOMPARE(server.sync.buildDiff(false), zeroDiff());
    }

    void textDiffBytes()
    {
        Copy server;
        server.find<QLineEdit>("note")->setText("abc");
        const QByteArray diff = server.sync.buildDiff(false);
        QByteArray expected;
        QDataStream s(&expected, QIODevice::WriteOnly);
        s.setVersion(19);
        // One object, its hash, one property, the property's hash; the value follows as raw bytes.
        s << quint32(1) << quint32(TQUISync::getObjectHash(server.find<QLineEdit>("note"))) << quint32(1)
          << quint32(TQUISync::stringHash("text"));
        // The value as QDataStream writes it: type 10 for QString, a zero byte for "not null", the
        // length of 6 bytes, then "abc" as three 16-bit characters. fromHex() skips the blank.
        expected += QByteArray::fromHex("0000000a00000000060061006200 63").replace(' ', "");
        // Compared as hex text, so a failure prints readable digits.
        QCOMPARE(diff.toHex(), expected.toHex());
    }

    void fullDiffHoldsStateUpToTheLastIncrementalDiff()
    {
        Copy server;
        server.find<QLineEdit>("note")->setText("one");
        // The result is dropped on purpose: the call moves the baseline, and "one" becomes part of
        // what a full diff contains.
        server.sync.buildDiff(false);
        server.find<QLabel>("title")->setText("Hall 2");
        // The title has changed, but no incremental diff has been built since, so the full diff
        // leaves it out. Building the full one twice gives the same bytes.
        const QByteArray full = server.sync.buildDiff(true);
        QCOMPARE(server.sync.buildDiff(true), full);

        Copy panel;
        panel.sync.applyDiff(full);
        QCOMPARE(panel.find<QLineEdit>("note")->text(), QStringLiteral("one"));
        QCOMPARE(panel.find<QLabel>("title")->text(), QStringLiteral("Hall"));
        // The title change is still pending after the two full diffs: they do not use it up. A
        // newcomer can so be given a full diff first and then the same incremental ones as
        // everybody else.
        panel.sync.applyDiff(server.sync.buildDiff(false));
        QCOMPARE(panel.find<QLabel>("title")->text(), QStringLiteral("Hall 2"));
    }

    void twoCopiesStayInStepWithoutEcho()
    {
        Copy server;
        Copy panel;
        QSignalSpy serverEvents(&server.sync, &TQUISync::objectEvent);
        QSignalSpy panelEvents(&panel.sync, &TQUISync::objectEvent);

        // Server to panel.
        server.find<QLineEdit>("note")->setText("door open");
        server.find<QPushButton>("fan")->setChecked(true);
        server.find<QSpinBox>("setpoint")->setValue(23);
        server.find<SpinSlider>("volume")->setValue(4.5);
        server.find<QCheckBox>("night")->setEnabled(false);
        // The server's own changes are events of its mirror (which the server
        // does not send); the coalesced ones come with the next tick.
        auto sentFor = [&](const char *name) {
            // An event starts with the object's index, so comparing the first four bytes tells
            // which widget it came from. The signature and value given to packEvent() are fillers
            // that left(4) cuts off.
            const qint32 index = server.sync.objectList().indexOf(server.find<QObject>(name));
            for (const QList<QVariant> &e : qAsConst(serverEvents)) {
                if (e.at(0).toByteArray().startsWith(packEvent(index, QString(), QVariant()).left(4)))
                    return true;
            }
            return false;
        };
        // Waits for the delayed events of both widgets before the spy is cleared. Cleared too
        // early, they would arrive later and be counted as echoes at the end of the test.
        QTRY_VERIFY(sentFor("setpoint") && sentFor("volume"));
        serverEvents.clear();
        panel.sync.applyDiff(server.sync.buildDiff(false));
        QCOMPARE(panel.find<QLineEdit>("note")->text(), QStringLiteral("door open"));
        QVERIFY(panel.find<QPushButton>("fan")->isChecked());
        QCOMPARE(panel.find<QSpinBox>("setpoint")->value(), 23);
        QCOMPARE(panel.find<SpinSlider>("volume")->value(), 4.5);
        QVERIFY(!panel.find<QCheckBox>("night")->isEnabled());

        // Panel to server.
        panel.find<QComboBox>("mode")->setCurrentIndex(1);
        panel.find<QLabel>("title")->setText("Porch");
        server.sync.applyDiff(panel.sync.buildDiff(false));
        QCOMPARE(server.find<QComboBox>("mode")->currentIndex(), 1);
        QCOMPARE(server.find<QLabel>("title")->text(), QStringLiteral("Porch"));

        // What each side applied travels back once, changes nothing there,
        // and then both are quiet and equal.
        panel.sync.applyDiff(server.sync.buildDiff(false));
        // One more exchange in each direction is needed: a side that has applied a diff reports
        // those changes in its own next diff. The second side finds the values already in place,
        // and after that both diffs are zero.
        server.sync.applyDiff(panel.sync.buildDiff(false));
        QCOMPARE(server.sync.buildDiff(false), zeroDiff());
        QCOMPARE(panel.sync.buildDiff(false), zeroDiff());
        QCOMPARE(state(panel), state(server));

        // Applying raised change signals, none of them left as an event,
        // not even after the coalescing tick.
        QTest::qWait(250);
        QCOMPARE(panelEvents.count(), 0);
        QCOMPARE(serverEvents.count(), 0);
    }

    // A text a diff sets is judged as the loader judges a form's: markup a
    // label would take minutes to lay out, and images past their bounds,
    // are not set; the rest of the diff is.
    void textsPastTheBoundsAreNotSet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("set");
        QTest::newRow("plain") << "Porch" << true;
        QTest::newRow("rich") << "<b>Porch</b> <i>21 C</i>" << true;
        // The two table rows stand on either side of the bound without fixing its exact value: a
        // depth of 4 passes, 20 does not.
        QTest::newRow("tables 4 deep") << HostileForms::nestedTables(4) << true;
        QTest::newRow("tables 20 deep") << HostileForms::nestedTables(20) << false;
        QTest::newRow("image of 30000 x 30000")
            << "<img src=\"" + HostileForms::dataUrl(HostileForms::png(30000, 30000)) + "\">" << false;
        QTest::newRow("a device") << "<img src=\"file:///dev/zero\">" << false;
    }
    void textsPastTheBoundsAreNotSet()
    {
        QFETCH(QString, text);
        QFETCH(bool, set);
        Copy server;
        Copy panel;
        server.find<QLabel>("title")->setText(text);
        // A second widget changes in the same diff, to show that refusing the text does not
        // discard its neighbours.
        server.find<QSpinBox>("setpoint")->setValue(23);
        // The warning is announced only for the refused rows; announcing it for the others would
        // fail them, as it never comes.
        if (!set)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^\\[TQUISync::applyObjectProperties\\] Warning: text of "
                                                    "title not set: "));
        panel.sync.applyDiff(server.sync.buildDiff(false));
        QCOMPARE(panel.find<QLabel>("title")->text() == text, set);
        QCOMPARE(panel.find<QSpinBox>("setpoint")->value(), 23);
    }

    // Each text a diff sets counts its images until another text takes its
    // place, so one text after another cannot heap them up, nor several
    // texts together. (Plain-text widgets: nothing is decoded here.)
    void imagesOfTextsAreBoundInAll()
    {
        Copy server;
        Copy panel;
        // 137 MiB decoded each.
        const QString plan = "<img src=\"" + HostileForms::dataUrl(HostileForms::png(6000, 6000)) + "\">";
        const QString other = "<img src=\"" + HostileForms::dataUrl(HostileForms::png(6001, 6000)) + "\">";
        auto *note = server.find<QLineEdit>("note");
        // Ten rounds are more than the bound would allow if the texts added up: eight times 137
        // MiB is already 1099. They pass because each new text replaces the count of the one
        // before.
        for (int i = 0; i < 10; ++i) {
            note->setText(i % 2 ? other : plan);
            panel.sync.applyDiff(server.sync.buildDiff(false));
            QCOMPARE(panel.find<QLineEdit>("note")->text(), note->text());
        }
        // Seven images of 137 MiB in one text (one picture shown twice in
        // a text is decoded once).
        QStringList pictures;
        // Every picture has a height of its own, so they count as seven different images.
        for (int i = 0; i < 7; ++i)
            pictures << "<img src=\"" + HostileForms::dataUrl(HostileForms::png(6000, 6002 + i)) + "\">";
        // Six pictures plus the one still in the note come to about 962 MiB, below the bound of
        // 1024.
        const QString six = QStringList(pictures.mid(0, 6)).join(QString());
        auto *fan = server.find<QPushButton>("fan");
        fan->setText(six);
        panel.sync.applyDiff(server.sync.buildDiff(false));
        QCOMPARE(panel.find<QPushButton>("fan")->text(), fan->text());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("not set: the images of the texts set take more "
                                                "than 1024 MiB decoded in all"));
        // The seventh picture brings the total to about 1099 MiB, past the bound. The text is
        // refused as a whole, and the button keeps the six pictures it had.
        fan->setText(pictures.join(QString()));
        panel.sync.applyDiff(server.sync.buildDiff(false));
        QCOMPARE(panel.find<QPushButton>("fan")->text(), six);
    }

    void rangeIsAppliedBeforeValue_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QVariant>("rangeValue");
        QTest::addColumn<QVariant>("value");
        // In each row the value is meant to need the new range: a widget clamps or rounds a value
        // set while its old limits still hold, so applying the two in the wrong order would lose
        // it.
        QTest::newRow("maximum") << "setpoint"
                                 << "maximum" << QVariant(1000) << QVariant(500);
        QTest::newRow("minimum") << "setpoint"
                                 << "minimum" << QVariant(-50) << QVariant(-20);
        QTest::newRow("decimals") << "ratio"
                                  << "decimals" << QVariant(3) << QVariant(1.234);
        QTest::newRow("double maximum") << "volume"
                                        << "maximum" << QVariant(500.0) << QVariant(250.0);
    }
    void rangeIsAppliedBeforeValue()
    {
        QFETCH(QString, widget);
        QFETCH(QString, range);
        QFETCH(QVariant, rangeValue);
        QFETCH(QVariant, value);
        Copy server;
        Copy panel;
        QObject *source = server.find<QObject>(widget.toLatin1());
        // The range is set first on the source as well, for the same reason. A false result would
        // mean that the widget has no such property.
        QVERIFY(source->setProperty(range.toLatin1(), rangeValue));
        QVERIFY(source->setProperty("value", value));
        panel.sync.applyDiff(server.sync.buildDiff(false));
        QObject *target = panel.find<QObject>(widget.toLatin1());
        // Compared with what the source reports, not with the row's value, so a widget that
        // adjusts the range itself does not matter here.
        QCOMPARE(target->property(range.toLatin1()), source->property(range.toLatin1()));
        QCOMPARE(target->property("value"), value);
    }

    void valueHeldByTheOperatorIsSpared()
    {
        Copy server;
        Copy panel;
        QSlider *dimmer = panel.find<QSlider>("dimmer");
        // Set by hand, as a simulated press does not bring a real pointer over the widget.
        dimmer->setAttribute(Qt::WA_UnderMouse, true);
        // A point near the left edge at half height, given in the top widget's coordinates because
        // the press goes to the window. Going through the window makes QGuiApplication note the
        // pressed button, which is checked next.
        const QPoint handle = dimmer->mapTo(panel.top.data(), QPoint(2, dimmer->height() / 2));
        QTest::mousePress(panel.top->windowHandle(), Qt::LeftButton, {}, handle);
        QVERIFY(QGuiApplication::mouseButtons() & Qt::LeftButton);
        // Read after the press, because the press itself may move the slider.
        const int held = dimmer->value();

        server.find<QSlider>("dimmer")->setMaximum(200);
        server.find<QSlider>("dimmer")->setValue(150);
        server.find<QSpinBox>("setpoint")->setValue(30);
        panel.sync.applyDiff(server.sync.buildDiff(false));
        // Only the value is spared; the new maximum of 200 is applied to the held slider all the
        // same.
        QCOMPARE(dimmer->value(), held);
        QCOMPARE(dimmer->maximum(), 200);
        // Only the widget under the pointer is spared.
        QCOMPARE(panel.find<QSpinBox>("setpoint")->value(), 30);

        QTest::mouseRelease(panel.top->windowHandle(), Qt::LeftButton, {}, handle);
        dimmer->setAttribute(Qt::WA_UnderMouse, false);
        // A new value is needed after the release: 150 went out with an earlier diff, and an
        // incremental diff carries only what has changed since.
        server.find<QSlider>("dimmer")->setValue(151);
        panel.sync.applyDiff(server.sync.buildDiff(false));
        QCOMPARE(dimmer->value(), 151);
    }

    void buttonStateAndColoursTravel()
    {
        Copy server;
        Copy panel;
        auto *light = server.find<TQLButton>("hallLight");
        light->setYesColor(Qt::darkGreen);
        light->setStateYes();
        // The state is an enumeration: it travels as its integer value.
        for (const auto &pair : server.sync.makeObjectProperties(light).second)
            QVERIFY2(pair.second.userType() < QMetaType::User, pair.second.typeName());
        panel.sync.applyDiff(server.sync.buildDiff(false));
        QCOMPARE(panel.find<TQLButton>("hallLight")->state(), TQLButton::Yes);
        QCOMPARE(panel.find<TQLButton>("hallLight")->yesColor(), QColor(Qt::darkGreen));
        QCOMPARE(state(panel), state(server));
    }

    void damagedDiffsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("diff");
        Copy server;
        // Two widgets change, so the diff has more than one entry. A cut near the end leaves the
        // first of them intact, and even then nothing of it may be applied.
        server.find<QLineEdit>("note")->setText("changed");
        server.find<QSpinBox>("setpoint")->setValue(42);
        const QByteArray good = server.sync.buildDiff(false);
        // The first cuts follow the layout: 1 and 3 fall inside the object count, 4 ends right
        // after it, 7 is inside the object's hash, 12 ends after the pair count and 16 just before
        // the value.
        for (int cut : {1, 3, 4, 7, 12, 16, good.size() / 2, good.size() - 1})
            QTest::addRow("cut at %d", cut) << good.left(cut);

        // Writes a correct head with counts of the caller's choice and appends the value as raw
        // bytes, so each row can be wrong in one place.
        auto diff = [](quint32 objects, quint32 pairs, const QByteArray &value) {
            QByteArray bytes;
            QDataStream s(&bytes, QIODevice::WriteOnly);
            s.setVersion(19);
            s << objects << quint32(1) << pairs << quint32(TQUISync::stringHash("text"));
            bytes += value;
            return bytes;
        };
        // The value is a complete integer 1. Only the count is false: it promises over four
        // billion objects where the data holds one, so it must not be trusted for reserving memory
        // or looping.
        QTest::newRow("huge object count") << diff(0xFFFFFFFF, 1, QByteArray::fromHex("0000000200000000 01"));
        QTest::newRow("huge pair count") << diff(1, 0x7FFFFFFF, QByteArray::fromHex("0000000200000000 01"));
        // The type is given by name, with a length of 7 that includes the closing zero. The
        // explicit 11 is needed because the literal contains zero bytes.
        QTest::newRow("user type by name")
            << diff(1, 1, QByteArray::fromHex("0000007f00") + QByteArray("\0\0\0\x07QImage\0", 11));
        QTest::newRow("list with a forged count") << diff(1, 1, QByteArray::fromHex("0000000900ffffffff"));
        QTest::newRow("image") << diff(1, 1, QByteArray::fromHex("0000004600") + QByteArray(64, '\1'));
        // Announces 0x7ffffffe bytes of text where two follow.
        QTest::newRow("string longer than the data")
            << diff(1, 1, QByteArray::fromHex("0000000a007ffffffe0061"));
        // Characters take two bytes each, so a length of 3 cannot be right even though enough data
        // follows.
        QTest::newRow("odd string length") << diff(1, 1, QByteArray::fromHex("0000000a000000000300610062"));
        // A date-time in the "zone" ../../../etc/hostname: Qt would open
        // that file as a zone file.
        QTest::newRow("date-time in a zone named by a path")
            << diff(1, 1,
                    QByteArray::fromHex("0000001000"
                                        "0000000000258578"
                                        "00000000"
                                        "03"
                                        "0000002a"
                                        "002e002e002f002e002e002f002e002e002f006500740063002f0068006f0073"
                                        "0074006e0061006d0065"));
    }
    void damagedDiffsChangeNothing()
    {
        QFETCH(QByteArray, diff);
        Copy panel;
        // Taken from the fresh panel, so the comparison below covers every mirrored property of
        // every object and not just the one a row aims at.
        const auto before = state(panel);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged state diff"));
        panel.sync.applyDiff(diff);
        QCOMPARE(state(panel), before);
    }

    void unknownObjectsAreSkipped()
    {
        Copy server;
        Copy panel;
        server.find<QLineEdit>("note")->setText("kept");
        QMap<uint, TQUISync::PropertyValues> map;
        // No object of the form is expected to have this hash; its entry must be passed over
        // without ending the whole diff.
        map.insert(0x12345678, {{TQUISync::stringHash("text"), QStringLiteral("lost")}});
        // The unknown property stands before the known one, so the test shows that reading goes on
        // after it. The hash comes from the server's widget but fits the panel's, since name and
        // class are the same.
        map.insert(
            TQUISync::getObjectHash(server.find<QLineEdit>("note")),
            {{TQUISync::stringHash("nosuch"), 1}, {TQUISync::stringHash("text"), QStringLiteral("kept")}});
        QByteArray bytes;
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(19);
        // A map from object hash to its list of property values, streamed as it is, is the format
        // of a diff.
        s << map;
        panel.sync.applyDiff(bytes);
        QCOMPARE(panel.find<QLineEdit>("note")->text(), QStringLiteral("kept"));
    }

    void sameNameAndClassShareOneHash()
    {
        QLabel first, second;
        first.setObjectName("twin");
        second.setObjectName("twin");
        TQUISync sync;
        sync.setObjectList({&first, &second});
        // Set after the mirror got its objects, so it counts as a change. The hash alone cannot
        // tell the twins apart, yet the text has to reach the second label on the other side and
        // leave the first one empty.
        second.setText("late");
        QByteArray diff = sync.buildDiff(false);
        QLabel a, b;
        a.setObjectName("twin");
        b.setObjectName("twin");
        TQUISync other;
        other.setObjectList({&a, &b});
        other.applyDiff(diff);
        QCOMPARE(a.text(), QString());
        QCOMPARE(b.text(), QStringLiteral("late"));
    }

    void buttonPressRunsTheCommandOnTheOtherCopy()
    {
        Copy server;
        Copy panel;
        // The panel sends each event as the body of a widget-event packet;
        // the server hands the body to its mirror.
        connect(&panel.sync, &TQUISync::objectEvent, this, [&server](QByteArray event) {
            QByteArray packet = TQNetworkTypes::makeHeader(TQProtocol::DataPacket::WidgetEvent) + event;
            // takeHeader() returns the packet's id and cuts the header off, so it must run before
            // the packet is passed on; the mirror expects the bare event.
            QCOMPARE(TQNetworkTypes::takeHeader(packet),
                     TQProtocol::packetId(TQProtocol::DataPacket::WidgetEvent));
            server.sync.receiveObjectEvent(packet);
        });
        QSignalSpy panelEvents(&panel.sync, &TQUISync::objectEvent);

        // What the script engine host does with every button of the form.
        QStringList commands;
        // The handlers are on the server's buttons, while the clicks below go to the panel's. A
        // command in the list therefore proves that the event went across.
        for (TQLButton *button : server.top->findChildren<TQLButton *>()) {
            connect(button, &QAbstractButton::clicked, this,
                    [&commands, button] { commands << button->command(); });
        }
        QSignalSpy pressed(server.find<TQLButton>("hallLight"), &QAbstractButton::pressed);
        QSignalSpy released(server.find<TQLButton>("hallLight"), &QAbstractButton::released);

        QTest::mouseClick(panel.find<TQLButton>("hallLight"), Qt::LeftButton);
        QCOMPARE(panelEvents.count(), 3);  // pressed, released, clicked: at once
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(released.count(), 1);
        // Three events arrive but the command runs once: replaying pressed and released must not
        // cause a further click by itself.
        QCOMPARE(commands, QStringList{"Hall.Light.on()"});

        QTest::mouseClick(panel.find<TQLButton>("blinds"), Qt::LeftButton);
        QCOMPARE(commands, QStringList({"Hall.Light.on()", "Hall.Blinds.toggle()"}));
    }

    void replayFromAnotherThreadRunsOnTheWidgetThread()
    {
        Copy server;
        QThread *widgetThread = nullptr;
        connect(server.find<QSpinBox>("setpoint"), qOverload<int>(&QSpinBox::valueChanged), this,
                [&widgetThread] { widgetThread = QThread::currentThread(); });
        // Worked out before the thread starts, so the reader touches no widget.
        const int index = server.sync.objectList().indexOf(server.find<QSpinBox>("setpoint"));
        QThread *reader = QThread::create(
            [&] { server.sync.receiveObjectEvent(packEvent(index, "valueChanged(int)", 77)); });
        reader->start();
        // This blocks the widgets' thread, so receiving an event must not wait for that thread; it
        // would never finish. The value is changed only when QTRY_COMPARE lets the event loop run.
        QVERIFY(reader->wait(5000));
        delete reader;
        QTRY_COMPARE(server.find<QSpinBox>("setpoint")->value(), 77);
        QCOMPARE(widgetThread, QThread::currentThread());
    }

    // A sender faster than the widgets' thread: at most MaxPendingEvents of
    // its events wait there, the others are dropped; the bound is the
    // sender's own, and it frees as the waiting events run.
    void eventsWaitingAreBounded()
    {
        Copy server;
        QSpinBox *box = server.find<QSpinBox>("setpoint");
        const int index = server.sync.objectList().indexOf(box);
        int replayed = 0;
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [&replayed] { ++replayed; });
        // Each counter stands for one sender and holds the number of its events still waiting. It
        // is shared and atomic, as the reader thread raises it and the widgets' thread lowers it.
        auto flooder = std::make_shared<std::atomic<int>>(0);
        auto other = std::make_shared<std::atomic<int>>(0);
        int taken = 0;
        QThread *reader = QThread::create([&] {
            // Sends 50 more than may wait. The values alternate between 10 and 11, since a spin
            // box emits valueChanged only for a new value and the count below needs a signal from
            // every replay.
            for (int i = 0; i < TQUISync::MaxPendingEvents + 50; ++i)
                taken += server.sync.replayEvent(packEvent(index, "valueChanged(int)", 10 + i % 2), flooder)
                             ? 1
                             : 0;
            // A second sender still gets its event in although the first has used up its bound.
            server.sync.replayEvent(packEvent(index, "valueChanged(int)", 50), other);
        });
        reader->start();
        QVERIFY(reader->wait(5000));
        delete reader;
        // Exact, because this thread was blocked in wait() and could not run any event in the
        // meantime. The plain integer may be read here, as the reader has finished.
        QCOMPARE(taken, TQUISync::MaxPendingEvents);
        QCOMPARE(flooder->load(), TQUISync::MaxPendingEvents);
        QCOMPARE(other->load(), 1);
        QTRY_COMPARE(replayed, TQUISync::MaxPendingEvents + 1);
        QCOMPARE(flooder->load(), 0);
        QCOMPARE(other->load(), 0);
        // The value sent last wins, so the waiting events ran in the order they were sent.
        QCOMPARE(box->value(), 50);
        // With the counter back at zero, the sender that was cut off is accepted again.
        QVERIFY(server.sync.replayEvent(packEvent(index, "valueChanged(int)", 6), flooder));
    }

    void replays_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("toggled sets checked")
            << "fan"
            << "toggled(bool)" << QVariant(true) << "checked" << QVariant(true);
        QTest::newRow("valueChanged sets the value")
            << "setpoint"
            << "valueChanged(int)" << QVariant(64) << "value" << QVariant(64);
        QTest::newRow("double value") << "ratio"
                                      << "valueChanged(double)" << QVariant(2.5) << "value" << QVariant(2.5);
        QTest::newRow("textEdited sets the text")
            << "note"
            << "textEdited(QString)" << QVariant("hi") << "text" << QVariant("hi");
        QTest::newRow("spin slider") << "volume"
                                     << "valueChanged(double)" << QVariant(7.0) << "value" << QVariant(7.0);
        // The text "64" could be converted to a number, but the signature says int, so the event
        // is dropped and the form's value of 21 stays.
        QTest::newRow("wrong value type does nothing")
            << "setpoint"
            << "valueChanged(int)" << QVariant("64") << "value" << QVariant(21);
        QTest::newRow("unknown signal does nothing")
            << "setpoint"
            << "textChanged(QString)" << QVariant("x") << "value" << QVariant(21);
        // Combo boxes send no events of their own in the mirror's scheme, so a received one is
        // ignored and the index stays at 0.
        QTest::newRow("combo box forwards nothing")
            << "mode"
            << "currentIndexChanged(int)" << QVariant(1) << "currentIndex" << QVariant(0);
    }
    void replays()
    {
        QFETCH(QString, widget);
        QFETCH(QString, signature);
        QFETCH(QVariant, value);
        QFETCH(QString, property);
        Copy server;
        QObject *target = server.find<QObject>(widget.toLatin1());
        // Called on the widgets' own thread, the replay takes effect at once, so the property can
        // be checked without waiting.
        server.sync.receiveObjectEvent(packEvent(server.sync.objectList().indexOf(target), signature, value));
        QTEST(target->property(property.toLatin1()), "expected");
    }

    void clickedIsEmittedAgain()
    {
        Copy server;
        auto *fan = server.find<QPushButton>("fan");
        QSignalSpy clicked(fan, &QAbstractButton::clicked);
        QSignalSpy toggled(fan, &QAbstractButton::toggled);
        // The index and the hash of "clicked(bool)" select the signal, and the value becomes its
        // argument.
        server.sync.receiveObjectEvent(
            packEvent(server.sync.objectList().indexOf(fan), "clicked(bool)", true));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0), QVariant(true));
        QCOMPARE(toggled.count(), 0);  // a re-emitted click changes no state
    }

    void eventsForLockedWidgetsAreIgnored_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("disabled button") << "hallLight"
                                         << "enabled"
                                         << "clicked(bool)" << QVariant(false);
        // The lock column here is the name of a parent widget, not of a property: disabling the
        // group disables the button inside it.
        QTest::newRow("button in a disabled group") << "blinds"
                                                    << "group"
                                                    << "clicked(bool)" << QVariant(false);
        QTest::newRow("read-only line edit") << "note"
                                             << "readOnly"
                                             << "textEdited(QString)" << QVariant("x");
        QTest::newRow("read-only spin box") << "setpoint"
                                            << "readOnly"
                                            << "valueChanged(int)" << QVariant(5);
        QTest::newRow("disabled check box") << "night"
                                            << "enabled"
                                            << "toggled(bool)" << QVariant(true);
    }
    void eventsForLockedWidgetsAreIgnored()
    {
        QFETCH(QString, widget);
        QFETCH(QString, lock);
        QFETCH(QString, signature);
        QFETCH(QVariant, value);
        Copy server;
        QObject *target = server.find<QObject>(widget.toLatin1());
        // Either a property of the target is changed, or, for any other text, the widget of that
        // name is disabled.
        if (lock == "enabled")
            target->setProperty("enabled", false);
        else if (lock == "readOnly")
            target->setProperty("readOnly", true);
        else
            server.find<QWidget>(lock.toLatin1())->setEnabled(false);
        // Taken after the lock is in place, because locking itself changes mirrored properties.
        const auto before = state(server);
        // The leading "2" is what Qt's SIGNAL() macro puts before a signature; it is needed
        // because the signature comes from a table. The validity check matters, as a spy on a
        // misspelt signal would count zero and seem to pass.
        QSignalSpy spy(target, ("2" + signature).toLatin1());
        QVERIFY(spy.isValid());
        server.sync.receiveObjectEvent(packEvent(server.sync.objectList().indexOf(target), signature, value));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(state(server), before);
    }

    void forgedEventsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Like packEvent(), but with the hash and the value's bytes given directly, so a row can
        // hold what a correct sender would not write.
        auto raw = [](qint32 index, quint32 hash, const QByteArray &value) {
            QByteArray bytes;
            QDataStream s(&bytes, QIODevice::WriteOnly);
            s.setVersion(12);
            s << index << hash;
            return bytes + value;
        };
        const quint32 clicked = TQUISync::stringHash("clicked(bool)");
        QTest::newRow("index only") << QByteArray::fromHex("00000003");
        QTest::newRow("two bytes") << QByteArray::fromHex("0000");
        // The value is a well-formed true, as in the next three rows, so the index or the hash is
        // the only reason to refuse the event.
        QTest::newRow("zero hash") << raw(3, 0, QByteArray::fromHex("0000000100 01"));
        QTest::newRow("negative index") << raw(-1, clicked, QByteArray::fromHex("0000000100 01"));
        QTest::newRow("index past the end") << raw(1000, clicked, QByteArray::fromHex("0000000100 01"));
        QTest::newRow("unknown hash") << raw(3, 0xDEADBEEF, QByteArray::fromHex("0000000100 01"));
        // The type says integer, which takes four bytes, but only two follow.
        QTest::newRow("short value") << raw(3, clicked, QByteArray::fromHex("0000000200 0001"));
        QTest::newRow("user type") << raw(3, clicked, QByteArray::fromHex("0000007f00 00000006") + "QImage");
        QTest::newRow("list with a forged count")
            << raw(3, clicked, QByteArray::fromHex("0000000900 ffffffff"));
        QTest::newRow("string list") << raw(3, clicked, QByteArray::fromHex("0000000b00 7fffffff"));
        QTest::newRow("pixmap") << raw(3, clicked,
                                       QByteArray::fromHex("0000004100") + QByteArray(32, '\x7f'));
    }
    void forgedEventsAreIgnored()
    {
        QFETCH(QByteArray, bytes);
        Copy server;
        // The forged rows use index 3. If the form's order changes, the test stops here instead of
        // aiming at a different widget unnoticed.
        QCOMPARE(server.sync.objectList().indexOf(server.find<TQLButton>("hallLight")), 3);
        QSignalSpy clicked(server.find<TQLButton>("hallLight"), &QAbstractButton::clicked);
        server.sync.receiveObjectEvent(bytes);
        // Gives a replay that had merely been queued the chance to run before the clicks are
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(clicked.count(), 0);
    }

    void continuousChangesAreCoalesced()
    {
        Copy server;
        Copy panel;
        connect(&panel.sync, &TQUISync::objectEvent, &server.sync, &TQUISync::receiveObjectEvent);
        QSignalSpy events(&panel.sync, &TQUISync::objectEvent);
        QSlider *dimmer = panel.find<QSlider>("dimmer");
        // The loop never returns to the event loop, so no tick can fall between the 40 changes.
        // They leave as one event that carries the last value.
        for (int v = 1; v <= 40; ++v)
            dimmer->setValue(v);
        QCOMPARE(events.count(), 0);
        QVERIFY(events.wait(1000));
        QCOMPARE(events.count(), 1);
        QCOMPARE(server.find<QSlider>("dimmer")->value(), 40);

        // A discrete action of another widget is sent at once, ahead of a
        // pending change.
        dimmer->setValue(41);
        panel.find<QCheckBox>("night")->toggle();
        // The toggle makes the second event while the slider's 41 is still waiting; the third
        // comes with the tick.
        QCOMPARE(events.count(), 2);
        QVERIFY(events.wait(1000));
        QCOMPARE(events.count(), 3);
        QCOMPARE(server.find<QSlider>("dimmer")->value(), 41);
        QVERIFY(server.find<QCheckBox>("night")->isChecked());
    }

    void resetKeepsTheTimer()
    {
        QLabel label;
        label.setObjectName("l");
        QSpinBox spin;
        spin.setObjectName("s");
        TQUISync sync;
        // The first list only serves to be reset. The second one must still get its delayed
        // events, which would not come if reset() had ended the ticking for good.
        sync.setObjectList({&label});
        sync.reset();
        sync.setObjectList({&spin});
        QSignalSpy events(&sync, &TQUISync::objectEvent);
        spin.setValue(9);
        QVERIFY(events.wait(1000));
        QCOMPARE(events.count(), 1);
        // Assigning the same widgets again does not double their events.
        sync.setObjectList({&spin});
        spin.setValue(10);
        QVERIFY(events.wait(1000));
        // Waits past the first event, so that a second one from a doubled connection would be
        // counted.
        QTest::qWait(150);
        QCOMPARE(events.count(), 2);
    }

    void formDescription()
    {
        TQLUiLoader loader;
        QScopedPointer<QWidget> top(loader.load(panelForm()));
        TQUISync sync;
        sync.assign(&loader, true);
        QCOMPARE(sync.formJson(), TQUISync::widget2JSON(&loader));
        // The description is a single line of text.
        QVERIFY(!sync.formJson().contains('\n'));
        const QJsonObject json = QJsonDocument::fromJson(sync.formJson()).object();
        QCOMPARE(json.value("class").toString(), QStringLiteral("QWidget"));
        QCOMPARE(json.value("name").toString(), QStringLiteral("Panel"));
        QVERIFY(!json.contains("geometry"));
        QVERIFY(!json.contains("enabled"));
        const QJsonObject layout = json.value("layout").toObject();
        QCOMPARE(layout.value("type").toString(), QStringLiteral("column"));
        QCOMPARE(layout.value("spacing").toInt(), 4);
        // All four margins differ, so two sides mixed up would be noticed.
        QCOMPARE(layout.value("margins").toObject(),
                 QJsonObject({{"left", 6}, {"right", 8}, {"top", 7}, {"bottom", 9}}));
        const QJsonArray children = json.value("children").toArray();
        // Only direct children are counted; the two buttons in the group belong to the group's own
        // list, checked below.
        QCOMPARE(children.size(), 10);
        const QJsonObject title = children.at(0).toObject();
        QCOMPARE(title.value("class").toString(), QStringLiteral("QLabel"));
        QCOMPARE(title.value("text").toString(), QStringLiteral("Hall"));
        QVERIFY(title.contains("wordWrap"));  // false is written
        QVERIFY(!title.contains("children"));
        QCOMPARE(children.at(2).toObject().value("command").toString(), QStringLiteral("Hall.Light.on()"));
        const QJsonObject group = children.at(9).toObject();
        QCOMPARE(group.value("layout").toObject().value("type").toString(), QStringLiteral("row"));
        QCOMPARE(group.value("children").toArray().size(), 2);
        // Children a widget makes for itself are not the form's.
        QVERIFY(!sync.formJson().contains("qt_spinbox_lineedit"));

        // With false as the second argument the mirror keeps no description, and the one from the
        // earlier call is gone too.
        sync.assign(&loader, false);
        QVERIFY(sync.formJson().isEmpty());
        QCOMPARE(TQUISync::widget2JSON(nullptr), QByteArray());
        TQLUiLoader empty;
        // A loader that has not loaded anything is treated like no loader at all: the result is
        // empty, not an empty JSON object.
        QCOMPARE(TQUISync::widget2JSON(&empty), QByteArray());
    }
};

int main(int argc, char **argv)
{
    // Must be set before the application object is built, as Qt reads it afterwards when Qt Quick
    // starts.
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    tst_TQUISync test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tquisync.moc"
