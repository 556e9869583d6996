#pragma once
// A property sheet for any QObject: a two-column tree ("Property",
// "Value") of every property its class and base classes declare, grouped
// by class (the root class first), each value edited in place by an editor
// chosen for its type. An edit is written to the object at once; flags are
// edited as one check box per key. Values are read when the tree is built.
//
// Threads: GUI thread. Ownership: the object is not owned; the caller sets
// another (or none) before destroying it.

#include <glstage/glstage_export.h>

#include <QBrush>
#include <QFont>
#include <QMetaProperty>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVariant>

// An enumeration's value with the property that tells its keys.
Q_DECLARE_METATYPE(QMetaProperty)
using PropertyValuePair = QPair<QMetaProperty, QVariant>;
Q_DECLARE_METATYPE(PropertyValuePair)

class GLSTAGE_EXPORT Delegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit Delegate(QObject *parent = nullptr);
    ~Delegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    // Fills the editor with its signals blocked: opening an editor writes
    // nothing.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // A new editor for the cell (its kind in the property "__type"), or
    // none for a flags row and for an enumeration pair of a plain property.
    QWidget *widgetForProperty(QWidget *parent, const QModelIndex &index) const;
    void setWidgetProperty(QWidget *editor, const QVariant &value) const;
    // The editor's value; invalid when it holds none (text that is no
    // number in a whole-number editor).
    QVariant widgetProperty(QWidget *editor) const;

    static QString rectString(const QRect &r);
    static QString rectString(const QRectF &r);
    // Whether the key k counts as set in the flags f.
    static bool keySet(quint64 k, quint64 f);

private slots:
    void changed();
    void changedFlag();

private:
    QBrush m_checker;
    mutable QModelIndex m_current;  // the cell whose editor was made last
};

class GLSTAGE_EXPORT PropertyEditor : public QTreeWidget
{
    Q_OBJECT

public:
    explicit PropertyEditor(QWidget *parent = nullptr);
    ~PropertyEditor() override;

    // Lists the object's properties (rebuilds the tree); null empties it.
    void setObject(QObject *o);
    QObject *object() const { return m_object; }

    void rebuild();
    void refresh() {}
    void configTree();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void itemClicked(QTreeWidgetItem *item, int column);
    void itemChanged(QTreeWidgetItem *item, int column);

private:
    QPointer<QObject> m_object;
    QFont m_headerFont;
    QList<QMetaProperty> m_properties;
    Delegate *m_delegate = nullptr;
    bool active = false;
};
