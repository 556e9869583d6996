// A panel form made in Qt Designer, end to end: the project handed over as
// the server project designer hands it (the demo's server data and
// variables files from the demo's own maker, named by a private hand-off),
// an in-process form editor with the panel collection, a button put on the
// form and given the lamp's command through its "Assign command ..." menu,
// the form saved as the editor writes it and packed with the demo's blocks
// by the demo's maker. The real server runs the package; the demo's device
// simulator answers on a socat pseudo-terminal pair; a scripted panel
// clicks the button and the lamp frame reaches the simulator. Everything
// runs in a private network namespace, so the server's fixed port is its
// own.

#include <common/boxanswerer.h>
#include <common/demoproject.h>
#include <common/dialogdriver.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/scriptedpanel.h>
#include <common/serverrig.h>
#include <common/testfiles.h>

#include <shared/designerhandoff.h>
#include <shared/tqruntime.h>
#include <widgets/tqlbutton.h>

#include <QtDesigner/QDesignerComponents>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerIntegration>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QDesignerWidgetFactoryInterface>
#include <QtDesigner/QExtensionManager>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <QAction>
#include <QPluginLoader>
#include <QSaveFile>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString AccessKey = QStringLiteral("demo");

const QByteArray Script = R"(
function server_started() {
    TQL.log("Designed form running", 1);
}
)";

// An empty form as Designer starts a new widget form.
const char EmptyForm[] = R"(<ui version="4.0">
 <class>Panel</class>
 <widget class="QWidget" name="Panel">
  <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>200</height></rect></property>
 </widget>
</ui>)";

}  // namespace

class tst_DesignerFormE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void designedButtonDrivesTheLamp();

private:
    // The form made in the editor, with the lamp button, saved at path.
    bool designForm(const QString &path);
    QByteArray simulatorOutput();

    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    QString m_serverTty;
    TestProcess *m_simulator = nullptr;
    QPluginLoader m_collection;
    QDesignerFormEditorInterface *m_core = nullptr;
};

void tst_DesignerFormE2E::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; this test needs it");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    // This process plays the panel and Designer: its per-user folders (the
    // runtime folder the hand-off goes to, the panel's key store) are the
    // rig's.
    QVERIFY(m_rig->home().apply());
    m_serverTty = m_rig->deviceLine();
    QString error;
    m_simulator = m_rig->startDemoDevice(m_pty, &error);
    QVERIFY2(m_simulator, qPrintable(error));
}

void tst_DesignerFormE2E::cleanupTestCase()
{
    delete m_core;
    m_core = nullptr;
    if (m_rig && !m_rig->stopServer())
        qWarning().noquote() << "server output:\n" << m_rig->serverOutput(true).right(4000);
    m_rig.reset();
    m_pty.stop();
}

QByteArray tst_DesignerFormE2E::simulatorOutput()
{
    QCoreApplication::processEvents();
    return m_simulator ? m_simulator->output() : QByteArray();
}

