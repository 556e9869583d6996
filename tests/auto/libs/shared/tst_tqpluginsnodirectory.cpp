// Built into a folder without TQ_Plugins beside it or in its prefix.
#include <common/messagecapture.h>
#include <shared/tqpluginsloader.h>

#include <QtTest>

namespace {

class BuiltinPacket : public TQPluginBasePacket
{
public:
    QString name() const override { return QStringLiteral("HexLang"); }
};

// Runs during static initialisation, before main creates the test object, so the plug-in is
// already registered when the test builds its loader. The variable exists to give the lambda a
// place to run.
const bool registered = [] {
    TQPluginsLoader::addBuiltinPlugin(new BuiltinPacket);
    return true;
}();

}  // namespace

class tst_TQPluginsNoDirectory : public QObject
{
    Q_OBJECT

private slots:
    void builtinsWithoutDirectory()
    {
        QVERIFY(registered);
        const QString cwd = QDir::currentPath();
        TQPluginsLoader loader;
        bool found;
        QStringList lines;
        {
            // The inner scope ends the capture before the checks start, so the result and the
            // lines are copied out while log still exists.
            MessageCapture log(MessageCapture::Quiet);
            found = loader.loadPlugins();
            lines = log.lines();
        }
        QVERIFY(!found);
        QVERIFY(lines.contains("[TQPluginsLoader::loadPlugins] Can`t find \"TQ_Plugins\" directory!"));
        QCOMPARE(QDir::currentPath(), cwd);
        const TQPluginsLoader::PluginInfo hex = loader.getPlugin("HexLang", TQPluginBase::Packet);
        // A built-in comes from no file, and a dash stands in that field.
        QCOMPARE(hex.file, QString("-"));
        QVERIFY(hex.plugin);
        QCOMPARE(loader.loadedPlugins().size(), 1);
    }
};

QTEST_MAIN(tst_TQPluginsNoDirectory)
#include "tst_tqpluginsnodirectory.moc"
