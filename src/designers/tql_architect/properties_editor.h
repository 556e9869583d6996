#pragma once
// Editor of a list of named, typed properties: one row per property with
// its name, flags, value type, value ("Default") and comment, and buttons
// to add, clone, add the defaults, move, remove and clear rows, with a
// filter line. It edits the rows only; the owning window loads a list
// (on_buttonPropClear_clicked, then addProperties), reads it back with
// properties() and listens to propertiesChanged().
//
// Rows of Internal properties are greyed and cannot be selected or edited,
// but they stay in the list. Properties a plug-in contributed (flag bit
// PluginPropertyBit) show the plug-in icon in their flags cell. Names stay
// unique: Add, Clone and a rename all pass through uniqueName, since a
// property list keeps one property per name. GUI thread only.

#include "ui_properties_editor.h"
#include <kel/propertystorage.h>

#include <QIcon>
#include <QList>
#include <QWidget>

class FlagsDelegate;
class QTreeWidgetItem;
class QVariantEdit;
class VariantTypeDelegate;

class PropertiesEditor : public QWidget, public Ui::PropertiesEditor
{
    Q_OBJECT

public:
    explicit PropertiesEditor(QWidget *parent = nullptr);
    ~PropertiesEditor() override;

    // The rows in order, hidden ones included; the value carries its type.
    PropertyStorage properties() const;
    // Appends a row per property, then filters and relayouts.
    void addProperties(const PropertyStorage &storage);
    QTreeWidgetItem *addProperty(const PropertyStorage::Property &property);
    // The name made unique against every row's name.
    QString uniqueName(const QString &name) const;

    // What "Add default" offers; set by the owning window.
    QList<PropertyStorage::Property> defaultProperties;

    // The value editor of a row.
    QVariantEdit *valueEditor(QTreeWidgetItem *row) const;
    // While propertiesChanged() announces a value typed or picked in a
    // row: that row's value editor; null for the buttons' changes and
    // outside the signal. Lets a listener tell one edit going on from the
    // next.
    QVariantEdit *editingValue() const { return m_editing; }
    FlagsDelegate *flagsDelegate() const { return m_flagsDelegate; }
    VariantTypeDelegate *typeDelegate() const { return m_typeDelegate; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void propertiesChanged();

public slots:
    void reloadPlugins();
    void addDefaultProperties();
    void filterList();
    // The default value of type into the value editor ve_ (queued after a
    // type edit). An editor that no row holds any longer is left alone.
    void setVariantValue(void *ve_, int type);
    void updateTreeLayout();

    void on_buttonPropAdd_clicked();
    void on_buttonPropDup_clicked();
    void on_buttonPropDefault_clicked();
    void on_buttonPropDelete_clicked();
    void on_buttonPropClear_clicked();
    void on_buttonPropUp_clicked();
    void on_buttonPropDown_clicked();
    void on_treeProps_itemChanged(QTreeWidgetItem *item, int column);

private:
    QVariantEdit *newValueEditor(QTreeWidgetItem *row, const QVariant &value, bool enabled);
    QStringList names(const QTreeWidgetItem *except = nullptr) const;
    void moveSelected(int step);

    FlagsDelegate *m_flagsDelegate;
    VariantTypeDelegate *m_typeDelegate;
    QVariantEdit *m_editing = nullptr;
    QIcon m_pluginIcon;
};

// The text form of a value that the list's filter searches.
QString propertyValueText(const QVariant &value);
