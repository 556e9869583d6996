/*
 * Fills a scroll area with one group box per editable pin, taken from either a block or a bus.
 * Both setters clear the panel, remember their source and pass its pins to addPins(). Edits stay
 * in the child editors until applyProperties(), and a reset request is answered by looking the pin
 * up again in the remembered source.
 */
#include "pins_user_editor.h"

#include <kel/blockbusitem.h>
#include <kel/blockitem.h>
#include <shared/propertiesusereditor.h>

#include <QGroupBox>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

PinsUserEditor::PinsUserEditor(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PinsUserEditor"));
    resize(596, 465);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    m_scrollPins = new QScrollArea(this);
    m_scrollPins->setObjectName(QStringLiteral("scrollPins"));
    m_scrollPins->setFrameShape(QFrame::NoFrame);
    m_scrollPins->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollPins->setWidgetResizable(true);
    verticalLayout->addWidget(m_scrollPins);

    // Created without a parent because setWidget() below hands ownership to the scroll area.
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    contentsLayout->setSpacing(0);
    contentsLayout->setContentsMargins(0, 0, 0, 0);

    m_widgetPins = new QWidget(contents);
    m_widgetPins->setObjectName(QStringLiteral("widgetPins"));
    m_layoutPins = new QVBoxLayout(m_widgetPins);
    m_layoutPins->setObjectName(QStringLiteral("layoutPins"));
    contentsLayout->addWidget(m_widgetPins);
    // Keeps the boxes at the top when they are fewer than the space.
    contentsLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_scrollPins->setWidget(contents);
}

PinsUserEditor::~PinsUserEditor() = default;

void PinsUserEditor::setBlock(BlockItem *block)
{
    // Clearing first drops the old boxes and the other source, so at most one of m_block and m_bus
    // is set; the reset slot depends on that.
    clear();
    m_block = block;
    if (block)
        addPins(block->pins(), false);
}

void PinsUserEditor::setBus(BlockBusItem *bus)
{
    clear();
    m_bus = bus;
    if (bus)
        addPins(bus->connectedPins(), true);
}

void PinsUserEditor::addPins(const QList<BlockItemPin *> &pins, bool titledWithBlock)
{
    for (BlockItemPin *pin : pins) {
        if (!pin)
            continue;
        auto *editor = new PropertiesUserEditor;
        editor->setStorage(pin);
        // A pin with nothing to edit gets no box. The editor has no parent yet, so it must be
        // deleted here.
        if (editor->isEmpty()) {
            delete editor;
            continue;
        }
        // Ties the editor to its pin for the reset slot. The number is only compared there, never
        // turned back into a pointer.
        editor->setProperty("__pin__", quint64(quintptr(pin)));
        connect(editor, &PropertiesUserEditor::resetStorageRequest, this,
                &PinsUserEditor::properties_resetStorageRequest);
        QString title = pin->text();
        if (titledWithBlock) {
            BlockItem *block = pin->block();
            const QString name =
                block ? block->propertyValueByName(QStringLiteral("name")).toString() : QString();
            // A bus joins pins of several blocks, so the block name tells them apart. A pin
            // without a block gets an empty name, as in ": text".
            title = name + QStringLiteral(": ") + title;
        }
        auto *box = new QGroupBox(title, m_widgetPins);
        auto *boxLayout = new QVBoxLayout(box);
        // The layout makes the box the editor's parent, so deleting the box in clear() deletes the
        // editor too.
        boxLayout->addWidget(editor);
        m_layoutPins->addWidget(box);
        m_boxes.append(box);
    }
    // The horizontal scroll bar is switched off, so the panel itself must be wide enough for the
    // boxes.
    setMinimumWidth(m_layoutPins->sizeHint().width());
}

void PinsUserEditor::applyProperties()
{
    // The search is recursive, which it must be: the editors sit inside the boxes, not directly
    // under the panel.
    const QList<PropertiesUserEditor *> editors = findChildren<PropertiesUserEditor *>();
    for (PropertiesUserEditor *editor : editors)
        editor->applyProperties();
}

void PinsUserEditor::clear()
{
    qDeleteAll(m_boxes);
    m_boxes.clear();
    m_block = nullptr;
    m_bus = nullptr;
}

bool PinsUserEditor::isEmpty() const
{
    return m_boxes.isEmpty();
}

void PinsUserEditor::properties_resetStorageRequest(PropertyStorage *s)
{
    // sender() is null when the slot is called directly rather than through a signal; then nothing
    // is reset.
    QObject *editor = sender();
    if (!editor || !s)
        return;
    const quint64 address = editor->property("__pin__").toULongLong();
    if (address == 0)
        return;
    // The address is only trusted while it is a pin this panel shows, so a
    // stale or forged value never becomes a pointer.
    QList<BlockItemPin *> pins;
    if (m_block)
        pins = m_block->pins();
    else if (m_bus)
        pins = m_bus->connectedPins();
    for (BlockItemPin *pin : qAsConst(pins)) {
        if (quint64(quintptr(pin)) == address) {
            // Copies only the PropertyStorage part of the pin into the editor's storage. The pin
            // is the source and stays unchanged; without a match s is left as it was.
            static_cast<PropertyStorage &>(*s) = static_cast<const PropertyStorage &>(*pin);
            return;
        }
    }
}
