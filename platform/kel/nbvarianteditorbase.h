#pragma once
// Base of the editors for one platform variant, chosen by the value's type:
// a widget with a layout of its own that a type's editor fills. Libraries
// register an editor for the types they bring (registerEditor, usually from
// their static initialisation); property sheets and value trees ask for one
// with createEditor and fall back to a generic editor when none is known.
//
// The base keeps the value and the attributes it was given, so a type
// without special needs only overrides what it shows.

#include <kel/kel_export.h>
#include <neb/nbcontainers.h>
#include <neb/nbstring.h>
#include <neb/nbvariant.h>

#include <QWidget>

#include <functional>

class QHBoxLayout;

class KEL_EXPORT NBVariantEditorBase : public QWidget
{
    Q_OBJECT

public:
    using Attributes = NBMap<NBString, NBVariant>;
    using Factory = std::function<NBVariantEditorBase *()>;

    explicit NBVariantEditorBase(QWidget *parent = nullptr);

    // Makes factory the editor of the type; a later registration of the
    // same type replaces the earlier one. False for an unknown type id or an
    // empty factory. Any thread.
    static bool registerEditor(int typeId, const Factory &factory);
    static bool hasEditor(int typeId);
    // A new editor for the type, parented to parent, or null when no editor
    // is registered for it.
    static NBVariantEditorBase *createEditor(int typeId, QWidget *parent = nullptr);

public slots:
    virtual void setValue(const NBVariant &value);
    virtual NBVariant value() const;
    virtual Attributes attributes() const;
    virtual void retranslate();
    virtual void setFullEditMode(bool full);
    virtual void applyAttributes(const Attributes &attributes);

protected:
    QHBoxLayout *editorLayout() const { return m_layout; }
    bool fullEditMode() const { return m_fullEditMode; }

private:
    QHBoxLayout *m_layout;
    NBVariant m_value;
    Attributes m_attributes;
    bool m_fullEditMode = false;
};
