#include "plugins_properties.h"

#include "architect_resources.h"

#include "core.h"

#include <shared/tqruntime.h>

PluginsProperties::PluginsProperties(QWidget *parent)
    : QWidget(parent)
{
    initArchitectResources();
    setupUi(this);
    scrollArea->setAutoFillBackground(false);
    scrollArea->viewport()->setAutoFillBackground(false);
    // The box is as wide as its longest plug-in name, so no name is cut.
    comboPlugin->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // After the by-name binding: an edit reaches the runtime's map before
    // the buttons are checked, so a plug-in's check sees the edited value.
    connect(properties, &PropertiesUserEditor::changed, actions_, &PropertiesActions::check);
    TQDesignerCore *core = TQDesignerCore::instance();
    connect(core, &TQDesignerCore::changedPlugins, this, &PluginsProperties::changedPlugins);
    connect(core, &TQDesignerCore::changedPluginsProperties, this,
            &PluginsProperties::changedPluginsProperties);
    groupProps->hide();
    groupActions->hide();
}

void PluginsProperties::appendEntry(TQPluginBase *plugin)
{
    m_listed.insert(plugin->id());
    comboPlugin->addItem(plugin->name(), QVariant::fromValue(uint(plugin->id())));
    // Docks squeeze a box to its minimum: that is the whole longest name.
    comboPlugin->setMinimumWidth(comboPlugin->sizeHint().width());
}

void PluginsProperties::changedPlugins()
{
    const QMap<unsigned int, PropertyStorage> &stored = TQRuntime::instance()->pluginProperties;
    comboPlugin->blockSignals(true);
    comboPlugin->clear();
    m_withoutActions.clear();
    m_listed.clear();
    for (const TQPluginsLoader::PluginInfo &info :
         TQDesignerCore::instance()->pluginsLoader.loadedPlugins()) {
        if (!info.plugin)
            continue;
        const quint32 id = info.plugin->id();
        if (info.plugin->addProjectActions().isEmpty()) {
            m_withoutActions.insert(id);
            if (stored.value(id).isEmpty())
                continue;
        }
        appendEntry(info.plugin);
    }
    comboPlugin->blockSignals(false);
    showCurrent();
}

void PluginsProperties::changedPluginsProperties()
{
    const QMap<unsigned int, PropertyStorage> &stored = TQRuntime::instance()->pluginProperties;
    for (const TQPluginsLoader::PluginInfo &info :
         TQDesignerCore::instance()->pluginsLoader.loadedPlugins()) {
        if (!info.plugin)
            continue;
        const quint32 id = info.plugin->id();
        if ((!m_withoutActions.contains(id) || !stored.value(id).isEmpty()) && !m_listed.contains(id))
            appendEntry(info.plugin);
    }
    showCurrent();
}

TQPluginBase *PluginsProperties::currentPlugin()
{
    const int index = comboPlugin->currentIndex();
    if (index < 0 || index >= comboPlugin->count())
        return nullptr;
    return TQDesignerCore::instance()->pluginsLoader.getPlugin(comboPlugin->itemData(index).toUInt()).plugin;
}

void PluginsProperties::showCurrent()
{
    on_comboPlugin_currentIndexChanged(comboPlugin->currentIndex());
}

void PluginsProperties::on_comboPlugin_currentIndexChanged(int)
{
    TQPluginBase *plugin = currentPlugin();
    if (!plugin) {
        properties->setStorage(nullptr);
        actions_->clear();
        groupProps->hide();
        groupActions->hide();
        return;
    }
    m_shown = TQRuntime::instance()->pluginProperties.value(plugin->id());
    properties->setStorage(&m_shown);
    // Hidden properties count: a list of hidden ones shows an empty group.
    groupProps->setVisible(!m_shown.isEmpty());
    const QList<TQPluginBase::PluginAction> actions = plugin->addProjectActions();
    actions_->setActions(actions);
    groupActions->setVisible(!actions.isEmpty());
    // Checked at once: a button the plug-in refuses never shows enabled,
    // also right after an action ran.
    actions_->check();
}

void PluginsProperties::on_properties_changed()
{
    TQPluginBase *plugin = currentPlugin();
    if (!plugin)
        return;
    properties->applyProperties();
    TQRuntime::instance()->pluginProperties[plugin->id()] = m_shown;
}

void PluginsProperties::on_actions__checkRequest(TQPluginBase::PluginAction action, bool *ret)
{
    if (TQPluginBase *plugin = currentPlugin())
        *ret = plugin->checkProjectAction(action);
}

void PluginsProperties::on_actions__executeAction(TQPluginBase::PluginAction action)
{
    TQPluginBase *plugin = currentPlugin();
    if (!plugin)
        return;
    plugin->runProjectAction(action);
    showCurrent();
}
