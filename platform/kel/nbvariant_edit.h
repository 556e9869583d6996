#pragma once
// Editor of one platform variant. A type that a library registered an
// editor for (NBVariantEditorBase::registerEditor, e.g. geo positions from
// the map library) gets that editor; every other value gets the generic
// QVariantEdit, which keeps the value's type. The editor is rebuilt only
// when the type of the value changes, so a value set again keeps the
// user's focus and cursor.
//
// The attribute NBValueTree::Attribute::readOnly (bool) shows the value
// without letting it change; registered editors receive every attribute.

#include <kel/kel_export.h>
#include <kel/nbvarianteditorbase.h>

#include <QWidget>

class QHBoxLayout;
class QVariantEdit;

class KEL_EXPORT NBVariantEdit : public QWidget
{
    Q_OBJECT

public:
    explicit NBVariantEdit(QWidget *parent = nullptr);

    // The edited value: what the editor shows now, of the type last set.
    NBVariant value() const;
    NBVariantEditorBase::Attributes attributes() const { return m_attributes; }
    bool isReadOnly() const;
    // The registered editor in use, or null while the generic one is.
    NBVariantEditorBase *typedEditor() const { return m_typed; }
    QVariantEdit *genericEditor() const { return m_generic; }

public slots:
    // Shows value; emits no valueChanged.
    void setValue(const NBVariant &value);
    // Merged over the attributes given before, also kept for later editors.
    void applyAttributes(const NBVariantEditorBase::Attributes &attributes);

signals:
    // The user changed the value in the generic editor (the platform variant
    // is a QVariant underneath). Registered editors have no change signal of
    // their own: read them with value().
    void valueChanged(const QVariant &value);

private:
    void rebuild(int type);
    void applyReadOnly();

    QHBoxLayout *m_layout;
    int m_type = -1;  // the type the current editor was built for
    NBVariantEditorBase *m_typed = nullptr;
    QVariantEdit *m_generic = nullptr;
    NBVariantEditorBase::Attributes m_attributes;
};
