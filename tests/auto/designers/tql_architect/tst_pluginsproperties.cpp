// The plug-ins' project properties panel: which loaded plug-ins get an
// entry (actions, properties, neither), the groups shown for each, edits
// stored whole into the runtime's map, the buttons checked against the
// plug-in after an edit and an action run with the values it set shown.
// The plug-ins are built-ins registered by the test.

#include <shared/tqruntime.h>
#include <tql_architect/core.h>
#include <tql_architect/plugins_properties.h>
#include <tql_architect/properties_actions.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// The name doubles as the button text; Probe tells its actions apart by the name alone.
TQPluginBase::PluginAction action(const QString &name)
{
    TQPluginBase::PluginAction a;
    a.name = name;
    a.text = name;
    return a;
}

// Kind Extra, so that the loader keeps one of each name beside the
// library plug-ins of the test folder.
class Probe : public TQPluginBase
{
public:
    // The two flags decide whether the plug-in offers project actions and properties, which gives
    // the four combinations registered in initTestCase().
    Probe(const QString &name, bool actions, bool properties)
        : m_name(name)
        , m_actions(actions)
        , m_props(properties)
    {}
    QString name() const override { return m_name; }
    PluginType type() const override { return Extra; }
    QList<PropertyStorage::Property> projectProperties() const override
    {
        // An empty list is how a plug-in says it has no project properties.
        if (!m_props)
            return {};
        PropertyStorage s;
        s.addProperty(QStringLiteral("port"), 502);
        s.addProperty(QStringLiteral("host"), QStringLiteral("plc"));
        return s.toList();
    }
    QList<PluginAction> addProjectActions() override
    {
        return m_actions ? QList<PluginAction>{action(QStringLiteral("open")), action(QStringLiteral("burn"))}
                         : QList<PluginAction>{};
    }
    // Reads the stored port each time it is asked, so the answer follows edits: 502 refuses
    // "burn", 1500 allows it, and 1000 itself is still refused.
    bool checkProjectAction(const PluginAction &a) override
    {
        ++checks;
        // "burn" only for a port above 1000.
        return a.name != QLatin1String("burn") || pluginProperty(QStringLiteral("port")).toInt() > 1000;
    }
    void runProjectAction(const PluginAction &a) override
    {
        ran << a.name;
        // Changes a property from inside the action, so the panel has to read the values again
        // after a run to show them.
        setPluginProperty(QStringLiteral("host"), QStringLiteral("changed"));
    }
    QStringList ran;
    int checks = 0;

private:
    QString m_name;
    bool m_actions;
    bool m_props;
};

// Kept so that the tests can read the id under which properties are stored and the actions that
// ran.
Probe *both = nullptr;

QStringList entries(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Finds a button by its "action_name" property, not its text. It is called anew for each check,
// because a run replaces the buttons and an old pointer would not survive that.
QPushButton *buttonOf(PropertiesActions *actions, const QString &name)
{
    for (QPushButton *b : actions->findChildren<QPushButton *>())
        if (b->property("action_name").toString() == name)
            return b;
    return nullptr;
}

}  // namespace

class tst_PluginsProperties : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entriesAndGroups_data();
    void entriesAndGroups();
    void editStoredWhole();
    void checkAndRun();
    void nothingLoaded();
};

void tst_PluginsProperties::initTestCase()
{
    // Registered once, before the first reloadPlugins(), so that each later reload can pick the
    // probes up.
    both = new Probe(QStringLiteral("PBoth"), true, true);
    TQPluginsLoader::addBuiltinPlugin(both);
    TQPluginsLoader::addBuiltinPlugin(new Probe(QStringLiteral("PActions"), true, false));
    TQPluginsLoader::addBuiltinPlugin(new Probe(QStringLiteral("PProps"), false, true));
    TQPluginsLoader::addBuiltinPlugin(new Probe(QStringLiteral("PNeither"), false, false));
}

// PNeither has no row because it gets no entry to select; the test checks its absence directly.
void tst_PluginsProperties::entriesAndGroups_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<bool>("props");
    QTest::addColumn<bool>("actions");
    QTest::newRow("both") << "PBoth" << true << true;
    QTest::newRow("actions only") << "PActions" << false << true;
    QTest::newRow("properties only") << "PProps" << true << false;
}

