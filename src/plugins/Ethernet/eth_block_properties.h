#pragma once
// Properties of one block of the socket view: the block's own properties
// (name, IP address) and the properties of its sockets (port, kind). Ok
// and Apply store the edits, Reset reloads from the block, Cancel stores
// nothing. "Add socket" and "Remove socket" (variable blocks only) add a
// socket of its own to the block or take its last one away.

#include <QDialog>

class BlockItem;
class PinsUserEditor;
class PropertiesUserEditor;
class PropertyStorage;
class QAbstractButton;
class QDialogButtonBox;
class QGroupBox;
class QPushButton;

class EthBlockProperties : public QDialog
{
    Q_OBJECT

public:
    explicit EthBlockProperties(QWidget *parent = nullptr);
    ~EthBlockProperties() override;

    using QDialog::show;
    // Runs the dialog for the block; 0 at once without one.
    int show(BlockItem *block);
    BlockItem *block() const { return m_block; }

    void load();
    void save();

public slots:
    void accept() override;
    void reject() override;

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);
    void on_buttonAddPin_clicked();
    void on_buttonRemovePin_clicked();
    void properties_resetStorageRequest(PropertyStorage *defaults);

private:
    BlockItem *m_block = nullptr;
    QGroupBox *m_groupProps;
    QGroupBox *m_groupPins;
    PropertiesUserEditor *m_properties;
    PinsUserEditor *m_pins;
    QPushButton *m_buttonAddPin;
    QPushButton *m_buttonRemovePin;
    QDialogButtonBox *m_buttonBox;
};
