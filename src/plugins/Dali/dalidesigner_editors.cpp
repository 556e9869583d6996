// The DALI designer's ballast editors: adding, removing and releasing,
// the editors that follow the selection, group buttons, scene rows, lamp
// commands, and selecting by group or status. Every edit goes to the
// collection, which applies it to the selected (or all) ballasts.

#include "dalidesigner.h"

#include "ballast_collection.h"
#include "daliwidgets.h"

#include <widgets/tqlbutton.h>

#include <QScrollBar>

#include <cmath>

namespace {

// Each call goes through the DALICore singleton and dereferences its collection pointer unchecked,
// so the core and its collection must exist before a slot of this file runs.
BallastCollection &ballasts()
{
    return DALICore::instance()->ballasts;
}

// The selection mode is the last digit of the button's name.
BallastCollection::SelectionMode modeOf(const QObject *button)
{
    const QString name = button ? button->objectName() : QString();
    // An absent button or an empty name gives mode 0, and so does a last character that is not a
    // digit, because toInt() then returns 0. The clamp keeps the cast in range: a name ending in 2
    // gives mode 2, one ending in 7 gives mode 3.
    const int mode = name.isEmpty() ? 0 : name.right(1).toInt();
    return BallastCollection::SelectionMode(std::clamp(mode, 0, 3));
}

// Returns -1 when the sender is null or no TQLButton; the slots that use it treat a negative
// number as nothing to do.
int clickIdOf(const QObject *sender)
{
    const auto *button = qobject_cast<const TQLButton *>(sender);
    return button ? button->clickID() : -1;
}

}  // namespace

BallastItem *DALIDesigner::addBallast()
{
    return ballasts().addNewBallast(-1, 0, defaultRecord(0));
}

// Fills both grids in one loop, eight buttons to a row. The click ID is the zero-based number that
// the slots read back through clickIdOf(), while the caption counts from one: n = 9 is captioned
// 10 and sits in row 1, column 1.
void DALIDesigner::prepareGroups()
{
    for (int n = 0; n < BallastItem::GroupCount; ++n) {
        auto *group = new TQLButton(n, QStringLiteral("%1").arg(n + 1, 2));
        // toggled() also fires when the state is set from code, so the button's look follows
        // selectionChanged() as well as the mouse.
        connect(group, SIGNAL(toggled(bool)), group, SLOT(setStateYesOrGray(bool)));
        // clicked() is not emitted by setChecked(), so showing a ballast's groups does not write
        // them back to the collection.
        connect(group, SIGNAL(clicked(bool)), this, SLOT(groupToggled(bool)));
        group->setMinimumWidth(24);
        group->setYesColor(QColor(0, 255, 0, 160));
        group->setCheckable(true);
        group->setChecked(false);
        layoutGroups->addWidget(group, n / 8, n % 8);
        // Appended in order of n, so the list index is the group number; selectionChanged() relies
        // on this when it tests the group bits.
        groupButtons.append(group);

        auto *scene = new TQLButton(n, QString::number(n + 1));
        scene->setIcon(QIcon(QStringLiteral(":/icons/go-jump.png")));
        scene->setIconSize(QSize(24, 24));
        scene->setMinimumWidth(24);
        connect(scene, SIGNAL(clicked(bool)), this, SLOT(buttonCommandGoToScene_clicked()));
        layoutScenes->addWidget(scene, n / 8, n % 8);
    }
    layoutGroups->update();
    layoutScenes->update();
}

// ---- Adding, removing, releasing, selecting ------------------------------------------

void DALIDesigner::on_actionAddBallast_triggered()
{
    addBallast();
}

void DALIDesigner::on_actionRemoveBallasts_triggered()
{
    ballasts().removeSelected();
}

void DALIDesigner::on_actionReleaseBallasts_triggered()
{
    ballasts().releaseSelected();
}

void DALIDesigner::on_actionReleaseBallastsAll_triggered()
{
    ballasts().releaseAll();
}

void DALIDesigner::on_actionSelect_all_triggered()
{
    ballasts().selectAll();
}

void DALIDesigner::on_actionClear_selection_triggered()
{
    ballasts().clearSelection();
}

void DALIDesigner::on_actionInvert_selection_triggered()
{
    ballasts().invertSelection();
}

void DALIDesigner::selectGroupClicked()
{
    // The mode comes from sender(), so the slot has to be reached through a signal; a direct call
    // would find no button and use mode 0.
    ballasts().selectGroup(comboGroupSelect->currentIndex(), modeOf(sender()));
}

