/*
 * Fills a tree with one row per loaded plug-in, built from scratch on each refresh, so no row is
 * updated in place. Two triggers lead to updateList(): the core's changedPlugins signal and the
 * show event. The reload button only calls the core; the list follows when the core sends that
 * signal.
 */
#include "plugins_window.h"

#include "architect_resources.h"

#include "core.h"

#include <QMetaEnum>

TQDesignerPlugins::TQDesignerPlugins(QWidget *parent)
    : QDialog(parent)
{
    initArchitectResources();
    setupUi(this);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TQDesignerCore *core = TQDesignerCore::instance();
    connect(buttonReload, &QPushButton::clicked, core, &TQDesignerCore::reloadPlugins);
    connect(core, &TQDesignerCore::changedPlugins, this, &TQDesignerPlugins::updateList);
}

void TQDesignerPlugins::updateList()
{
    tree->clear();
    QMap<int, QString> kinds;
    const QMetaObject &meta = TQPluginBase::staticMetaObject;
    const int index = meta.indexOfEnumerator("PluginType");
    // The index is -1 when the enumeration is not known to the meta-object; the kind column then
    // stays blank.
    if (index >= 0) {
        const QMetaEnum kind = meta.enumerator(index);
        for (int i = 0; i < kind.keyCount(); ++i)
            kinds.insert(kind.value(i), QString::fromLatin1(kind.key(i)));
    }
    for (const TQPluginsLoader::PluginInfo &info :
         TQDesignerCore::instance()->pluginsLoader.loadedPlugins()) {
        if (!info.plugin)
            continue;
        tree->addTopLevelItem(
            new QTreeWidgetItem({info.plugin->name(), info.plugin->version(),
                                 kinds.value(info.plugin->type()), info.file, info.plugin->description()}));
    }
}

void TQDesignerPlugins::showEvent(QShowEvent *event)
{
    updateList();
    QDialog::showEvent(event);
}