bool tst_DesignerFormE2E::designForm(const QString &path)
{
    // The demo's server data and variables files as its maker writes them
    // (it packs the demo's own form meanwhile), handed over as the server
    // project designer does: a private hand-off named by the environment.
    if (DemoProject::pack(*m_rig, QStringLiteral("handoff"), QStringLiteral(TQL_DEMO_PROJECT_DIR "/panel.ui"),
                          Script, m_serverTty)
            .isEmpty())
        return false;
    const QString handOff = DesignerHandOff::writePrivate(
        m_rig->path(QStringLiteral("handoff/work")), QStringLiteral("demo.dat"), QStringLiteral("demo.var"));
    if (handOff.isEmpty())
        return false;
    qputenv(DesignerHandOff::EnvironmentVariable, QFile::encodeName(handOff));

    // Designer's start: the form editor, its plug-ins, the collection from
    // the build's plug-in folder, each plug-in initialised.
    QCoreApplication::addLibraryPath(qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/plugins"));
    m_core = QDesignerComponents::createFormEditor(nullptr);
    QDesignerComponents::initializePlugins(m_core);
    new QDesignerIntegration(m_core, m_core);
    m_collection.setFileName(qEnvironmentVariable("TQL_BINARY_DIR")
                             + QStringLiteral("/plugins/designer/libtql_widgets_designer.so"));
    auto *collection = qobject_cast<QDesignerCustomWidgetCollectionInterface *>(m_collection.instance());
    if (!collection) {
        qWarning().noquote() << "[tst_DesignerFormE2E]" << m_collection.errorString();
        return false;
    }
    for (QDesignerCustomWidgetInterface *widget : collection->customWidgets())
        widget->initialize(m_core);
    qunsetenv(DesignerHandOff::EnvironmentVariable);
    if (!TQRuntime::instance()->serverData.root.children.contains(QStringLiteral("Lamp"))) {
        qWarning("[tst_DesignerFormE2E] the hand-off did not bring the lamp");
        return false;
    }

    // A new form and a button put on it, as a drop from the widget box does.
    QDesignerFormWindowInterface *form = m_core->formWindowManager()->createFormWindow(nullptr);
    if (!form->setContents(QString::fromLatin1(EmptyForm)))
        return false;
    QWidget *widget =
        m_core->widgetFactory()->createWidget(QStringLiteral("TQLButton"), form->mainContainer());
    auto *button = qobject_cast<TQLButton *>(widget);
    if (!button)
        return false;
    button->setObjectName(QStringLiteral("buttonLamp"));
    form->manageWidget(button);
    form->clearSelection(false);
    form->selectWidget(button, true);
    form->cursor()->setProperty(QStringLiteral("geometry"), QRect(20, 20, 160, 48));
    form->cursor()->setProperty(QStringLiteral("text"), QStringLiteral("Lamp on"));

    // Its menu: the lamp's command picked in the project tree, 100 typed
    // for its argument.
    auto *menu = qt_extension<QDesignerTaskMenuExtension *>(m_core->extensionManager(), button);
    if (!menu)
        return false;
    bool picked = false;
    DialogDriver<QDialog> driver(
        [&picked](QDialog *dialog) {
            auto *tree = dialog->findChild<QTreeWidget *>();
            const QList<QTreeWidgetItem *> items =
                tree ? tree->findItems(QStringLiteral("set(level)"), Qt::MatchRecursive | Qt::MatchExactly)
                     : QList<QTreeWidgetItem *>();
            picked = !items.isEmpty();
            if (picked)
                tree->setCurrentItem(items.first());
            picked ? dialog->accept() : dialog->reject();
        },
        QStringLiteral("TQLButtonMenuExtension"));
    BoxAnswerer answerer;
    answerer.setInputs({QStringLiteral("100")});
    menu->preferredEditAction()->trigger();
    if (!picked || button->command() != QLatin1String("Lamp.set(100)")) {
        qWarning().noquote() << "[tst_DesignerFormE2E] the button's command is" << button->command();
        return false;
    }

    // Saved as Designer saves a form: its contents, written whole.
    form->setFileName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(form->contents().toUtf8()) < 0 || !file.commit())
        return false;
    form->setDirty(false);
    delete form;
    return true;
}

void tst_DesignerFormE2E::designedButtonDrivesTheLamp()
{
    const QString formPath = m_rig->path(QStringLiteral("designed-form/panel.ui"));
    QVERIFY(designForm(formPath));
    QVERIFY(TestFiles::readFile(formPath).contains("Lamp.set(100)"));

    const QString package =
        DemoProject::pack(*m_rig, QStringLiteral("designed"), formPath, Script, m_serverTty);
    QVERIFY(!package.isEmpty());
    QString error;
    QVERIFY2(m_rig->startServer(package, &error), qPrintable(error));

    ScriptedPanel panel;
    QVERIFY(panel.connect());
    QVERIFY2(panel.admit(AccessKey, &error), qPrintable(error));
    QVERIFY(panel.widget<TQLButton>(QStringLiteral("buttonLamp")));
    QVERIFY(panel.press(QStringLiteral("buttonLamp")));
    QVERIFY2(waitUntil(
                 [&] {
                     panel.pump();
                     return simulatorOutput().contains("rx a1 01 64");
                 },
                 20000),
             simulatorOutput().constData());
}

TQL_NETNS_TEST_MAIN(tst_DesignerFormE2E)
#include "tst_designerform_e2e.moc"
