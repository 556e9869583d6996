#pragma once
// "Query parameters": reads the checked parameters of the selected or of
// all ballasts back from the bus into the plan, addressing each at its
// planned short address or at the one it answered at.

#include "ballast_item.h"
#include "ui_query_dialog.h"

#include <QDialog>

class DALIQueryDialog : public QDialog, public Ui::DALIQueryDialog
{
    Q_OBJECT

public:
    explicit DALIQueryDialog(QWidget *parent = nullptr);

    BallastItem::BallastParameters mask() const;

private slots:
    void on_buttonQueryAll_clicked();
    void on_buttonQueryNone_clicked();
    void on_buttonQueryParametersA_clicked();
    void on_buttonQueryParametersRA_clicked();

private:
    QList<QCheckBox *> checks() const;
};
