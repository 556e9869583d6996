// The loaded plug-ins window: one row per plug-in of the core's loader
// (the test folder's library and a built-in registered here), refilled
// when shown and when the core reloads, and the help window's page.

#include <tql_architect/core.h>
#include <tql_architect/help_window.h>
#include <tql_architect/plugins_window.h>

#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Overrides nothing it need not: the base texts show.
class Bare : public TQPluginBase
{
public:
    QString name() const override { return QStringLiteral("Bare"); }
};

QStringList rowOf(const QTreeWidget *tree, const QString &name)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = tree->topLevelItem(i);
        if (item->text(0) == name) {
            QStringList cells;
            for (int c = 0; c < tree->columnCount(); ++c)
                cells << item->text(c);
            return cells;
        }
    }
    return {};
}

}  // namespace

class tst_PluginsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyList();
    void rows_data();
    void rows();
    void reloadRefills();
    void helpPage();
};

void tst_PluginsWindow::initTestCase()
{
    TQPluginsLoader::addBuiltinPlugin(new Bare);
}

void tst_PluginsWindow::emptyList()
{
    TQDesignerCore::instance()->pluginsLoader.unloadPlugins();
    TQDesignerPlugins window;
    window.updateList();
    QCOMPARE(window.tree->topLevelItemCount(), 0);
    QCOMPARE(window.tree->columnCount(), 5);
    const QTreeWidgetItem *header = window.tree->headerItem();
    QCOMPARE(
        (QStringList{header->text(0), header->text(1), header->text(2), header->text(3), header->text(4)}),
        (QStringList{"Name", "Version", "Type", "Library", "Description"}));
    QCOMPARE(window.windowTitle(), QStringLiteral("TQ Architect - Loaded plugins"));
}

void tst_PluginsWindow::rows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("row");
    QTest::newRow("built-in, nothing overridden")
        << "Bare" << QStringList{"Bare", "0.0", "None", "-", "No description"};
    QTest::newRow("bus from a library")
        << "LineA" << QStringList{"LineA", "0.0", "Bus", "libtst_architect_plugins.so", "Bus plugin"};
    QTest::newRow("block from a library")
        << "Probe" << QStringList{"Probe", "0.0", "Block", "libtst_architect_plugins.so", "Block plugin"};
    QTest::newRow("packet built in") << "HexLang" << QStringList{"HexLang", "", "Packet", "-", ""};
}

void tst_PluginsWindow::rows()
{
    QFETCH(QString, name);
    QFETCH(QStringList, row);
    TQDesignerCore::instance()->reloadPlugins();
    TQDesignerPlugins window;
    window.show();  // showing fills the list
    const QStringList cells = rowOf(window.tree, name);
    QCOMPARE(cells.size(), 5);
    // Texts a plug-in chooses itself (the built-in packet plug-in's version
    // and description) are not this window's to fix.
    for (int c = 0; c < 5; ++c) {
        if (!row.at(c).isEmpty())
            QCOMPARE(cells.at(c), row.at(c));
    }
}

void tst_PluginsWindow::reloadRefills()
{
    TQDesignerCore *core = TQDesignerCore::instance();
    core->reloadPlugins();
    TQDesignerPlugins window;
    window.show();
    const int rows = window.tree->topLevelItemCount();
    QVERIFY(rows >= 4);
    core->pluginsLoader.unloadPlugins();
    QCOMPARE(window.tree->topLevelItemCount(), rows);  // never edited in place
    // The rows of the library's plug-ins outlive its unload and are
    // dropped when the reload refills the list.
    QSignalSpy changed(core, &TQDesignerCore::changedPlugins);
    QTest::mouseClick(window.buttonReload, Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(window.tree->topLevelItemCount(), rows);
    // Refilled even while hidden.
    window.hide();
    core->pluginsLoader.unloadPlugins();
    emit core->changedPlugins();
    QCOMPARE(window.tree->topLevelItemCount(), 0);
}

void tst_PluginsWindow::helpPage()
{
    HelpWindow help;
    QCOMPARE(help.objectName(), QStringLiteral("HelpWindow"));
    QCOMPARE(help.size(), QSize(608, 515));
    const QString html = help.browser()->toHtml();
    QVERIFY(help.browser()->toPlainText().startsWith(QStringLiteral("Device command packets")));
    QVERIFY(html.contains(QStringLiteral("<table")));
    // The page reads as text: paragraphs written over several lines keep a
    // blank between their lines, and the examples keep their lines.
    const QString text = help.browser()->toPlainText();
    for (const QString &phrase : {QStringLiteral("the bytes of one frame. The packet plug-in"),
                                  QStringLiteral("reads that description; the built-in plug-in"),
                                  QStringLiteral("given in brackets; scripts pass the values"),
                                  QStringLiteral("qword, sqword, float")})
        QVERIFY2(text.contains(phrase), qPrintable(phrase + QStringLiteral(" in:\n") + text));
    QVERIFY2(text.contains(QStringLiteral("two constant bytes, then argument 0\nAA %1(word~)[level] 55")),
             qPrintable(text));
    // Then the scheme: how a bus is drawn and joined, and what the server
    // data needs.
    for (const QString &phrase :
         {QStringLiteral("Schemes: buses and server data"),
          QStringLiteral("from a pin, let go on a bus line or node"), QStringLiteral("Bus has a free end"),
          QStringLiteral("What generation needs"), QStringLiteral("No object in the server data")})
        QVERIFY2(text.contains(phrase), qPrintable(phrase + QStringLiteral(" in:\n") + text));
}

QTEST_MAIN(tst_PluginsWindow)
#include "tst_pluginswindow.moc"
