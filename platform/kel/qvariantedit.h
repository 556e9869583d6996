#pragma once
// Editor for one QVariant that keeps the value's type: a check box for
// booleans, spin boxes for integers and reals, a combo box for KEL::Enum,
// a line with a browse button for KEL::File and KEL::Dir, and a line edit
// for everything else, whose text is converted back to the value's type
// (a string list is written with ";" between its entries).

#include <QVariant>
#include <QWidget>
#include <kel/kel_export.h>

class QHBoxLayout;

class KEL_EXPORT QVariantEdit : public QWidget
{
    Q_OBJECT

public:
    explicit QVariantEdit(QWidget *parent = nullptr);
    explicit QVariantEdit(const QVariant &value, QWidget *parent = nullptr);

    // The edited value, of the type of the last value set.
    QVariant value() const;

public slots:
    // Rebuilds the editor when the type changes; emits no valueChanged.
    void setValue(const QVariant &value);

signals:
    // A user edit (or a browse) changed the value.
    void valueChanged(QVariant value);

private:
    void rebuild();
    void emitChanged();

    QVariant m_value;
    int m_editorType = -1;  // the type the current editor was built for
    QWidget *m_editor = nullptr;
    QHBoxLayout *m_layout = nullptr;
    bool m_setting = false;
};
