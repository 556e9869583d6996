#pragma once
// "Modify parameters": copies one parameter into another, or adds a value
// to one, on the selected or on all ballasts of the plan. A combo's index
// i stands for the parameter 1 << i (ID, Address, RealAddress, Level).

#include "ballast_item.h"
#include "ui_modify_dialog.h"

#include <QDialog>

class DALIModifyDialog : public QDialog, public Ui::DALIModifyDialog
{
    Q_OBJECT

public:
    explicit DALIModifyDialog(QWidget *parent = nullptr);

    static BallastItem::BallastParameter parameterOf(int index);

private slots:
    void on_buttonMoveSelected_clicked();
    void on_buttonMoveAll_clicked();
    void on_buttonCalcSelected_clicked();
    void on_buttonCalcAll_clicked();
};