void DALIDesigner::selectStatusClicked()
{
    // The clamp also turns -1, the index of a combo box without a current entry, into 0, which
    // keeps the shift below valid. Entry 3 becomes the status bit 1 << 3 = 8.
    const int index = std::clamp(comboStatusSelect->currentIndex(), 0, 4);
    ballasts().selectStatus(BallastItem::BallastStatus(1 << index), modeOf(sender()));
}

// ---- Groups -------------------------------------------------------------------------------

void DALIDesigner::groupToggled(bool checked)
{
    const int n = clickIdOf(sender());
    if (n < 0)
        return;
    // The argument is the state after the click, so a button that has just become checked adds the
    // selected ballasts to its group.
    if (checked)
        ballasts().addSelectedToGroup(n);
    else
        ballasts().delSelectedFromGroup(n);
}

void DALIDesigner::on_buttonGroupAllCheck_clicked()
{
    // Setting the buttons from code emits toggled() but not clicked(), so groupToggled() stays out
    // of it and the one mask below writes all 16 groups at once.
    for (TQLButton *button : qAsConst(groupButtons))
        button->setChecked(true);
    ballasts().setToSelectedGroup(0xFFFF);
}

void DALIDesigner::on_buttonGroupAllUncheck_clicked()
{
    for (TQLButton *button : qAsConst(groupButtons))
        button->setChecked(false);
    ballasts().setToSelectedGroup(0);
}

// ---- Parameter editors ---------------------------------------------------------------------

void DALIDesigner::on_spinBallastID_valueChanged(int value)
{
    // selectionChanged() lowers editEnabled while it loads the editors. Without this test, merely
    // showing a ballast would send its values back to the collection as edits. The other parameter
    // slots below use the same guard.
    if (editEnabled)
        ballasts().setToSelectedParameter(BallastItem::ID, value);
}

void DALIDesigner::on_spinBallastAddress_valueChanged(int value)
{
    if (editEnabled)
        ballasts().setToSelectedParameter(BallastItem::Address, value);
}

void DALIDesigner::on_spinBallastFadeTime_valueChanged(int value)
{
    if (editEnabled)
        ballasts().setToSelectedParameter(BallastItem::FadeTime, value);
}

void DALIDesigner::on_spinBallastFadeRate_valueChanged(int value)
{
    if (editEnabled)
        ballasts().setToSelectedParameter(BallastItem::FadeRate, value);
}

void DALIDesigner::on_sliderBallastPowerOnLevel_valueChanged(int value)
{
    if (editEnabled)
        ballasts().setToSelectedParameter(BallastItem::PowerOnLevel, value);
}

void DALIDesigner::on_sliderBallastFailureLevel_valueChanged(int value)
{
    if (editEnabled)
        ballasts().setToSelectedParameter(BallastItem::FailureLevel, value);
}

void DALIDesigner::on_sliderBallastMinLevel_valueChanged(int value)
{
    if (editEnabled)
        ballasts().setToSelectedParameter(BallastItem::MinLevel, value);
}

void DALIDesigner::on_sliderBallastMaxLevel_valueChanged(int value)
{
    if (editEnabled)
        ballasts().setToSelectedParameter(BallastItem::MaxLevel, value);
}

void DALIDesigner::on_lineBallastName_textEdited(const QString &text)
{
    // Qt emits textEdited() for typing but not for setText(), so loading a name does not get here
    // even without the flag.
    if (editEnabled)
        ballasts().setToSelectedName(text);
}

void DALIDesigner::on_lineBallastComment_textEdited(const QString &text)
{
    if (editEnabled)
        ballasts().setToSelectedComment(text);
}

void DALIDesigner::on_sliderBallastLevel_valueChanged(int value)
{
    if (editEnabled)
        ballasts().setToSelectedLevel(value);
}

void DALIDesigner::on_sliderAllBallastLevel_valueChanged(int value)
{
    // No editEnabled test here, as selectionChanged() does not load this slider. The state of
    // buttonCommandAll decides whether the level goes to all ballasts or to the selected ones, as
    // it does for the lamp commands below.
    if (buttonCommandAll->isChecked())
        ballasts().setToAllLevel(value);
    else
        ballasts().setToSelectedLevel(value);
}

void DALIDesigner::on_sliderGroupBallastLevel_valueChanged(int value)
{
    // The target is the group chosen in the combo box; neither the selection nor buttonCommandAll
    // plays a part.
    ballasts().setToGroupLevel(comboGroupLevel->currentIndex(), value);
}

