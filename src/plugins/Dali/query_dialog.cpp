/*
 * Turns the check boxes into a parameter mask and starts a query on the shared ballast collection
 * with it. The radio button chooses between all and selected ballasts, the button pressed between
 * the two kinds of address. Progress comes back through the collection's signal to the bar.
 */
#include "query_dialog.h"

#include "ballast_collection.h"

DALIQueryDialog::DALIQueryDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(&DALICore::instance()->ballasts, SIGNAL(progressQueryValueChanged(int)), progressQuery,
            SLOT(setValue(int)));
}

QList<QCheckBox *> DALIQueryDialog::checks() const
{
    return {checkQueryLevel,        checkQueryGroups,       checkQueryScenes,   checkQueryFadeTime,
            checkQueryPowerOnLevel, checkQueryFailureLevel, checkQueryMinLevel, checkQueryMaxLevel};
}

// Built afresh from the boxes at each call; with none checked the mask is empty and still goes to
// the query.
BallastItem::BallastParameters DALIQueryDialog::mask() const
{
    BallastItem::BallastParameters mask;
    if (checkQueryLevel->isChecked())
        mask |= BallastItem::Level;
    if (checkQueryGroups->isChecked())
        mask |= BallastItem::Groups;
    if (checkQueryScenes->isChecked())
        mask |= BallastItem::Scenes;
    if (checkQueryFadeTime->isChecked())
        mask |= BallastItem::FadeTime;
    // These boxes carry their parameter themselves, so the flag follows whatever setParameter gave
    // them, unlike the four named above.
    for (DALIParameterCheck *check :
         {checkQueryPowerOnLevel, checkQueryFailureLevel, checkQueryMinLevel, checkQueryMaxLevel})
        if (check->isChecked())
            mask |= check->parameter();
    return mask;
}

// A new box must be added to checks() for this button and its opposite, and to mask() to have an
// effect.
void DALIQueryDialog::on_buttonQueryAll_clicked()
{
    for (QCheckBox *check : checks())
        check->setChecked(true);
}

void DALIQueryDialog::on_buttonQueryNone_clicked()
{
    for (QCheckBox *check : checks())
        check->setChecked(false);
}

void DALIQueryDialog::on_buttonQueryParametersA_clicked()
{
    BallastCollection &ballasts = DALICore::instance()->ballasts;
    if (radioQueryAll->isChecked())
        ballasts.queryAllParametersByAddress(mask());
    else
        ballasts.querySelectedParametersByAddress(mask());
}

void DALIQueryDialog::on_buttonQueryParametersRA_clicked()
{
    BallastCollection &ballasts = DALICore::instance()->ballasts;
    if (radioQueryAll->isChecked())
        ballasts.queryAllParametersByRealAddress(mask());
    else
        ballasts.querySelectedParametersByRealAddress(mask());
}
