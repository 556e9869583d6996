/*
 * Turns the one dragged type row into the payload that TQDesignerView defines, the type id and
 * source taken from column 0; a null result keeps Qt from starting the drag.
 */
#include "block_tree.h"

#include "designer_view.h"

#include <QMimeData>

QMimeData *BlockTree::mimeData(const QList<QTreeWidgetItem *> items) const
{
    if (items.size() != 1 || !items.first())
        return nullptr;
    const QTreeWidgetItem *row = items.first();
    const QVariant id = row->data(0, Qt::UserRole);
    const QVariant source = row->data(0, Qt::UserRole + 1);
    // Group rows carry no type.
    if (!id.isValid() || !source.isValid())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(TQDesignerView::MimeFormat),
                  TQDesignerView::dragPayload(id.toInt(), source.toInt()));
    return mime;
}