// ---- Lamp commands ---------------------------------------------------------------------------

void DALIDesigner::on_buttonCommandOn_clicked()
{
    buttonCommandAll->isChecked() ? ballasts().sendToAllOn() : ballasts().sendToSelectedOn();
}

void DALIDesigner::on_buttonCommandOff_clicked()
{
    buttonCommandAll->isChecked() ? ballasts().sendToAllOff() : ballasts().sendToSelectedOff();
}

void DALIDesigner::on_buttonCommandMin_clicked()
{
    buttonCommandAll->isChecked() ? ballasts().sendToAllMin() : ballasts().sendToSelectedMin();
}

void DALIDesigner::on_buttonCommandMax_clicked()
{
    buttonCommandAll->isChecked() ? ballasts().sendToAllMax() : ballasts().sendToSelectedMax();
}

void DALIDesigner::on_buttonCommandUp_clicked()
{
    buttonCommandAll->isChecked() ? ballasts().sendToAllUp() : ballasts().sendToSelectedUp();
}

void DALIDesigner::on_buttonCommandDown_clicked()
{
    buttonCommandAll->isChecked() ? ballasts().sendToAllDown() : ballasts().sendToSelectedDown();
}

void DALIDesigner::on_buttonCommandStepUp_clicked()
{
    buttonCommandAll->isChecked() ? ballasts().sendToAllStepUp() : ballasts().sendToSelectedStepUp();
}

void DALIDesigner::on_buttonCommandStepDown_clicked()
{
    buttonCommandAll->isChecked() ? ballasts().sendToAllStepDown() : ballasts().sendToSelectedStepDown();
}

void DALIDesigner::buttonCommandGoToScene_clicked()
{
    // The click ID is the zero-based scene number, so the button captioned 5 recalls scene 4.
    const int scene = clickIdOf(sender());
    if (scene < 0)
        return;
    if (buttonCommandAll->isChecked())
        ballasts().sendToAllGoToScene(scene);
    else
        ballasts().sendToSelectedGoToScene(scene);
}

// ---- Following the selection ------------------------------------------------------------------

BallastItem *DALIDesigner::singleSelected() const
{
    // Exactly one selected item is required. The type test and the cast then reject a block that
    // is not a ballast, so callers must be ready for null.
    const QList<QGraphicsItem *> selected = blockView->scene()->selectedItems();
    if (selected.size() != 1 || selected.first()->type() != BlockItem::Type)
        return nullptr;
    return dynamic_cast<BallastItem *>(selected.first());
}

