#pragma once
// The Ethernet editor window: the socket view of the bus being edited,
// "Auto connect" and Ok/Cancel. Only the buttons end it: Escape and Enter
// do nothing, so a key pressed by mistake never throws away or accepts a
// network layout. Double-clicking a block opens its properties dialog and
// refreshes the block afterwards, whatever the dialog's result.

#include <QDialog>

class BlockItem;
class EthBlockProperties;
class EthernetView;
class QDialogButtonBox;
class QPushButton;

class EthernetEditor : public QDialog
{
    Q_OBJECT

public:
    explicit EthernetEditor(QWidget *parent = nullptr);
    ~EthernetEditor() override;

    EthernetView *view() const { return m_view; }
    EthBlockProperties *blockProperties() const { return m_properties; }

public slots:
    void blockDoubleClicked(BlockItem *block);

private slots:
    void on_buttonAuto_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    EthernetView *m_view;
    QPushButton *m_buttonAuto;
    QDialogButtonBox *m_buttonBox;
    EthBlockProperties *m_properties;
};
