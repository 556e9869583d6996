// A plug-in library as every real one is built: three kinds, one TQL_PLUGIN.
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace {

class ValidBlock : public TQPluginBaseBlock
{
public:
    ~ValidBlock() override { qDebug("test plugin deleted: X"); }
    QString name() const override { return QStringLiteral("X"); }
    QString version() const override { return QStringLiteral("1.0"); }
};

class ValidPacket : public TQPluginBasePacket
{
public:
    ~ValidPacket() override { qDebug("test plugin deleted: TestPacket"); }
    QString name() const override { return QStringLiteral("TestPacket"); }
    int flags() const override { return 5; }
    int receiveSize() override { return 7; }
    // A timer that outlives the plug-in: its slot object is this library's.
    void init() override
    {
        QTimer::singleShot(200, qApp, [] { qApp->setObjectName(QStringLiteral("tick from TestPacket")); });
    }
};

class ValidExtra : public TQPluginBaseExtra
{
public:
    ~ValidExtra() override { qDebug("test plugin deleted: TestExtra"); }
    QString name() const override { return QStringLiteral("TestExtra"); }
    QString deviceWatcherRequest() override { return QStringLiteral("DA 71"); }
};

// Runs when the library is really closed: at the end of the process.
struct LibraryLifetime
{
    ~LibraryLifetime() { qDebug("test library closed: valid"); }
} lifetime;

}  // namespace

TQL_PLUGIN(ValidBlock, ValidPacket, ValidExtra)