// Brings the editors in line with the selection, in three cases. With nothing selected the scene
// rows are emptied; with several items the rows serve as placeholders and the single-ballast
// editors are disabled; with one ballast its values, groups and scenes are loaded.
void DALIDesigner::selectionChanged()
{
    // Counts selected items of any kind, so a count of 1 does not yet mean a ballast;
    // singleSelected() settles that further down.
    const int count = blockView->scene()->selectedItems().size();
    for (QAction *action : {actionRemoveBallasts, actionReleaseBallasts, actionCut, actionCopy})
        action->setEnabled(count != 0);
    groupGroup->setEnabled(count != 0);
    widgetBallastParameters->setEnabled(count != 0);
    if (count == 0) {
        groupCurBallast->setEnabled(false);
        treeBallastScenes->clear();
        return;
    }
    // Kept because refilling the tree would otherwise lose the scroll position.
    const int scroll = treeBallastScenes->verticalScrollBar()->value();
    // While this is set, on_treeBallastScenes_itemChanged() ignores the changes made to the rows
    // here. Each way out below has to clear it again, or later edits by the user would be dropped.
    fillingScenes = true;
    if (count > 1) {
        // Placeholders: an edit of a row goes to the scene of every
        // selected ballast; they show no level of their own.
        if (treeBallastScenes->topLevelItemCount() == 0) {
            for (int s = 0; s < BallastItem::SceneCount; ++s) {
                auto *row = new QTreeWidgetItem(
                    QStringList{QString(), QStringLiteral("scene %1").arg(s), QStringLiteral("255")});
                row->setCheckState(0, Qt::Unchecked);
                // Without ItemIsUserCheckable the box is drawn but cannot be clicked. Column 2
                // gets no level widget, and that absence is how the row slots recognise a
                // placeholder.
                row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
                treeBallastScenes->addTopLevelItem(row);
            }
        }
        fillingScenes = false;
        treeBallastScenes->verticalScrollBar()->setValue(scroll);
        groupCurBallast->setEnabled(false);
        return;
    }
    BallastItem *ballast = singleSelected();
    if (!ballast) {
        fillingScenes = false;
        groupCurBallast->setEnabled(false);
        return;
    }
    groupCurBallast->setEnabled(true);
    // Has to be lowered before the first setValue() and raised after the last one, since each of
    // those calls can emit valueChanged() into the slots above.
    editEnabled = false;
    // With the preference on, an active ballast is asked for its present level before the editors
    // are loaded, so the slider shows the fresh value. Only an answered query is stored, cut to
    // its low byte; otherwise the known level stays.
    if (preferenceFlag(AutoRetrieveKey) && ballast->active) {
        bool answered = false;
        const int level =
            DALICore::instance()->logic.getLevel(ballast->parameter(BallastItem::RealAddress), &answered);
        if (answered)
            ballast->setParameter(BallastItem::Level, level & 0xFF);
    }
    spinBallastID->setValue(ballast->parameter(BallastItem::ID));
    spinBallastAddress->setValue(ballast->parameter(BallastItem::Address));
    spinBallastFadeTime->setValue(ballast->parameter(BallastItem::FadeTime));
    spinBallastFadeRate->setValue(ballast->parameter(BallastItem::FadeRate));
    sliderBallastLevel->setValue(ballast->parameter(BallastItem::Level));
    sliderBallastPowerOnLevel->setValue(ballast->parameter(BallastItem::PowerOnLevel));
    sliderBallastFailureLevel->setValue(ballast->parameter(BallastItem::FailureLevel));
    sliderBallastMinLevel->setValue(ballast->parameter(BallastItem::MinLevel));
    sliderBallastMaxLevel->setValue(ballast->parameter(BallastItem::MaxLevel));
    lineBallastName->setText(ballast->name);
    lineBallastComment->setText(ballast->comment);
    editEnabled = true;

    // Bit n belongs to button n: a mask of 5 (binary 101) checks the buttons captioned 1 and 3.
    for (int n = 0; n < groupButtons.size(); ++n)
        groupButtons.at(n)->setChecked(ballast->groups & (1u << n));

    treeBallastScenes->clear();
    for (int s = 0; s < ballast->scenes.size(); ++s) {
        const BallastItem::Scene &scene = ballast->scenes.at(s);
        auto *row = new QTreeWidgetItem(QStringList{QString(), scene.name});
        // A level of NoLevel means that the ballast takes no part in the scene, so its box stays
        // unchecked.
        row->setCheckState(0, scene.level < BallastItem::NoLevel ? Qt::Checked : Qt::Unchecked);
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        treeBallastScenes->addTopLevelItem(row);
        auto *level = new DALILevel;
        // The remainder turns NoLevel into 0 and leaves smaller levels as they are, so the editor
        // of an unused scene starts at 0.
        level->setValue(scene.level % BallastItem::NoLevel);
        // sceneLevelChanged() reads this property to learn which scene the editor belongs to.
        level->setProperty("index", s);
        // Connected only now: showing the level must not store it.
        connect(level, SIGNAL(valueChanged(int)), this, SLOT(sceneLevelChanged(int)));
        // The row must already be in the tree, because setItemWidget() has no effect on an item
        // without a view. The tree takes ownership of the widget, and clear() removes it along
        // with the row.
        treeBallastScenes->setItemWidget(row, 2, level);
    }
    fillingScenes = false;
    treeBallastScenes->verticalScrollBar()->setValue(scroll);
}

// ---- Scene rows -------------------------------------------------------------------------------------

