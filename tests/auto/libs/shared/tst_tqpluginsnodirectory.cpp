// Built into a folder without TQ_Plugins beside it or in its prefix.
#include <shared/tqpluginsloader.h>

#include <QtTest>

namespace {

class BuiltinPacket : public TQPluginBasePacket
{
public:
    QString name() const override { return QStringLiteral("HexLang"); }
};

const bool registered = [] {
    TQPluginsLoader::addBuiltinPlugin(new BuiltinPacket);
    return true;
}();

QStringList lines;
void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    lines.append(text);
}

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
        QtMessageHandler previous = qInstallMessageHandler(collect);
        const bool found = loader.loadPlugins();
        qInstallMessageHandler(previous);
        QVERIFY(!found);
        QVERIFY(lines.contains("[TQPluginsLoader::loadPlugins] Can`t find \"TQ_Plugins\" directory!"));
        QCOMPARE(QDir::currentPath(), cwd);
        const TQPluginsLoader::PluginInfo hex = loader.getPlugin("HexLang", TQPluginBase::Packet);
        QCOMPARE(hex.file, QString("-"));
        QVERIFY(hex.plugin);
        QCOMPARE(loader.loadedPlugins().size(), 1);
    }
};

QTEST_MAIN(tst_TQPluginsNoDirectory)
#include "tst_tqpluginsnodirectory.moc"
