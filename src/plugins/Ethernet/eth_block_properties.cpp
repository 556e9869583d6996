/*
 * Lets the user edit one block of the socket view and its sockets in a modal dialog. show() binds
 * the block and load() fills the two editors from it; save() has the editors write back. The block
 * pointer and the editors' references last for one run: accept() and reject() both drop them,
 * accept() after saving. Adding or removing a socket works on the block itself, framed by save()
 * before and load() after.
 */
#include "eth_block_properties.h"

#include "ethernetview.h"

#include <designer_tools/pins_user_editor.h>
#include <kel/blockitem.h>
#include <shared/propertiesusereditor.h>

#include <QDialogButtonBox>
#include <QGraphicsScene>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

EthBlockProperties::EthBlockProperties(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("EthBlockProperties"));
    setWindowTitle(QStringLiteral("Ethernet editor - Block properties"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/bus_end_rj45.png")));
    resize(704, 515);
    auto *layout = new QVBoxLayout(this);
    m_groupProps = new QGroupBox(QStringLiteral("Properties"), this);
    m_groupProps->setObjectName(QStringLiteral("groupProps"));
    auto *propsLayout = new QVBoxLayout(m_groupProps);
    m_properties = new PropertiesUserEditor(m_groupProps);
    m_properties->setObjectName(QStringLiteral("properties"));
    propsLayout->addWidget(m_properties);
    layout->addWidget(m_groupProps);
    m_groupPins = new QGroupBox(QStringLiteral("Pins (Sockets)"), this);
    m_groupPins->setObjectName(QStringLiteral("groupPins"));
    auto *pinsLayout = new QVBoxLayout(m_groupPins);
    m_pins = new PinsUserEditor(m_groupPins);
    m_pins->setObjectName(QStringLiteral("pins"));
    pinsLayout->addWidget(m_pins);
    auto *row = new QHBoxLayout;
    m_buttonAddPin = new QPushButton(QIcon(QStringLiteral(":/icons/list-add.png")),
                                     QStringLiteral("Add socket"), m_groupPins);
    m_buttonAddPin->setObjectName(QStringLiteral("buttonAddPin"));
    m_buttonRemovePin = new QPushButton(QIcon(QStringLiteral(":/icons/list-remove.png")),
                                        QStringLiteral("Remove socket"), m_groupPins);
    m_buttonRemovePin->setObjectName(QStringLiteral("buttonRemovePin"));
    row->addWidget(m_buttonAddPin);
    row->addWidget(m_buttonRemovePin);
    row->addStretch();
    pinsLayout->addLayout(row);
    layout->addWidget(m_groupPins);
    layout->addStretch();
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply
                                           | QDialogButtonBox::Reset | QDialogButtonBox::Cancel,
                                       this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttonBox);
    // The slots are connected by hand. Their names and the object names also fit Qt's
    // on_object_signal pattern, so a call of QMetaObject::connectSlotsByName would connect them
    // twice and one click would add two sockets.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &EthBlockProperties::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &EthBlockProperties::reject);
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &EthBlockProperties::on_buttonBox_clicked);
    connect(m_buttonAddPin, &QPushButton::clicked, this, &EthBlockProperties::on_buttonAddPin_clicked);
    connect(m_buttonRemovePin, &QPushButton::clicked, this, &EthBlockProperties::on_buttonRemovePin_clicked);
    connect(m_properties, &PropertiesUserEditor::resetStorageRequest, this,
            &EthBlockProperties::properties_resetStorageRequest);
}

EthBlockProperties::~EthBlockProperties() = default;

// The editors are filled before exec() blocks. The result is the dialog code, but by then accept()
// or reject() has cleared m_block, so block() no longer tells which block was edited.
int EthBlockProperties::show(BlockItem *block)
{
    m_block = block;
    if (!block)
        return 0;
    load();
    return exec();
}

void EthBlockProperties::load()
{
    if (!m_block)
        return;
    m_groupProps->setVisible(false);
    m_groupPins->setVisible(false);
    m_properties->setStorage(m_block);
    m_groupProps->setVisible(!m_properties->isEmpty());
    m_pins->setBlock(m_block);
    // A variable block shows the group even without sockets, since the "Add socket" button sits
    // inside it and would otherwise be out of reach.
    m_groupPins->setVisible(!m_pins->isEmpty()
                            || m_block->propertyValueByName(QStringLiteral("variable")).toBool());
    const bool variable = m_block->propertyValueByName(QStringLiteral("variable")).toBool();
    m_buttonAddPin->setVisible(variable);
    m_buttonRemovePin->setVisible(variable);
}

void EthBlockProperties::save()
{
    if (!m_block)
        return;
    m_properties->applyProperties();
    m_pins->applyProperties();
}

// save() has to come first: it does nothing once m_block is null. The editors are emptied so that
// they keep no reference to a block that may be gone before the next show().
void EthBlockProperties::accept()
{
    save();
    m_block = nullptr;
    m_properties->setStorage(nullptr);
    m_pins->clear();
    QDialog::accept();
}

void EthBlockProperties::reject()
{
    m_block = nullptr;
    m_properties->setStorage(nullptr);
    m_pins->clear();
    QDialog::reject();
}

// Ok and Cancel arrive here too, but their roles match neither branch; the accepted and rejected
// signals deal with them. Reset rereads the block and so drops edits that were not applied.
void EthBlockProperties::on_buttonBox_clicked(QAbstractButton *button)
{
    const QDialogButtonBox::ButtonRole role = m_buttonBox->buttonRole(button);
    if (role == QDialogButtonBox::ResetRole)
        load();
    else if (role == QDialogButtonBox::ApplyRole)
        save();
}

void EthBlockProperties::properties_resetStorageRequest(PropertyStorage *defaults)
{
    // "Reset to default" of a row gives back what the block holds.
    if (defaults && m_block)
        *defaults = *static_cast<PropertyStorage *>(m_block);
}

void EthBlockProperties::on_buttonAddPin_clicked()
{
    // A variable device's own socket: TCP server on the first port from
    // 1000 that the block does not use yet; the user sets kind and port.
    auto *view = m_block ? qobject_cast<EthernetView *>(m_block->scene() ? m_block->scene()->views().value(0)
                                                                         : nullptr)
                         : nullptr;
    if (!m_block || !view)
        return;
    // Stores pending edits first, because load() at the end refills the editors from the block and
    // would lose them.
    save();
    EthernetView::EthernetPin socket;
    socket.type = EthernetView::TCP_Server;
    socket.port = 1000;
    // Taken after save(), so ports just typed in count as used. With TCP servers on 1000 and 1001
    // the loop steps twice and the new socket gets 1002; a pin that already bears the socket's
    // name also makes it step on.
    const EthernetView::EthernetBlock own = view->ethBlockProperties(m_block);
    while (own.pins.contains(socket) || m_block->pinByText(socket.name()))
        ++socket.port;
    view->addBlockPins(m_block, {socket});
    load();
}

void EthBlockProperties::on_buttonRemovePin_clicked()
{
    if (!m_block)
        return;
    save();
    const QList<BlockItemPin *> pins = m_block->pins();
    // Searches from the end and takes one pin, passing over those marked "variable". With own
    // sockets A and B followed by a marked pin C, B goes. If there are only marked pins, none is
    // removed and the editors are merely reloaded.
    for (int i = pins.size() - 1; i >= 0; --i) {
        if (!pins.at(i)->propertyValueByName(QStringLiteral("variable")).toBool()) {
            m_pins->clear();  // its editors refer to the pin
            m_block->removePin(pins.at(i));
            break;
        }
    }
    load();
}
