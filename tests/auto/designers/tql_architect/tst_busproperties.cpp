// The bus properties dialog on scheme buses of the test plug-ins' types
// ("traced" served by the "Trace" bus plug-in with its "tune" and "close"
// actions, "plain" without a plug-in): what it shows, the connected pins'
// editors, what reaches the bus and when, and the result the caller acts
// on. The project database is a file of the test's folder.

#include <common/propertydialog.h>
#include <common/schemerig.h>
#include <designer_tools/pins_user_editor.h>
#include <kel/blockbusitem.h>
#include <kel/qvariantedit.h>
#include <tql_architect/bus_properties.h>
#include <tql_architect/designer_view.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace SchemeRig;
using PropertyDialog::actionButton;
using PropertyDialog::boxButton;
using PropertyDialog::rowEditor;

namespace {

// Looks the plug-in up by name on each call. Tests read what its actions did from the dynamic
// properties "ran" and "lastAction" of this object.
QObject *tracePlugin()
{
    return core()->busPlugin(QStringLiteral("Trace"));
}
}  // namespace

// The project and its bus types are set up once for all tests, while init() gives each test a
// fresh view, two lamps and one bus. Most tests hand PropertyDialog::show a lambda that works the
// dialog while it is open, then check the value it returns and what the bus holds.
class tst_BusProperties : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(openProject(m_dir.path()));
        QVERIFY(tracePlugin());
        // A reference into the project's storage: the description and properties added here become
        // part of the type itself and stay for every test of the class.
        BusType &traced = core()->projectStorage.buses[Traced];
        traced.description = QStringLiteral("A traced line");
        traced.properties.addProperty(QStringLiteral("baud"), 9600);
        traced.properties.addProperty(QStringLiteral("ready"), false);
    }

    void init()
    {
        m_view = new TQDesignerView;
        BlockItem *a = addBlock(*m_view, Device, QStringLiteral("lamp1"), {QStringLiteral("bus")}, Traced);
        BlockItem *b =
            addBlock(*m_view, Device, QStringLiteral("lamp2"), {QStringLiteral("bus")}, Traced, 200);
        // This pin property is what gives a pin its editor in the dialog;
        // pinsWithoutUserProperties() removes it and expects the whole pin group to be hidden.
        for (BlockItem *block : {a, b})
            pin(block, QStringLiteral("bus"))
                ->addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS1:9600"));
        m_bus = join(*m_view, {pin(a, QStringLiteral("bus")), pin(b, QStringLiteral("bus"))});
        QVERIFY(m_bus);
        QCOMPARE(m_bus->busType(), int(Traced));
        // Assigning through the base class replaces the bus's properties only and leaves its type
        // and pins alone. It has to come before "own" is added, because the assignment overwrites
        // the whole property set.
        static_cast<PropertyStorage &>(*m_bus) = core()->projectStorage.buses.value(Traced).properties;
        // A property the bus type does not have, so a test can tell a bus reset to its type's
        // defaults ("own" gone) from one whose values were merely edited.
        m_bus->addProperty(QStringLiteral("own"), QStringLiteral("extra"));
    }

    void cleanup()
    {
        delete m_view;
        m_view = nullptr;
        m_bus = nullptr;
    }

    void nullBus()
    {
        // With no bus the dialog is called directly, as there is nothing to click: show() returns
        // 0, the same result as a cancelled dialog that stored nothing.
        BusProperties dialog;
        QCOMPARE(dialog.show(nullptr), 0);
        QVERIFY(!dialog.isVisible());
    }

    void formAndPinEditors()
    {
        BusProperties dialog;
        QCOMPARE(dialog.objectName(), QString("BusProperties"));
        QCOMPARE(dialog.windowTitle(), QString("TQ Architect - Bus properties"));
        // The same dialog object is shown twice, so anything left over from the first run would
        // change the counts and titles of the second.
        for (int run = 0; run < 2; ++run) {
            QStringList shown;
            int pinEditors = -1;
            QStringList titles;
            // Values are gathered while the dialog is open, since isVisible() is false for its
            // children once it is closed. They are compared after it returns: a failing QCOMPARE
            // inside the lambda would leave the lambda before the Cancel click.
            PropertyDialog::show(dialog, m_bus, [&] {
                shown << dialog.labelID->text() << dialog.labelName->text()
                      << dialog.labelDescription->text();
                for (QWidget *w :
                     {static_cast<QWidget *>(dialog.buttonEditDB), static_cast<QWidget *>(dialog.groupProps),
                      static_cast<QWidget *>(dialog.groupActions),
                      static_cast<QWidget *>(dialog.groupBlockPins)})
                    shown << (w->isVisible() ? "shown" : "hidden");
                shown << QString::number(dialog.actions_->findChildren<QPushButton *>().size());
                pinEditors = dialog.findChildren<PinsUserEditor *>().size();
                for (QGroupBox *box : dialog.scrollAreaWidgetContents->findChildren<QGroupBox *>())
                    titles << box->title();
                boxButton(dialog, QDialogButtonBox::Cancel)->click();
            });
            // The first "2" is the id of the bus type, the last one the number of action buttons,
            // "tune" and "close".
            QCOMPARE(shown,
                     QStringList({"2", "traced", "A traced line", "shown", "shown", "shown", "shown", "2"}));
            // Opening again never piles up pin editors.
            QCOMPARE(pinEditors, 1);
            QCOMPARE(titles, QStringList({"lamp1: bus", "lamp2: bus"}));
        }
    }

    void pinsWithoutUserProperties()
    {
        for (BlockItemPin *p : m_bus->connectedPins())
            p->removeProperty(QStringLiteral("device"));
        BusProperties dialog;
        // Both start at values the test must not end with, so it fails if the lambda never runs.
        bool pinsShown = true;
        int pinEditors = -1;
        PropertyDialog::show(dialog, m_bus, [&] {
            pinsShown = dialog.groupBlockPins->isVisible();
            pinEditors = dialog.findChildren<PinsUserEditor *>().size();
            boxButton(dialog, QDialogButtonBox::Cancel)->click();
        });
        QVERIFY(!pinsShown);
        QCOMPARE(pinEditors, 0);
    }

    void busWithoutPluginAfterOneWithActions()
    {
        BusProperties dialog;
        // Shows the type with actions first, so that its buttons exist when the bus turns into a
        // type without a plug-in. The second showing must have removed them: findChildren would
        // count buttons that were only hidden.
        PropertyDialog::show(dialog, m_bus, [&] { boxButton(dialog, QDialogButtonBox::Cancel)->click(); });
        m_bus->setBusType(Plain);
        int buttons = -1;
        bool actionsShown = true;
        PropertyDialog::show(dialog, m_bus, [&] {
            buttons = dialog.actions_->findChildren<QPushButton *>().size();
            actionsShown = dialog.groupActions->isVisible();
            boxButton(dialog, QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(buttons, 0);
        QVERIFY(!actionsShown);
    }

    // Steps are separated by spaces and done in order. The result is 0 only when nothing reached
    // the bus: "edit cancel" gives 0, but "edit apply cancel" gives 1 because Apply had already
    // stored 19200.
    void resultOfChanges_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("ownKept");
        QTest::newRow("edit, cancel") << "edit cancel" << 0 << 9600 << true;
        QTest::newRow("edit, apply, cancel") << "edit apply cancel" << 1 << 19200 << true;
        QTest::newRow("edit, reset, ok") << "edit boxreset ok" << 1 << 9600 << true;
        QTest::newRow("edit, row reset, ok") << "edit rowreset ok" << 1 << 9600 << true;
        QTest::newRow("edit, ok") << "edit ok" << 1 << 19200 << true;
        // Resetting to the type's defaults reaches the bus at once, so a later Cancel neither
        // brings "own" back nor turns the result into 0.
        QTest::newRow("reset to default, cancel") << "recreate cancel" << 1 << 9600 << false;
        // The action ends the dialog by itself with result 1, without a box button, and the edited
        // 19200 does not reach the bus.
        QTest::newRow("close action") << "edit close" << 1 << 9600 << true;
    }

    void resultOfChanges()
    {
        QFETCH(QString, steps);
        QFETCH(int, result);
        QFETCH(int, baud);
        QFETCH(bool, ownKept);
        BusProperties dialog;
        const int got = PropertyDialog::show(dialog, m_bus, [&] {
            for (const QString &step : steps.split(' ')) {
                if (step == "edit") {
                    auto *spin = rowEditor(dialog, *m_bus, "baud")->findChild<QSpinBox *>();
                    QVERIFY(spin);
                    spin->setValue(19200);
                } else if (step == "apply") {
                    boxButton(dialog, QDialogButtonBox::Apply)->click();
                } else if (step == "boxreset") {
                    boxButton(dialog, QDialogButtonBox::Reset)->click();
                } else if (step == "rowreset") {
                    // Each row's reset button carries the name of its property in "prop_name", so
                    // only the button of the "baud" row is clicked.
                    for (QToolButton *b : dialog.properties->findChildren<QToolButton *>())
                        if (b->property("prop_name").toString() == "baud")
                            b->click();
                } else if (step == "recreate") {
                    dialog.buttonRecreate->click();
                } else if (step == "close") {
                    actionButton(dialog, "close")->click();
                } else if (step == "ok") {
                    boxButton(dialog, QDialogButtonBox::Ok)->click();
                } else {
                    boxButton(dialog, QDialogButtonBox::Cancel)->click();
                }
            }
        });
        QCOMPARE(got, result);
        QCOMPARE(m_bus->propertyValueByName("baud").toInt(), baud);
        QCOMPARE(m_bus->isPropertyExists("own"), ownKept);
        // After a reset to defaults the bus must hold exactly the type's properties, not just lack
        // "own". The cast limits the comparison to the property part of the bus.
        if (!ownKept)
            QCOMPARE(static_cast<const PropertyStorage &>(*m_bus),
                     core()->projectStorage.buses.value(Traced).properties);
    }

    void checkSeesStoredValues()
    {
        // The type's default is false. Storing true makes the click below untick the box, so that
        // the editor (false) and the bus (true) differ when the action's state is read.
        m_bus->setPropertyValue("ready", true);
        BusProperties dialog;
        bool enabledAfterUntick = false;
        // The plug-in object outlives single tests, so its counter may not be zero here; the test
        // compares against this starting value.
        const int ran = tracePlugin()->property("ran").toInt();
        const int result = PropertyDialog::show(dialog, m_bus, [&] {
            QCheckBox *box = rowEditor(dialog, *m_bus, "ready")->findChild<QCheckBox *>();
            QVERIFY(box);
            box->click();  // unticked, not stored yet
            enabledAfterUntick = actionButton(dialog, "tune")->isEnabled();
            actionButton(dialog, "tune")->click();
            boxButton(dialog, QDialogButtonBox::Cancel)->click();
        });
        QVERIFY(enabledAfterUntick);
        QCOMPARE(tracePlugin()->property("ran").toInt(), ran + 1);
        QCOMPARE(tracePlugin()->property("lastAction").toString(), QString("tune"));
        // Saved before the action ran.
        QVERIFY(!m_bus->propertyValueByName("ready").toBool());
        // Cancel comes last, yet the result is 1, because running "tune" had already stored the
        // unticked value.
        QCOMPARE(result, 1);
    }

    void editDatabase_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("asked");
        QTest::newRow("known") << int(Traced) << int(Traced);
        // A type id with no entry in the project database is shown, and passed on by the signal,
        // as 0 instead of 77.
        QTest::newRow("missing from the database") << 77 << 0;
    }

    void editDatabase()
    {
        QFETCH(int, type);
        QFETCH(int, asked);
        m_bus->setBusType(type);
        BusProperties dialog;
        QList<int> ids;
        connect(&dialog, &BusProperties::editDatabaseBus, this, [&](int id) { ids << id; });
        QString shownId;
        const int result = PropertyDialog::show(dialog, m_bus, [&] {
            shownId = dialog.labelID->text();
            // The button closes the dialog by itself with result 1; no box button is clicked. The
            // comparison with a list of one id also proves that the signal came exactly once.
            dialog.buttonEditDB->click();
        });
        QCOMPARE(result, 1);
        QCOMPARE(shownId, QString::number(asked));
        QCOMPARE(ids, QList<int>({asked}));
    }

private:
    QTemporaryDir m_dir;
    TQDesignerView *m_view = nullptr;
    BlockBusItem *m_bus = nullptr;
};

QTEST_MAIN(tst_BusProperties)
#include "tst_busproperties.moc"
