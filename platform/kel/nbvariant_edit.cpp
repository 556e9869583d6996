#include "nbvariant_edit.h"

#include "qvariantedit.h"

#include <neb/nbvaluetree.h>

#include <QHBoxLayout>

NBVariantEdit::NBVariantEdit(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setValue(NBVariant(QString()));
}

NBVariant NBVariantEdit::value() const
{
    if (m_typed)
        return m_typed->value();
    return NBVariant(m_generic->value());
}

bool NBVariantEdit::isReadOnly() const
{
    return m_attributes.value(NBValueTree::Attribute::readOnly, NBVariant(false)).toBool();
}

void NBVariantEdit::setValue(const NBVariant &value)
{
    const int type = value.userType();
    if (type != m_type)
        rebuild(type);
    if (m_typed)
        m_typed->setValue(value);
    else
        m_generic->setValue(value.toQVariant());
}

void NBVariantEdit::applyAttributes(const NBVariantEditorBase::Attributes &attributes)
{
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        m_attributes.insert(it.key(), it.value());
    if (m_typed)
        m_typed->applyAttributes(attributes);
    applyReadOnly();
}

void NBVariantEdit::rebuild(int type)
{
    // The old editor may be the one whose signal is running (a handler of
    // valueChanged that sets a value of another type): it leaves the widget
    // now and is deleted once control is back in the event loop.
    for (QWidget *old : {static_cast<QWidget *>(m_typed), static_cast<QWidget *>(m_generic)}) {
        if (!old)
            continue;
        disconnect(old, nullptr, this, nullptr);
        m_layout->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_typed = nullptr;
    m_generic = nullptr;
    m_type = type;

    m_typed = NBVariantEditorBase::createEditor(type, this);
    if (m_typed) {
        m_layout->addWidget(m_typed);
        m_typed->applyAttributes(m_attributes);
    } else {
        m_generic = new QVariantEdit(this);
        m_layout->addWidget(m_generic);
        connect(m_generic, &QVariantEdit::valueChanged, this,
                [this](const QVariant &v) { emit valueChanged(v); });
    }
    setFocusProxy(m_typed ? static_cast<QWidget *>(m_typed) : m_generic);
    applyReadOnly();
}

void NBVariantEdit::applyReadOnly()
{
    // A registered editor reads the attribute itself; the generic one has no
    // read-only mode, so it is shown but disabled.
    if (m_generic)
        m_generic->setEnabled(!isReadOnly());
}