void tst_PluginsProperties::entriesAndGroups()
{
    QFETCH(QString, plugin);
    QFETCH(bool, props);
    QFETCH(bool, actions);
    PluginsProperties panel;
    // The panel already exists when the plug-ins are reloaded, so the combo read next must match
    // the new list without a further call.
    TQDesignerCore::instance()->reloadPlugins();
    const QStringList listed = entries(panel.comboPlugin);
    QVERIFY(listed.contains(QStringLiteral("PBoth")));
    QVERIFY(!listed.contains(QStringLiteral("PNeither")));
    // A refill that appended to the old entries would list the plug-in twice.
    QCOMPARE(listed.count(QStringLiteral("PBoth")), 1);
    panel.comboPlugin->setCurrentIndex(listed.indexOf(plugin));
    QCOMPARE(panel.currentPlugin()->name(), plugin);
    // The panel is never shown, so isVisible() would be false for both groups whatever their
    // state; isHidden() tells whether a group itself was hidden.
    QCOMPARE(!panel.groupProps->isHidden(), props);
    QCOMPARE(!panel.groupActions->isHidden(), actions);
}

void tst_PluginsProperties::editStoredWhole()
{
    PluginsProperties panel;
    TQDesignerCore::instance()->reloadPlugins();
    panel.comboPlugin->setCurrentIndex(entries(panel.comboPlugin).indexOf(QStringLiteral("PBoth")));
    // The port is the one integer property of PBoth, so the first spin box found is its editor.
    auto *port = panel.properties->findChild<QSpinBox *>();
    QVERIFY(port);
    port->setValue(1502);
    const PropertyStorage stored = TQRuntime::instance()->pluginProperties.value(both->id());
    QCOMPARE(stored.propertyValueByName(QStringLiteral("port")).toInt(), 1502);
    // The host was not edited, yet it must be in the map too: an edit stores the full set of
    // properties, not just the changed one.
    QCOMPARE(stored.propertyValueByName(QStringLiteral("host")).toString(), QStringLiteral("plc"));
}

void tst_PluginsProperties::checkAndRun()
{
    PluginsProperties panel;
    TQDesignerCore *core = TQDesignerCore::instance();
    core->reloadPlugins();
    // The runtime's map outlives each panel, so the 1502 left by editStoredWhole() could still be
    // there and enable "burn" from the start.
    TQRuntime::instance()->pluginProperties[both->id()].setPropertyValue(QStringLiteral("port"), 502);
    panel.comboPlugin->setCurrentIndex(entries(panel.comboPlugin).indexOf(QStringLiteral("PBoth")));
    // Selecting an index that is already current emits no change signal, so the panel is told
    // outright to show the port just reset.
    panel.showCurrent();
    // Checked as soon as shown: burn wants a port above 1000.
    QVERIFY(!buttonOf(panel.actions_, QStringLiteral("burn"))->isEnabled());
    QVERIFY(buttonOf(panel.actions_, QStringLiteral("open"))->isEnabled());
    auto *port = panel.properties->findChild<QSpinBox *>();
    port->setValue(1500);  // the edit re-checks
    QVERIFY(buttonOf(panel.actions_, QStringLiteral("burn"))->isEnabled());
    // Back below the limit: a button once enabled must also be disabled again, while "open" stays
    // usable.
    port->setValue(15);
    QVERIFY(!buttonOf(panel.actions_, QStringLiteral("burn"))->isEnabled());
    QVERIFY(buttonOf(panel.actions_, QStringLiteral("open"))->isEnabled());
    port->setValue(2000);
    QVERIFY(buttonOf(panel.actions_, QStringLiteral("burn"))->isEnabled());

    QTest::mouseClick(buttonOf(panel.actions_, QStringLiteral("open")), Qt::LeftButton);
    QCOMPARE(both->ran, QStringList{"open"});
    // What the action set is shown, and the fresh buttons are checked.
    QStringList texts;
    // A spin box contains a line edit of its own; without this filter the port's "2000" would be
    // listed beside the host.
    for (const QLineEdit *line : panel.properties->findChildren<QLineEdit *>())
        if (!qobject_cast<QSpinBox *>(line->parentWidget()))
            texts << line->text();
    QCOMPARE(texts, QStringList{"changed"});
    // The action changed only the host, so the port is still 2000 and "burn" stays allowed.
    QVERIFY(buttonOf(panel.actions_, QStringLiteral("burn"))->isEnabled());
}

void tst_PluginsProperties::nothingLoaded()
{
    PluginsProperties panel;
    TQDesignerCore::instance()->pluginsLoader.unloadPlugins();
    // Emitted by hand, since reloadPlugins() would load the plug-ins again.
    emit TQDesignerCore::instance()->changedPlugins();
    // The built-ins stay registered with the loader until the next load;
    // an unknown id gives no current plug-in.
    panel.comboPlugin->clear();
    // The id is the entry's user data, and the current plug-in is looked up by it, not by the
    // text.
    panel.comboPlugin->addItem(QStringLiteral("gone"), 12345u);
    QVERIFY(!panel.currentPlugin());
    // With no current plug-in the call must still work and hide both groups.
    panel.showCurrent();
    QVERIFY(panel.groupProps->isHidden());
    QVERIFY(panel.groupActions->isHidden());
}

QTEST_MAIN(tst_PluginsProperties)
#include "tst_pluginsproperties.moc"
