#pragma once
// The tree of device types that blocks are dragged from: type rows carry
// the type id under Qt::UserRole and the source under Qt::UserRole + 1 in
// column 0; group rows carry neither. Exactly one type row gives the drag
// payload of TQDesignerView; anything else starts no drag.

#include <QTreeWidget>

class BlockTree : public QTreeWidget
{
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> items) const override;
};
