/*
 * Shows one scheme bus at a time and moves its properties and those of its pins between the bus
 * and the editor widgets. show() sets the bus, load() fills the widgets and builds a pin editor,
 * save() applies them and forget() empties them. The bus type is looked up in the project's
 * storage each time it is needed, and the plug-in through the core.
 */
#include "bus_properties.h"

#include "architect_resources.h"
#include <designer_tools/pins_user_editor.h>
#include <kel/blockbusitem.h>

#include <QPushButton>

BusProperties::BusProperties(QWidget *parent)
    : SchemeItemDialog(parent)
{
    initArchitectResources();
    setupUi(this);
    connect(properties, &PropertiesUserEditor::changed, actions_, &PropertiesActions::check);
}

BusProperties::~BusProperties() = default;

TQPluginBaseBus *BusProperties::plugin() const
{
    return qobject_cast<TQPluginBaseBus *>(TQDesignerCore::instance()->busPlugin(m_bus));
}

int BusProperties::show(BlockBusItem *bus)
{
    m_bus = bus;
    if (!bus)
        return 0;
    return runModal();
}

void BusProperties::load()
{
    if (!m_bus)
        return;
    groupProps->hide();
    groupActions->hide();
    groupBlockPins->hide();

    const BusType type = TQDesignerCore::instance()->databaseStorage()->srcBus(m_bus);
    labelID->setText(QString::number(type.id));
    labelName->setText(type.name);
    labelDescription->setText(type.description);

    // Deleting a widget also takes it out of its layout, so after this the count of
    // layoutBlockPins no longer includes editors from the previous load.
    qDeleteAll(m_pinEditors);
    m_pinEditors.clear();
    properties->setStorage(m_bus);
    groupProps->setVisible(!properties->isEmpty());
    if (TQPluginBaseBus *p = plugin())
        actions_->setActions(p->addActions(m_bus));
    else
        actions_->clear();
    groupActions->setVisible(!actions_->isEmpty());

    auto *pins = new PinsUserEditor;
    pins->setBus(m_bus);
    if (pins->isEmpty()) {
        // The editor has no parent until addWidget() gives it one, so an unused one must be
        // deleted here.
        delete pins;
    } else {
        layoutBlockPins->addWidget(pins);
        m_pinEditors.append(pins);
    }
    groupBlockPins->setVisible(layoutBlockPins->count() > 0);
    actions_->check();
}

void BusProperties::save()
{
    if (!m_bus)
        return;
    properties->applyProperties();
    for (PinsUserEditor *pins : findChildren<PinsUserEditor *>())
        pins->applyProperties();
    actions_->check();
}

void BusProperties::forget()
{
    // Cleared first, so that a check triggered while the editors are emptied finds no bus.
    m_bus = nullptr;
    properties->setStorage(nullptr);
    qDeleteAll(m_pinEditors);
    m_pinEditors.clear();
}

void BusProperties::on_buttonRecreate_clicked()
{
    if (!m_bus)
        return;
    // The editor points into the property list that the assignment below replaces, so it is
    // detached first; load() attaches it again.
    properties->setStorage(nullptr);
    static_cast<PropertyStorage &>(*m_bus) =
        TQDesignerCore::instance()->databaseStorage()->srcBus(m_bus).properties;
    // Makes show() return 1 even if the dialog is then cancelled, as the bus has already changed.
    markChanged();
    load();
}

void BusProperties::on_buttonEditDB_clicked()
{
    if (!m_bus)
        return;
    // The edits are stored before the signal goes out, so its receiver works with the current bus.
    save();
    emit editDatabaseBus(TQDesignerCore::instance()->databaseStorage()->srcBus(m_bus).id);
    accept();
}

void BusProperties::on_properties_resetStorageRequest(PropertyStorage *defaults)
{
    if (m_bus && defaults)
        *defaults = TQDesignerCore::instance()->databaseStorage()->srcBus(m_bus).properties;
}

void BusProperties::on_actions__checkRequest(TQPluginBase::PluginAction action, bool *enabled)
{
    // The plug-in sees the stored properties, not the ones being typed.
    if (TQPluginBaseBus *p = m_bus ? plugin() : nullptr)
        if (enabled)
            *enabled = p->checkAction(m_bus, action);
}

void BusProperties::runPluginAction(const TQPluginBase::PluginAction &action)
{
    TQDesignerCore::instance()->pluginBusAction(m_bus, action);
}
