#pragma once
// The project properties of each loaded plug-in, edited for the open
// project, and the plug-ins' project actions as buttons. The values live
// in the runtime's plug-in properties; this panel only reads and writes
// that map and never touches a file.

#include "ui_plugins_properties.h"

#include <shared/tqpluginbase.h>

#include <QSet>
#include <QWidget>

class PluginsProperties : public QWidget, public Ui::PluginsProperties
{
    Q_OBJECT

public:
    explicit PluginsProperties(QWidget *parent = nullptr);

    // The plug-in of the current entry; null when there is none or the
    // loader no longer knows its id.
    TQPluginBase *currentPlugin();
    // Shows the current entry again, reading everything anew.
    void showCurrent();

private slots:
    void changedPlugins();
    void changedPluginsProperties();
    void on_comboPlugin_currentIndexChanged(int index);
    void on_properties_changed();
    void on_actions__checkRequest(TQPluginBase::PluginAction action, bool *ret);
    void on_actions__executeAction(TQPluginBase::PluginAction action);

private:
    void appendEntry(TQPluginBase *plugin);

    PropertyStorage m_shown;  // edited in place by the editor
    QSet<quint32> m_listed;
    QSet<quint32> m_withoutActions;
};
