/*
 * Turns a dragged row into plain text, which mimeData builds through dragText; a null result makes
 * Qt start no drag, also for an empty selection.
 */
#include "ballastslistwidget.h"

#include <QMimeData>

BallastsListWidget::BallastsListWidget(QWidget *parent)
    : QListWidget(parent)
{}

QString BallastsListWidget::dragText(const QListWidgetItem *item)
{
    return item->text() + QLatin1Char(';') + item->data(Qt::UserRole).toString();
}

QMimeData *BallastsListWidget::mimeData(const QList<QListWidgetItem *> items) const
{
    if (items.size() != 1)
        return nullptr;
    auto *data = new QMimeData;
    data->setText(dragText(items.first()));
    return data;
}
