#pragma once
// Editor of a tree of named values, as settings and device parameters are
// kept: a two-column tree of names and values in which a map value is a
// branch with its entries below it and every other value is a leaf edited
// in place by an NBVariantEdit (so the types that libraries registered
// editors for get them here too). Entries are shown in key order.
//
// A leaf is addressed by its path, the keys from the top down. Attributes
// are given per leaf; setReadOnly locks the whole tree on top of them.

#include <kel/kel_export.h>
#include <kel/nbvarianteditorbase.h>

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class NBVariantEdit;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_EXPORT NBValueTreeEdit : public QWidget
{
    Q_OBJECT

public:
    explicit NBValueTreeEdit(QWidget *parent = nullptr);

    // The tree with every leaf as its editor holds it now.
    QVariantMap tree() const;
    // The leaf's value; invalid for a path that is no leaf.
    NBVariant value(const QStringList &path) const;
    // False (nothing changes) for a path that is no leaf.
    bool setValue(const QStringList &path, const NBVariant &value);
    bool applyAttributes(const QStringList &path, const NBVariantEditorBase::Attributes &attributes);
    // The leaf's editor, or null.
    NBVariantEdit *editor(const QStringList &path) const;

    bool isReadOnly() const { return m_readOnly; }
    QTreeWidget *treeWidget() const { return m_view; }

public slots:
    // Replaces the shown tree; emits no valueChanged.
    void setTree(const QVariantMap &tree);
    void setReadOnly(bool readOnly);

signals:
    // The user changed the leaf at path.
    void valueChanged(const QStringList &path, const QVariant &value);

private:
    void addEntries(QTreeWidgetItem *parent, const QVariantMap &entries, const QStringList &path);
    QTreeWidgetItem *leaf(const QStringList &path) const;

    QTreeWidget *m_view;
    bool m_readOnly = false;
};
