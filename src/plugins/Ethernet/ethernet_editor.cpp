/*
 * Hosts the socket view in a modal window and passes user actions on to it. "Auto connect" goes
 * straight to the view, while a double click on a block runs the one properties dialog that the
 * editor creates at start and reuses for each block. Loading and storing the view is left to the
 * window's user.
 */
#include "ethernet_editor.h"

#include "eth_block_properties.h"
#include "ethernetview.h"

#include <kel/blockitem.h>

#include <QDebug>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

EthernetEditor::EthernetEditor(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("EthernetEditor"));
    setWindowTitle(QStringLiteral("Ethernet editor"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/bus_end_rj45.png")));
    resize(962, 645);
    auto *layout = new QVBoxLayout(this);
    m_view = new EthernetView(this);
    m_view->setObjectName(QStringLiteral("ethView"));
    layout->addWidget(m_view);
    auto *row = new QHBoxLayout;
    m_buttonAuto = new QPushButton(QStringLiteral("Auto connect"), this);
    m_buttonAuto->setObjectName(QStringLiteral("buttonAuto"));
    // A focused auto-default button is clicked by Enter before the dialog sees the key; without it
    // the key goes on to keyPressEvent().
    m_buttonAuto->setAutoDefault(false);
    row->addWidget(m_buttonAuto);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    for (QAbstractButton *b : m_buttonBox->buttons())
        if (auto *push = qobject_cast<QPushButton *>(b))
            push->setAutoDefault(false);
    row->addWidget(m_buttonBox);
    layout->addLayout(row);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_buttonAuto, &QPushButton::clicked, this, &EthernetEditor::on_buttonAuto_clicked);
    connect(m_view, &BlockView::blockDoubleClicked, this, &EthernetEditor::blockDoubleClicked);
    m_properties = new EthBlockProperties(this);
}

EthernetEditor::~EthernetEditor() = default;

void EthernetEditor::on_buttonAuto_clicked()
{
    m_view->connectBlocks();
}

void EthernetEditor::blockDoubleClicked(BlockItem *block)
{
    if (!block)
        return;
    qDebug() << (block->propertyValueByName(QStringLiteral("variable")).toBool() ? "variable block"
                                                                                 : "static block");
    m_properties->show(block);
    // Needed after Cancel as well: Apply, "Add socket" and "Remove socket" may have changed the
    // block while the dialog was open.
    m_view->updateEthBlock(block);
}

void EthernetEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Done at showing, not in the constructor, because the blocks are loaded later and the window
    // is shown repeatedly.
    m_view->fitView();
}

// QDialog's own handler is left out on purpose, as it would turn Escape into reject().
void EthernetEditor::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}
