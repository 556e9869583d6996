/*
 * Keeps one table per process that maps a value type's id to the factory of its editor, and gives
 * the editor base its default behaviour of storing what it is handed. Libraries fill the table
 * with registerEditor; createEditor looks a type up and runs the factory found. One mutex guards
 * the table.
 */
#include "nbvarianteditorbase.h"

#include <QHBoxLayout>
#include <QHash>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Registry
{
    QMutex lock;
    QHash<int, NBVariantEditorBase::Factory> factories;
};

Registry &registry()
{
    // Built on the first call, so a registration made during another library's static
    // initialisation finds the table ready whatever the order of loading.
    static Registry r;
    return r;
}

}  // namespace

NBVariantEditorBase::NBVariantEditorBase(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

bool NBVariantEditorBase::registerEditor(int typeId, const Factory &factory)
{
    if (!factory || typeId == QMetaType::UnknownType || !QMetaType::isRegistered(typeId))
        return false;
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    r.factories.insert(typeId, factory);
    return true;
}

bool NBVariantEditorBase::hasEditor(int typeId)
{
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    return r.factories.contains(typeId);
}

NBVariantEditorBase *NBVariantEditorBase::createEditor(int typeId, QWidget *parent)
{
    Factory factory;
    {
        Registry &r = registry();
        QMutexLocker locker(&r.lock);
        // Copied out under the lock and called after it is released: QMutex is not recursive, so a
        // factory that itself asks for an editor or registers one would otherwise block forever.
        factory = r.factories.value(typeId);
    }
    if (!factory)
        return nullptr;
    NBVariantEditorBase *editor = factory();
    if (editor && parent)
        editor->setParent(parent);
    return editor;
}

void NBVariantEditorBase::setValue(const NBVariant &value)
{
    m_value = value;
}

NBVariant NBVariantEditorBase::value() const
{
    return m_value;
}

NBVariantEditorBase::Attributes NBVariantEditorBase::attributes() const
{
    return m_attributes;
}

void NBVariantEditorBase::retranslate() {}

void NBVariantEditorBase::setFullEditMode(bool full)
{
    m_fullEditMode = full;
}

void NBVariantEditorBase::applyAttributes(const Attributes &attributes)
{
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        m_attributes.insert(it.key(), it.value());
}
