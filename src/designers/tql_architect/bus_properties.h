#pragma once
// Modal dialog of one scheme bus, the twin of the block properties dialog
// without configuration bytes: the bus type it comes from, its user
// properties and those of the block pins it connects, the bus plug-in's
// actions, a jump to the type in the device database and a reset to the
// type's properties. Edits reach the bus only when the dialog saves; the
// reset and the plug-in's actions change it at once, and show() returns 1
// whenever the bus was changed. The main window keeps one dialog for every
// bus.

#include "core.h"
#include "scheme_item_dialog.h"
#include "ui_bus_properties.h"

#include <QList>

class BlockBusItem;

class BusProperties : public SchemeItemDialog, public Ui::BusProperties
{
    Q_OBJECT

public:
    explicit BusProperties(QWidget *parent = nullptr);
    ~BusProperties() override;

    // Loads the bus and runs the dialog; 1 when it was accepted or the bus
    // changed, 0 otherwise and for a null bus.
    int show(BlockBusItem *bus);

signals:
    void editDatabaseBus(int id);

private slots:
    void on_buttonRecreate_clicked();
    void on_buttonEditDB_clicked();
    void on_properties_resetStorageRequest(PropertyStorage *defaults);
    void on_actions__checkRequest(TQPluginBase::PluginAction action, bool *enabled);

private:
    bool hasItem() const override { return m_bus != nullptr; }
    void load() override;
    void save() override;
    // Also empties the editors, which point into the bus and its pins.
    void forget() override;
    void runPluginAction(const TQPluginBase::PluginAction &action) override;
    TQPluginBaseBus *plugin() const;

    BlockBusItem *m_bus = nullptr;
    QList<QWidget *> m_pinEditors;  // made by the last load
};
