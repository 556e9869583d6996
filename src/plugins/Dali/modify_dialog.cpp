/*
 * Passes the chosen parameters and the number to add on to the shared ballast collection, which
 * does the work. Each button differs from its twin just in whether the selected or all ballasts
 * are meant.
 */
#include "modify_dialog.h"

#include "ballast_collection.h"

DALIModifyDialog::DALIModifyDialog(QWidget *parent)
    : QDialog(parent)
{
    // Also connects the on_..._clicked slots by object name, so renaming a button in the form cuts
    // its slot off.
    setupUi(this);
}

BallastItem::BallastParameter DALIModifyDialog::parameterOf(int index)
{
    // Index 2 gives 1 << 2 = 4; an empty combo's -1 gives Invalid, which is passed on as it is.
    return index >= 0 && index < 4 ? BallastItem::BallastParameter(1 << index) : BallastItem::Invalid;
}

void DALIModifyDialog::on_buttonMoveSelected_clicked()
{
    DALICore::instance()->ballasts.moveParameterSelected(parameterOf(comboMoveSrc->currentIndex()),
                                                         parameterOf(comboMoveDest->currentIndex()));
}

void DALIModifyDialog::on_buttonMoveAll_clicked()
{
    DALICore::instance()->ballasts.moveParameterAll(parameterOf(comboMoveSrc->currentIndex()),
                                                    parameterOf(comboMoveDest->currentIndex()));
}

void DALIModifyDialog::on_buttonCalcSelected_clicked()
{
    DALICore::instance()->ballasts.calcParameterSelected(parameterOf(comboCalc->currentIndex()),
                                                         spinCalc->value());
}

void DALIModifyDialog::on_buttonCalcAll_clicked()
{
    DALICore::instance()->ballasts.calcParameterAll(parameterOf(comboCalc->currentIndex()),
                                                    spinCalc->value());
}
