#pragma once
// The designer's list of ballasts found on the bus: one item per answering
// short address (text: the address; Qt::UserRole: the device type). A
// single item drags as "address;device type", which a planned ballast of
// the room plan takes as its match; several items drag nothing.

#include <QListWidget>

class BallastsListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit BallastsListWidget(QWidget *parent = nullptr);

    // The drag text of one found ballast.
    static QString dragText(const QListWidgetItem *item);

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> items) const override;
};
