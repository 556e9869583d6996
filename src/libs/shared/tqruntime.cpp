#include "tqruntime.h"

#include <kel/qnbconfig.h>

TQRuntime::TQRuntime()
    : connection(QString())
{}

TQRuntime *TQRuntime::instance()
{
    static TQRuntime runtime;
    return &runtime;
}

void TQRuntime::setServerData(const TQL::ServerData &data)
{
    serverData = data;
    pluginProperties = data.pluginProperties;
}

void TQRuntime::openFromCmdFile()
{
    QNBConfig config(QStringLiteral("_ui_config_"));
    const QString dat = config.value(QStringLiteral("dat"));
    if (!dat.isEmpty()) {
        TQL::ServerData data;
        data.load(dat);  // an unreadable file leaves the record empty
        setServerData(data);
    }
    const QString var = config.value(QStringLiteral("var"));
    if (!var.isEmpty())
        variables = TQL::ScriptVariable::loadFromFile(var, 1);
    cache.clear();
    cache.build(serverData.root, QString());
}

void TQRuntime::setFormObjects(const QList<QObject *> &objects)
{
    formObjects.clear();
    formObjects.reserve(objects.size());
    for (QObject *object : objects)
        formObjects.append(object);
}
