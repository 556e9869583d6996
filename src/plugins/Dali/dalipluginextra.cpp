/*
 * Supplies fixed texts and an icon through which a host can look for gateways and offer the
 * designer; apart from registering the icon's resources, it keeps no state.
 */
#include "dalipluginextra.h"

#include "daliconstants.h"

DALIPluginExtra::DALIPluginExtra()
{
    // The icon lives in the library's own resources.
    Q_INIT_RESOURCE(dali);
}

QString DALIPluginExtra::name() const
{
    return QLatin1String(Dali::ExtraPluginName);
}

QString DALIPluginExtra::description() const
{
    return QString();
}

QString DALIPluginExtra::version() const
{
    return QStringLiteral("0.1");
}

QString DALIPluginExtra::deviceWatcherRequest()
{
    return QStringLiteral("da 71 ff 22 0 0 ef");
}

QString DALIPluginExtra::deviceWatcherAnswer()
{
    // The %0 stands where receivePacket() reads the gateway address, right after da 71.
    return QStringLiteral("da 71 %0 23 0 0 ef");
}

QString DALIPluginExtra::deviceWatcherDesignerName()
{
    return QStringLiteral("DALI Designer");
}

QString DALIPluginExtra::deviceWatcherDesignerPath()
{
    return QStringLiteral("dali_designer");
}

QIcon DALIPluginExtra::deviceWatcherDesignerIcon()
{
    return QIcon(QStringLiteral(":/icons/DALI-designer.png"));
}
