/*
 * Turns the check boxes into a parameter mask and hands it to the process-wide ballast collection.
 * The collection answers through two progress signals, connected in the constructor, so the bar
 * moves while applyChanges is still running. The buttons for all and none only set the boxes.
 */
#include "apply_dialog.h"

#include "ballast_collection.h"
#include "dalidesigner.h"

DALIApplyDialog::DALIApplyDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    BallastCollection *ballasts = &DALICore::instance()->ballasts;
    connect(ballasts, SIGNAL(progressValueChanged(int)), progressApply, SLOT(setValue(int)));
    connect(ballasts, SIGNAL(progressNameChanged(QString)), this, SLOT(progressNameChanged(QString)));
}

QList<QCheckBox *> DALIApplyDialog::checks() const
{
    return {checkApplyAddresses,    checkApplyScenes,       checkApplyGroups,   checkApplyFadeTimeRate,
            checkApplyPowerOnLevel, checkApplyFailureLevel, checkApplyMinLevel, checkApplyMaxLevel};
}

BallastItem::BallastParameters DALIApplyDialog::mask() const
{
    BallastItem::BallastParameters mask;
    if (checkApplyAddresses->isChecked())
        mask |= BallastItem::Address;
    if (checkApplyGroups->isChecked())
        mask |= BallastItem::Groups;
    if (checkApplyScenes->isChecked())
        mask |= BallastItem::Scenes;
    // One box stands for both fade values: applyChanges writes fade time and fade rate under this
    // bit.
    if (checkApplyFadeTimeRate->isChecked())
        mask |= BallastItem::FadeTime;
    for (DALIParameterCheck *check :
         {checkApplyPowerOnLevel, checkApplyFailureLevel, checkApplyMinLevel, checkApplyMaxLevel})
        if (check->isChecked())
            mask |= check->parameter();
    return mask;
}

void DALIApplyDialog::progressNameChanged(const QString &name)
{
    progressApply->setFormat(name);
}

void DALIApplyDialog::on_buttonApply_clicked()
{
    // Read once, before the write begins: applyChanges processes events, so the boxes may be
    // changed meanwhile.
    const BallastItem::BallastParameters parameters = mask();
    if (designer)
        designer->busIdle = false;
    DALICore::instance()->ballasts.applyChanges(parameters);
    // Reached after the early returns of applyChanges as well, so a failed write also ends the
    // pause.
    if (designer)
        designer->busIdle = true;
}

void DALIApplyDialog::on_buttonApplyAll_clicked()
{
    for (QCheckBox *check : checks())
        check->setChecked(true);
}

void DALIApplyDialog::on_buttonApplyNone_clicked()
{
    for (QCheckBox *check : checks())
        check->setChecked(false);
}
