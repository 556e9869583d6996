#pragma once
// Panel that edits the user's properties of scheme pins in place: one
// titled box per pin that has a property the user may see, each holding a
// PropertiesUserEditor. It shows the pins of one block or the pins one bus
// connects. Nothing reaches a pin until applyProperties().
//
// The panel does not watch the items it shows: the host rebuilds it (or
// clears it) before those items go. GUI thread only.

#include <designer_tools/tql_designer_tools_export.h>

#include <QList>
#include <QWidget>

class BlockBusItem;
class BlockItem;
class PropertyStorage;
class QGroupBox;
class QScrollArea;
class QVBoxLayout;

class TQL_DESIGNER_TOOLS_EXPORT PinsUserEditor : public QWidget
{
    Q_OBJECT

public:
    explicit PinsUserEditor(QWidget *parent = nullptr);
    ~PinsUserEditor() override;

    // The block's pins in block order, boxes titled with the pin's text;
    // null shows nothing.
    void setBlock(BlockItem *block);
    // The bus's connected pins in that order, boxes titled
    // "<block name>: <pin text>"; null shows nothing.
    void setBus(BlockBusItem *bus);
    // Writes every edited value into its pin.
    void applyProperties();
    // Deletes the boxes and forgets block and bus.
    void clear();
    bool isEmpty() const;

private slots:
    // "Reset to default" of a row: the pin's stored value.
    void properties_resetStorageRequest(PropertyStorage *s);

private:
    void addPins(const QList<class BlockItemPin *> &pins, bool titledWithBlock);

    QScrollArea *m_scrollPins;
    QWidget *m_widgetPins;
    QVBoxLayout *m_layoutPins;
    QList<QGroupBox *> m_boxes;
    BlockItem *m_block = nullptr;
    BlockBusItem *m_bus = nullptr;
};
