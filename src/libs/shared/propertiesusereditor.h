#pragma once
// Grid editor of a PropertyStorage: one row per property the user may see,
// with its name, a value editor, its comment and a button that puts the
// default value back. The storage changes only when the owner calls
// applyProperties(); defaults come from the owner through
// resetStorageRequest.
//
// Flags (TQL::PropertyFlag): Hidden properties get no row unless they are
// Labels; a Label is one centred line "name value (comment)"; Fixed and
// Internal properties have a disabled editor; Fixed ones have no reset
// button.
//
// The editor keeps a plain pointer to the storage: its owner keeps the
// storage alive while the editor refers to it, or sets a null storage
// first. GUI thread only.

#include <QList>
#include <QWidget>
#include <shared/tql_shared_export.h>

class PropertyStorage;
class QGridLayout;

class TQL_SHARED_EXPORT PropertiesUserEditor : public QWidget
{
    Q_OBJECT

public:
    explicit PropertiesUserEditor(QWidget *parent = nullptr);
    ~PropertiesUserEditor() override;

    // Rebuilds the rows for the storage (may be null) and remembers it.
    void setStorage(PropertyStorage *storage);
    // Writes every editor's value into the remembered storage.
    void applyProperties();
    // Deletes all rows; the storage stays remembered.
    void clear();
    bool isEmpty() const;
    // Whether rows built from now on get a reset button.
    void setResetButtonsVisible(bool visible);

signals:
    // The owner fills the given, empty storage with the default properties
    // (at least the one asked for) during the emission.
    void resetStorageRequest(PropertyStorage *defaults);
    // A row editor reported a new value.
    void changed();

private slots:
    void buttonReset_clicked();

private:
    QList<QWidget *> m_rowWidgets;
    PropertyStorage *m_storage = nullptr;
    bool m_resetButtons = true;
    QGridLayout *m_layout;
};
