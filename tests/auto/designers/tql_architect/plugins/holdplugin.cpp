// A plug-in that holds the system designer's start while a test looks at
// the splash: the window loads its plug-ins while it is being built, after
// the splash shows and before the window does, and this one's object waits
// there until the file that TQL_TEST_START_HOLD names exists (at most a
// minute; without the variable it does not wait).
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace {

class Hold : public TQPluginBaseExtra
{
public:
    Hold()
    {
        const QString file = qEnvironmentVariable("TQL_TEST_START_HOLD");
        const QDeadlineTimer deadline(60000);
        while (!file.isEmpty() && !QFileInfo::exists(file) && !deadline.hasExpired())
            QThread::msleep(20);
    }
    QString name() const override { return QStringLiteral("Hold"); }
};

}  // namespace

TQL_PLUGIN(Hold)
