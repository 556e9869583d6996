/*
 * Answers the device watcher's queries from two values fixed at construction: the family, from
 * which ModuleFrame derives the frame patterns, and the texts.
 */
#include "modulewatcherplugin.h"

// Copying Texts copies only its pointers, so the strings must outlive the plug-in; string literals
// do. They are read as Latin-1.
ModuleWatcherPlugin::ModuleWatcherPlugin(ModuleFrame::Family family, const Texts &texts)
    : m_family(family)
    , m_texts(texts)
{}

QString ModuleWatcherPlugin::name() const
{
    return QLatin1String(m_texts.name);
}

QString ModuleWatcherPlugin::description() const
{
    return QString();
}

QString ModuleWatcherPlugin::version() const
{
    return QStringLiteral("0.1");
}

QString ModuleWatcherPlugin::deviceWatcherRequest()
{
    return ModuleFrame::watcherRequest(m_family);
}

QString ModuleWatcherPlugin::deviceWatcherAnswer()
{
    return ModuleFrame::watcherAnswer(m_family);
}

QString ModuleWatcherPlugin::deviceWatcherDesignerName()
{
    return QLatin1String(m_texts.designerName);
}

QString ModuleWatcherPlugin::deviceWatcherDesignerPath()
{
    return QLatin1String(m_texts.designerPath);
}

QIcon ModuleWatcherPlugin::deviceWatcherDesignerIcon()
{
    return QIcon(QLatin1String(m_texts.icon));
}