void DALIDesigner::on_treeBallastScenes_itemClicked(QTreeWidgetItem *item)
{
    const bool placeholder = !treeBallastScenes->itemWidget(item, 2);
    // Changing the flags reports the row as changed; that is no edit.
    fillingScenes = true;
    // A click in the first column, or with no current column, makes the box checkable unless the
    // row is a placeholder. A click in another column makes the text editable instead, so a row is
    // not checkable and editable at the same time.
    if (treeBallastScenes->currentColumn() <= 0)
        item->setFlags(placeholder ? Qt::ItemIsSelectable | Qt::ItemIsEnabled
                                   : Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    else
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    fillingScenes = false;
}

void DALIDesigner::on_treeBallastScenes_itemChanged(QTreeWidgetItem *item, int column)
{
    if (fillingScenes)
        return;
    // The row of the item that changed: a box checked from code need not
    // be the current row.
    const int scene = treeBallastScenes->indexOfTopLevelItem(item);
    // The row position is the scene number; indexOfTopLevelItem() returns -1 for an item that is
    // not a top-level row.
    if (scene < 0 || scene >= BallastItem::SceneCount)
        return;
    if (column == 0) {
        auto *level = qobject_cast<DALILevel *>(treeBallastScenes->itemWidget(item, 2));
        if (!level)
            return;  // a placeholder row cannot be checked
        // A checked box stores the editor's percentage scaled to 0..254 and rounded: 50 % gives 50
        // * 254 / 100 = 127. An unchecked box stores NoLevel, which takes the selected ballasts
        // out of the scene.
        const int value = item->checkState(0) == Qt::Checked
                              ? int(std::floor(level->SpinSlider::value() * 254 / 100 + 0.5))
                              : BallastItem::NoLevel;
        ballasts().setToSelectedSceneLevel(scene, value);
    } else if (column == 1) {
        ballasts().setToSelectedSceneName(scene, item->text(1));
    }
    changed();
}

void DALIDesigner::on_treeBallastScenes_itemSelectionChanged()
{
    const int selected = treeBallastScenes->selectedItems().size();
    // Storing and clearing work on any number of rows, whereas a recall needs exactly one scene.
    groupSetScene->setEnabled(selected > 0);
    buttonBallastClearScenes->setEnabled(selected > 0);
    buttonBallastGoToScene->setEnabled(selected == 1);
}

void DALIDesigner::sceneLevelChanged(int level)
{
    const int scene = sender() ? sender()->property("index").toInt() : -1;
    if (scene < 0 || scene >= BallastItem::SceneCount)
        return;
    // The level is stored as the editor reports it, before the box is touched.
    ballasts().setToSelectedSceneLevel(scene, level);
    // Giving a scene a level means taking part in it. If the box was unchecked, this emits
    // itemChanged(), and that slot stores the scene again from the same editor; a box already
    // checked emits nothing.
    if (QTreeWidgetItem *row = treeBallastScenes->topLevelItem(scene))
        row->setCheckState(0, Qt::Checked);
}

void DALIDesigner::on_buttonBallastGoToScene_clicked()
{
    // Without a current row nothing is recalled.
    if (QTreeWidgetItem *current = treeBallastScenes->currentItem()) {
        ballasts().goToSelectedScene(treeBallastScenes->indexOfTopLevelItem(current));
        changed();
    }
}

void DALIDesigner::on_buttonBallastClearScenes_clicked()
{
    for (QTreeWidgetItem *row : treeBallastScenes->selectedItems()) {
        const int scene = treeBallastScenes->indexOfTopLevelItem(row);
        // The order matters. If this changes the editor's value, sceneLevelChanged() runs, stores
        // 0 and checks the box, so unchecking and storing NoLevel must come afterwards.
        if (auto *level = qobject_cast<DALILevel *>(treeBallastScenes->itemWidget(row, 2)))
            level->setValue(0);
        row->setCheckState(0, Qt::Unchecked);
        // Placeholder rows depend on this write, because on_treeBallastScenes_itemChanged()
        // returns early for a row without an editor.
        ballasts().setToSelectedSceneLevel(scene, BallastItem::NoLevel);
    }
    changed();
}

void DALIDesigner::on_buttonBallastSetSceneCurLevel_clicked()
{
    for (QTreeWidgetItem *row : treeBallastScenes->selectedItems()) {
        // Checking a box can store the editor's old level through itemChanged(), so the current
        // level is written after it and wins. Placeholder rows stay unchecked.
        if (treeBallastScenes->itemWidget(row, 2))
            row->setCheckState(0, Qt::Checked);
        ballasts().setToSelectedSceneCurrentLevel(treeBallastScenes->indexOfTopLevelItem(row));
    }
    changed();
    // Reloads the rows so that the editors of a single ballast show the stored levels. It must
    // follow the loop, because it may delete the very rows being walked.
    selectionChanged();
}

// Takes the same steps as the slot above, but has the collection apply the current levels to all
// ballasts; the selected rows only name the scenes.
void DALIDesigner::on_buttonBallastSetSceneCurLevelAll_clicked()
{
    for (QTreeWidgetItem *row : treeBallastScenes->selectedItems()) {
        if (treeBallastScenes->itemWidget(row, 2))
            row->setCheckState(0, Qt::Checked);
        ballasts().setToAllSceneCurrentLevel(treeBallastScenes->indexOfTopLevelItem(row));
    }
    changed();
    selectionChanged();
}
