#pragma once
// "Write configuration": writes the checked parameters of the plan to the
// matched ballasts of the bus (BallastCollection::applyChanges), with the
// collection's steps and percentages in its progress bar. The window's
// endless blink stays off the bus meanwhile.

#include "ballast_item.h"
#include "ui_apply_dialog.h"

#include <QDialog>

class DALIDesigner;

class DALIApplyDialog : public QDialog, public Ui::DALIApplyDialog
{
    Q_OBJECT

public:
    explicit DALIApplyDialog(QWidget *parent = nullptr);

    DALIDesigner *designer = nullptr;  // the window, set by it; not owned

    BallastItem::BallastParameters mask() const;

private slots:
    void progressNameChanged(const QString &name);
    void on_buttonApply_clicked();
    void on_buttonApplyAll_clicked();
    void on_buttonApplyNone_clicked();

private:
    QList<QCheckBox *> checks() const;
};
