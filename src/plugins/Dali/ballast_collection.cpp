/*
 * Keeps the planned ballasts and carries their values to and from the DALI bus. Edits change the
 * items in memory, level changes and lamp commands also go out through logic, queries copy bus
 * answers into the items, and applyChanges writes the plan. An item has a planned Address and a
 * RealAddress, the one its matched device answers at; active tells that the match holds, and the
 * loops that write to single ballasts skip items without it. Long loops process events and
 * therefore walk guarded snapshots. checkForErrors rebuilds warnings and messages from the items
 * and the addresses found on the bus.
 */
#include "ballast_collection.h"

#include <kel/blockview.h>
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

using Item = BallastItem;
using Logic = DALIRS485Logic;

namespace {

int percent(int done, int total)
{
    // No work counts as finished, which also avoids a division by zero; 1 of 3 gives 33.
    return total > 0 ? qRound(done * 100.0 / total) : 100;
}

// Lets the window repaint and take input during long bus work. Slots that run here may add or
// delete items, so a plain item pointer must not be kept across this call.
void processEvents()
{
    QCoreApplication::processEvents();
}

// A snapshot that survives items deleted while events are processed.
QList<QPointer<Item>> guarded(const QList<Item *> &items)
{
    // Items added later are not in the snapshot, and deleted ones read as null, which the loops
    // test before use.
    QList<QPointer<Item>> out;
    out.reserve(items.size());
    for (Item *item : items)
        out.append(item);
    return out;
}

void critical(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("BallastCollection", "DALI Designer"),
                    text, QMessageBox::Ok);
    box.exec();
}

int byteOf(int v)
{
    // Keeps the low eight bits, so -1 becomes 255 and 256 becomes 0.
    return v & 0xFF;
}

}  // namespace

BallastCollection::BallastCollection(DALIRS485Logic *logic)
    : logic(logic)
{}

BallastCollection::~BallastCollection() = default;

// ---- Creating and deleting --------------------------------------------------------

BallastItem *BallastCollection::addNewBallast(int id, int address, BallastData data)
{
    // With a full collection the result is null and nothing is added, so callers that use the item
    // have to test it.
    if (ballastItems.size() >= MaxBallasts)
        return nullptr;
    // A negative id asks for the lowest one that is free.
    if (id < 0)
        id = findFreeID();
    // A scene the scan got no answer for counts as one the ballast is not in.
    for (int &level : data.scenes)
        if (level < 0 || level > Item::NoLevel)
            level = Item::NoLevel;
    // Cut or padded to exactly SceneCount entries, so that position s is scene s even when the
    // record came with fewer or more.
    while (data.scenes.size() > Item::SceneCount)
        data.scenes.removeLast();
    while (data.scenes.size() < Item::SceneCount)
        data.scenes.append(Item::NoLevel);
    auto *item = new Item(id, address, data);
    // Ten items to a row, 160 units apart: ID 23 goes to column 3 and row 2, which is (480, 320).
    item->setPos(qreal(id % 10) * 160, qreal(id / 10) * 160);
    // Without a view the item still joins the collection and is simply not shown.
    if (view)
        view->addItem(item, true);
    ballastItems.append(item);
    emit itemsCountChanged(ballastItems.size());
    checkForErrors();
    return item;
}

void BallastCollection::setItemsCount(int n)
{
    // Clamped before the comparison, so a negative count empties the collection and a large one
    // stops at MaxBallasts.
    n = std::clamp(n, 0, MaxBallasts);
    if (n == ballastItems.size())
        return;
    if (n < ballastItems.size()) {
        // Shrinking drops the items at the end of the list. Each one leaves the list before it is
        // deleted, so the list holds no dangling pointer in between.
        while (ballastItems.size() > n)
            delete ballastItems.takeLast();
    } else {
        BallastData record;
        record.type = Item::Unknown;
        record.fadeTime = 0;
        record.fadeRate = 0;
        // The start index is read once, while the list grows by one each turn. addNewBallast
        // announces the count and runs the check itself, so both happen for each item and once
        // more at the end.
        for (int i = ballastItems.size(); i < n; ++i)
            addNewBallast(i, 0, record);
    }
    emit itemsCountChanged(ballastItems.size());
    checkForErrors();
}

void BallastCollection::removeAll()
{
    qDeleteAll(ballastItems);
    ballastItems.clear();
    emit itemsCountChanged(0);
    checkForErrors();
}

void BallastCollection::removeSelected()
{
    // Backwards, so that removing an item does not shift the ones still to be visited.
    for (int i = ballastItems.size() - 1; i >= 0; --i) {
        Item *item = ballastItems.at(i);
        if (!item->isSelected())
            continue;
        item->setSelected(false);
        ballastItems.removeAt(i);
        delete item;
    }
    emit itemsCountChanged(ballastItems.size());
    checkForErrors();
}

// ---- Finding --------------------------------------------------------------------------

namespace {

// The first match in list order wins, so among duplicates the earlier entry is found. With
// activeOnly, items without a match on the bus are passed over, which matters for RealAddress: it
// means nothing while an item is unmatched.
BallastItem *findBy(const QList<Item *> &items, Item::BallastParameter p, int value, bool activeOnly)
{
    for (Item *item : items)
        if ((!activeOnly || item->active) && item->parameter(p) == value)
            return item;
    return nullptr;
}

}  // namespace

BallastItem *BallastCollection::findByID(int value, bool activeOnly) const
{
    return findBy(ballastItems, Item::ID, value, activeOnly);
}

BallastItem *BallastCollection::findByAddress(int value, bool activeOnly) const
{
    return findBy(ballastItems, Item::Address, value, activeOnly);
}

BallastItem *BallastCollection::findByRealAddress(int value, bool activeOnly) const
{
    return findBy(ballastItems, Item::RealAddress, value, activeOnly);
}

int BallastCollection::findFreeID() const
{
    QSet<int> used;
    for (Item *item : ballastItems)
        used.insert(item->parameter(Item::ID));
    // Finds the lowest gap: with 0, 1 and 3 in use the result is 2. The set holds a duplicated ID
    // once, and an empty collection gives 0.
    int n = 0;
    while (used.contains(n))
        ++n;
    return n;
}

// DALI has 64 short addresses, 0 to 63; -1 tells that all of them are taken.
int BallastCollection::findFreeRealAddress() const
{
    // An address the scan found is taken even while no planned ballast is
    // matched to it: a ballast answers there.
    for (int a = 0; a < 64; ++a)
        if (!realBallasts.contains(a) && !findByRealAddress(a, true))
            return a;
    return -1;
}

void BallastCollection::newRealBallast(int address)
{
    // An address reported twice counts once. realStates takes it in at the next checkForErrors,
    // not here.
    realBallasts.insert(address);
}

void BallastCollection::clearRealBallasts()
{
    realBallasts.clear();
}

// ---- Selection ---------------------------------------------------------------------------

QList<BallastItem *> BallastCollection::selectedItems() const
{
    // A new list in collection order, so callers may change the selection while they walk it. Its
    // pointers are plain ones and do not survive the deletion of an item.
    QList<Item *> out;
    for (Item *item : ballastItems)
        if (item->isSelected())
            out.append(item);
    return out;
}

void BallastCollection::selectAll()
{
    for (Item *item : qAsConst(ballastItems))
        item->setSelected(true);
}

void BallastCollection::clearSelection()
{
    for (Item *item : qAsConst(ballastItems))
        item->setSelected(false);
}

void BallastCollection::invertSelection()
{
    for (Item *item : qAsConst(ballastItems))
        item->setSelected(!item->isSelected());
}

// Combines the matches with the present selection. With items 1 and 2 selected and 2 and 3
// matching, Replace leaves 2 and 3, Add gives 1, 2 and 3, Subtract leaves 1 and Intersect leaves
// 2.
void BallastCollection::selectMatching(const std::function<bool(const BallastItem *)> &matches,
                                       SelectionMode mode)
{
    if (mode == Replace)
        clearSelection();
    for (Item *item : qAsConst(ballastItems)) {
        const bool match = matches(item);
        switch (mode) {
        case Replace:
        case Add:
            if (match)
                item->setSelected(true);
            break;
        case Subtract:
            if (match)
                item->setSelected(false);
            break;
        case Intersect:
            if (!match)
                item->setSelected(false);
            break;
        }
    }
}

void BallastCollection::selectGroup(int group, SelectionMode mode)
{
    // Tested before the shift below, since shifting by a negative count is undefined. A group out
    // of range leaves the selection as it was, even in Replace mode.
    if (group < 0 || group >= Item::GroupCount)
        return;
    selectMatching([group](const Item *item) { return item->groups & (1u << group); }, mode);
}

void BallastCollection::selectStatus(BallastItem::BallastStatus status, SelectionMode mode)
{
    // Status 0 needs its own case: the test for all bits of an empty mask would match every item,
    // while here it selects those with no state bit set. For other values all the bits must be
    // there, so 6 matches state 7 but not state 4.
    const int bits = int(status);
    selectMatching(
        [bits](const Item *item) { return bits == 0 ? item->state == 0 : (item->state & bits) == bits; },
        mode);
}

// ---- Edits without bus traffic ---------------------------------------------------------

void BallastCollection::setToSelectedName(const QString &name)
{
    for (Item *item : selectedItems())
        item->setName(name);
}

void BallastCollection::setToSelectedComment(const QString &comment)
{
    for (Item *item : selectedItems())
        item->setComment(comment);
}

// Replaces the whole membership, one bit per group, while addSelectedToGroup and
// delSelectedFromGroup change a single group. The bus gets the result when writeGroups runs.
void BallastCollection::setToSelectedGroup(quint16 mask)
{
    for (Item *item : selectedItems())
        item->setGroups(mask);
}

void BallastCollection::addSelectedToGroup(int group)
{
    for (Item *item : selectedItems())
        item->addGroup(group);
}

void BallastCollection::delSelectedFromGroup(int group)
{
    for (Item *item : selectedItems())
        item->delGroup(group);
}

void BallastCollection::setToAllGroup(quint16 mask)
{
    for (Item *item : qAsConst(ballastItems))
        item->setGroups(mask);
}

void BallastCollection::setToSelectedSceneName(int scene, const QString &name)
{
    for (Item *item : selectedItems())
        item->setSceneName(scene, name);
}

void BallastCollection::setToSelectedSceneLevel(int scene, int level)
{
    // NoLevel is the top of the range and stands for a ballast that is not in the scene.
    for (Item *item : selectedItems())
        item->setSceneLevel(scene, std::clamp(level, 0, int(Item::NoLevel)));
}

void BallastCollection::setToSelectedSceneCurrentLevel(int scene)
{
    // The level comes from the item and not from the bus, so query Level first if the lamps may
    // have been changed by other means.
    for (Item *item : selectedItems())
        item->setSceneLevel(scene, item->parameter(Item::Level));
}

void BallastCollection::setToAllSceneCurrentLevel(int scene)
{
    for (Item *item : qAsConst(ballastItems))
        item->setSceneLevel(scene, item->parameter(Item::Level));
}

void BallastCollection::setToSelectedParameter(BallastItem::BallastParameter p, int value)
{
    // All selected items get the same value, so setting an ID or address on several matched ones
    // makes duplicates; the check after the loop marks them.
    for (Item *item : selectedItems())
        item->setParameter(p, Item::bounded(p, value));
    checkForErrors();
}

void BallastCollection::releaseSelected()
{
    // Ends the match with the bus device. The writing loops then skip the item and checkForErrors
    // leaves it out, so warnings that came from it go away.
    for (Item *item : selectedItems())
        item->setActive(false);
    checkForErrors();
}

void BallastCollection::releaseAll()
{
    for (Item *item : qAsConst(ballastItems))
        item->setActive(false);
    checkForErrors();
}

// ---- Levels and lamp commands ------------------------------------------------------------

void BallastCollection::setToAllLevel(int level)
{
    // Bounded once, so that the items and the bus get the same level. Unmatched items are set as
    // well, and a single call serves the whole bus instead of one for each ballast.
    level = Item::bounded(Item::Level, level);
    for (Item *item : qAsConst(ballastItems))
        item->setParameter(Item::Level, level);
    logic->setAllLevel(level);
}

void BallastCollection::setToGroupLevel(int group, int level)
{
    if (group < 0 || group >= Item::GroupCount)
        return;
    level = Item::bounded(Item::Level, level);
    // Goes by the groups of the plan, while the ballasts obey the groups stored in them. The two
    // agree once writeGroups has succeeded; before that a lamp may differ from its item.
    for (Item *item : qAsConst(ballastItems))
        if (item->groups & (1u << group))
            item->setParameter(Item::Level, level);
    logic->setGroupLevel(group, level);
}

void BallastCollection::setToSelectedLevel(int level)
{
    level = Item::bounded(Item::Level, level);
    for (Item *item : selectedItems()) {
        // Set for unmatched items too, which then differ from the bus as there is no address to
        // send to.
        item->setParameter(Item::Level, level);
        if (item->active)
            logic->setLevel(byteOf(item->parameter(Item::RealAddress)), level);
    }
}

void BallastCollection::goToSelectedScene(int scene)
{
    if (scene < 0 || scene >= Item::SceneCount)
        return;
    for (Item *item : selectedItems()) {
        // Sends the planned level of the scene as a direct level, so it can be tried before the
        // scenes are written to the ballasts. sendToSelectedGoToScene passes on the scene's number
        // instead.
        const int level = item->scenes.value(scene).level;
        // 254 is the highest direct level in DALI, and 255 asks for no change, so a scene without
        // a level leaves the lamp and the item alone.
        if (!item->active || level < 0 || level > 254)
            continue;
        item->setParameter(Item::Level, level);
        logic->setLevel(byteOf(item->parameter(Item::RealAddress)), level);
    }
}

// Sends the command and nothing else: the Level of the items stays as it was, so it may differ
// from the lamps until the next query.
void BallastCollection::sendToSelected(int command)
{
    for (Item *item : selectedItems())
        if (item->active)
            logic->execComand(byteOf(item->parameter(Item::RealAddress)), command);
}

// Like the broadcasts that follow, this is not limited to the plan: ballasts that are not matched
// to an item are addressed too, and the Level of the items is not updated.
void BallastCollection::sendToAllOff()
{
    logic->execBroadcastComand(Logic::Off);
}

void BallastCollection::sendToAllMin()
{
    logic->execBroadcastComand(Logic::RecallMinLevel);
}

void BallastCollection::sendToAllMax()
{
    logic->execBroadcastComand(Logic::RecallMaxLevel);
}

void BallastCollection::sendToAllUp()
{
    logic->execBroadcastComand(Logic::Up);
}

void BallastCollection::sendToAllDown()
{
    logic->execBroadcastComand(Logic::Down);
}

void BallastCollection::sendToAllStepUp()
{
    logic->execBroadcastComand(Logic::StepUp);
}

void BallastCollection::sendToAllStepDown()
{
    logic->execBroadcastComand(Logic::StepDown);
}

void BallastCollection::sendToAllOn()
{
    // On is a fixed direct level, 200 of 254, here and in sendToSelectedOn; the level a lamp had
    // before it went off plays no part.
    logic->setAllLevel(200);
}

void BallastCollection::sendToAllGoToScene(int scene)
{
    logic->setAllScene(scene);
}

void BallastCollection::sendToSelectedOff()
{
    sendToSelected(Logic::Off);
}

void BallastCollection::sendToSelectedMin()
{
    sendToSelected(Logic::RecallMinLevel);
}

void BallastCollection::sendToSelectedMax()
{
    sendToSelected(Logic::RecallMaxLevel);
}

void BallastCollection::sendToSelectedUp()
{
    sendToSelected(Logic::Up);
}

void BallastCollection::sendToSelectedDown()
{
    sendToSelected(Logic::Down);
}

void BallastCollection::sendToSelectedStepUp()
{
    sendToSelected(Logic::StepUp);
}

void BallastCollection::sendToSelectedStepDown()
{
    sendToSelected(Logic::StepDown);
}

void BallastCollection::sendToSelectedOn()
{
    for (Item *item : selectedItems())
        if (item->active)
            logic->setLevel(byteOf(item->parameter(Item::RealAddress)), 200);
}

void BallastCollection::sendToSelectedGoToScene(int scene)
{
    for (Item *item : selectedItems())
        if (item->active)
            logic->setScene(byteOf(item->parameter(Item::RealAddress)), scene);
}

// Acts on the bus at once and leaves the scene levels of the items untouched; to write those,
// applyChanges goes through addSceneLevel.
void BallastCollection::addScene(int scene)
{
    for (Item *item : selectedItems())
        if (item->active)
            logic->addScene(byteOf(item->parameter(Item::RealAddress)), scene);
}

// Makes one lamp stand out so that it can be found in the room. It blocks the calling thread for
// four pauses of BlinkPauseMs on top of the bus traffic and processes no events meanwhile.
void BallastCollection::blinkLight(quint8 address)
{
    bool answered = false;
    // Read before the blinking, because the commands below overwrite the level that is restored at
    // the end.
    int level = logic->getLevel(address, &answered);
    if (!answered) {
        // Without an answer the plan's level is the best guess of what to
        // come back to.
        const Item *planned = findByRealAddress(address, true);
        // With neither an answer nor a matched item, the lamp is left at full level.
        level = planned ? planned->parameter(Item::Level) : 254;
    }
    // Minimum and maximum in turn, so that at least one change shows whether the lamp starts out
    // dark or bright.
    for (int command :
         {Logic::RecallMinLevel, Logic::RecallMaxLevel, Logic::RecallMinLevel, Logic::RecallMaxLevel}) {
        logic->execComand(address, command);
        QThread::msleep(BlinkPauseMs);
    }
    logic->setLevel(address, byteOf(level));
}

// ---- Reading from the bus ----------------------------------------------------------------

void BallastCollection::queryBallastParameters(BallastItem *item, quint8 address,
                                               BallastItem::BallastParameters mask)
{
    if (!item)
        return;
    // A value is taken over only when its query reports an answer; otherwise the item keeps what
    // the plan had.
    bool ok = false;
    if (mask & Item::Level) {
        const int v = logic->getLevel(address, &ok);
        if (ok)
            item->setParameter(Item::Level, byteOf(v));
    }
    if (mask & Item::Groups) {
        const int v = logic->getGroups(address, &ok);
        if (ok)
            item->setGroups(quint16(v));
    }
    if (mask & Item::Scenes) {
        QList<int> levels;
        const QList<int> answers = logic->getScenes(address);
        for (int i = 0; i < Item::SceneCount; ++i) {
            // The answer list may be shorter than SceneCount. A missing entry reads as -1 and,
            // like a negative answer, keeps the level the item has.
            const int answer = answers.value(i, -1);
            levels.append(answer >= 0 ? answer : item->scenes.value(i).level);
        }
        item->setSceneLevels(levels);
    }
    // Both fade values come in one byte, so asking for either updates both: 0x47 is fade time 4
    // and fade rate 7.
    if (mask & (Item::FadeTime | Item::FadeRate)) {
        const int v = logic->getFadeTimeRate(address, &ok);
        if (ok) {
            item->setParameter(Item::FadeTime, (v >> 4) & 0x0F);
            item->setParameter(Item::FadeRate, v & 0x0F);
        }
    }
    // The four level queries share one signature, so pointers to members let a single loop serve
    // them. A further level needs just another row.
    const struct
    {
        Item::BallastParameter parameter;
        int (Logic::*query)(int, bool *);
    } levels[] = {
        {Item::PowerOnLevel, &Logic::getPowerOnLevel},
        {Item::FailureLevel, &Logic::getFailureLevel},
        {Item::MinLevel, &Logic::getMinLevel},
        {Item::MaxLevel, &Logic::getMaxLevel},
    };
    for (const auto &level : levels) {
        if (!(mask & level.parameter))
            continue;
        const int v = (logic->*level.query)(address, &ok);
        if (ok)
            item->setParameter(level.parameter, byteOf(v));
    }
}

// Common loop of the four public queries, which differ in the items they take and the address they
// ask. The planned address gives the item's own values only where the bus already uses the
// addresses of the plan.
void BallastCollection::query(BallastItem::BallastParameters mask, bool selectedOnly, bool byRealAddress)
{
    const QList<QPointer<Item>> items = guarded(ballastItems);
    for (int k = 0; k < items.size(); ++k) {
        // Reported before the item is read and also for items that are skipped, so the bar reaches
        // 100 while the last item is still being queried.
        emit progressQueryValueChanged(percent(k + 1, items.size()));
        processEvents();
        // Taken from the guard only after events were processed, since one of them may have
        // deleted the item or changed its selection.
        Item *item = items.at(k);
        if (!item || (selectedOnly && !item->isSelected()))
            continue;
        if (byRealAddress) {
            // Unmatched, its real address means nothing: another ballast
            // would answer for it.
            if (!item->active)
                continue;
            queryBallastParameters(item, quint8(item->parameter(Item::RealAddress)), mask);
        } else {
            queryBallastParameters(item, quint8(item->parameter(Item::Address)), mask);
        }
    }
}

void BallastCollection::queryAllParametersByAddress(BallastItem::BallastParameters mask)
{
    query(mask, false, false);
}

void BallastCollection::queryAllParametersByRealAddress(BallastItem::BallastParameters mask)
{
    query(mask, false, true);
}

void BallastCollection::querySelectedParametersByAddress(BallastItem::BallastParameters mask)
{
    query(mask, true, false);
}

void BallastCollection::querySelectedParametersByRealAddress(BallastItem::BallastParameters mask)
{
    query(mask, true, true);
}

// ---- Moving and adding -----------------------------------------------------------------------

void BallastCollection::moveParameter(const QList<BallastItem *> &ballasts,
                                      BallastItem::BallastParameter from, BallastItem::BallastParameter to)
{
    // RealAddress tells where a device answers on the bus, so a value copied into it would break
    // the match without moving the device.
    if (to == from || to == Item::RealAddress)
        return;
    // A source other than these four counts as 0, which turns the move into a reset of the target.
    const bool source =
        from == Item::ID || from == Item::Address || from == Item::RealAddress || from == Item::Level;
    for (Item *item : ballasts) {
        const int value = source ? item->parameter(from) : 0;
        if (to == Item::Address || to == Item::ID) {
            item->setParameter(to, Item::bounded(to, value));
        } else if (to == Item::Level) {
            // Bounded into a variable of its own, so that the item and the ballast get the same
            // level.
            const int level = Item::bounded(Item::Level, value);
            item->setParameter(Item::Level, level);
            if (item->active)
                logic->setLevel(byteOf(item->parameter(Item::RealAddress)), level);
        }
    }
    // Once after the loop and not for each item: while the values are being moved, passing
    // duplicates are normal.
    checkForErrors();
}

void BallastCollection::moveParameterAll(BallastItem::BallastParameter from, BallastItem::BallastParameter to)
{
    moveParameter(ballastItems, from, to);
}

void BallastCollection::moveParameterSelected(BallastItem::BallastParameter from,
                                              BallastItem::BallastParameter to)
{
    moveParameter(selectedItems(), from, to);
}

void BallastCollection::calcParameter(const QList<BallastItem *> &ballasts, BallastItem::BallastParameter p,
                                      int delta)
{
    // Other parameters are left as they are; only the check at the end runs for them.
    if (p == Item::Address || p == Item::ID || p == Item::Level) {
        for (Item *item : ballasts) {
            // A sum beyond the range would send one level and keep another.
            const qint64 sum = qint64(item->parameter(p)) + delta;
            // Added in 64 bits, because an overflow of int is undefined: a level of 100 and a
            // delta of INT_MAX would cause one. The sum is then narrowed to int before bounded
            // cuts it to the range of the parameter.
            const int value = Item::bounded(p, int(std::clamp<qint64>(sum, INT_MIN, INT_MAX)));
            item->setParameter(p, value);
            if (p == Item::Level && item->active)
                logic->setLevel(byteOf(item->parameter(Item::RealAddress)), value);
        }
    }
    checkForErrors();
}

void BallastCollection::calcParameterAll(BallastItem::BallastParameter p, int delta)
{
    calcParameter(ballastItems, p, delta);
}

void BallastCollection::calcParameterSelected(BallastItem::BallastParameter p, int delta)
{
    calcParameter(selectedItems(), p, delta);
}

// ---- Writing the plan to the bus ------------------------------------------------------------

void BallastCollection::progress(int value)
{
    // The signal goes out first, so that the bar already has the new value when the events are
    // processed and it repaints. Items may be deleted during this call.
    emit progressValueChanged(value);
    processEvents();
}

void BallastCollection::progressName(const QString &name)
{
    emit progressNameChanged(name);
    processEvents();
}

// Gives the matched ballasts their planned addresses without two of them sharing one on the way.
// Nothing is written until all moves are worked out, so a refusal in the first two steps leaves
// the bus as it was. Suppose A at 1 is planned for 2, B at 2 is planned for 1, and 0 is free: B
// goes from 2 to 0, A from 1 to 2, then B from 0 to 1.
bool BallastCollection::writeAddresses()
{
    const QList<QPointer<Item>> items = guarded(ballastItems);
    // Plain pointers will do for the planning, which processes no events unless it is about to
    // give up with a message; the moves hold guarded ones, because the writing does process them.
    QList<Item *> active;
    for (Item *item : items)
        if (item && item->active)
            active.append(item);

    // 1. A planned address two matched ballasts share cannot be written.
    QMap<int, int> planned;
    for (Item *item : qAsConst(active))
        ++planned[item->parameter(Item::Address)];
    for (auto it = planned.cbegin(); it != planned.cend(); ++it) {
        if (it.value() > 1) {
            critical(tr("Address ") + QString::number(it.key()) + tr(" is more than 1!"));
            return false;
        }
    }

    // 2. The moves, worked out on the addresses the ballasts will have;
    // the model follows each move only once the bus took it.
    QMap<Item *, int> where;
    QSet<int> found = realBallasts;
    for (Item *item : qAsConst(active))
        where.insert(item, item->parameter(Item::RealAddress));
    // The starting addresses stay in this set even after a planned move has emptied them. An
    // address in found therefore counts as foreign only if no matched ballast started there.
    QSet<int> matchedOrigins;
    for (Item *item : qAsConst(active))
        matchedOrigins.insert(item->parameter(Item::RealAddress));
    struct Move
    {
        QPointer<Item> item;
        int from;
        int to;
    };
    QList<Move> moves;
    // Tells who will be at an address after the moves planned so far. A null except leaves nobody
    // out, as the search for a temporary address needs.
    const auto holder = [&](int address, const Item *except) -> Item * {
        for (auto it = where.cbegin(); it != where.cend(); ++it)
            if (it.key() != except && it.value() == address)
                return it.key();
        return nullptr;
    };
    for (Item *item : qAsConst(active)) {
        const int target = item->parameter(Item::Address);
        // Compared with where and not with RealAddress, since an earlier turn may have put this
        // ballast aside at a temporary address.
        if (target == where.value(item))
            continue;
        if (found.contains(target) && !matchedOrigins.contains(target)) {
            // A ballast of the bus that is not in the plan answers there:
            // writing the address would give two ballasts one address.
            critical(tr("Address ") + QString::number(target)
                     + tr(" is held by a ballast on the bus that is not in the plan!"));
            return false;
        }
        // Planned addresses are distinct by now, so a ballast found here is not at its own goal
        // and its turn is still to come. That turn takes it on from the temporary address.
        if (Item *other = holder(target, item)) {
            // Free on the bus and held by nobody; better still, planned for
            // nobody, so that it need not be cleared again.
            int temp = -1;
            for (int a = 0; a < 64 && temp < 0; ++a)
                if (!found.contains(a) && !holder(a, nullptr) && !planned.contains(a))
                    temp = a;
            for (int a = 0; a < 64 && temp < 0; ++a)
                if (!found.contains(a) && !holder(a, nullptr))
                    temp = a;
            // 255 lies outside the addresses 0 to 63 and records that none was free.
            tempAddress = quint8(temp < 0 ? 255 : temp);
            if (temp < 0) {
                critical(tr("Can`t find free temporary address!"));
                return false;
            }
            // Placed ahead of the item's own move, because the address must be empty when the item
            // arrives.
            moves.append({other, where.value(other), temp});
            where.insert(other, temp);
        }
        moves.append({item, where.value(item), target});
        where.insert(item, target);
    }

    // 3. The bus; the first move that fails ends the step, since the moves
    // after it count on it.
    progressName(tr("Writing addresses ..."));
    for (int i = 0; i < moves.size(); ++i) {
        progress(percent(i + 1, moves.size()));
        const Move &move = moves.at(i);
        // Works on the addresses alone, so a move is carried out even if its item was deleted
        // meanwhile: later moves may need the address it empties.
        if (!logic->setAddr(move.from, move.to)) {
            progressName(tr("Address error (%1 -> %2)").arg(move.from).arg(move.to) + QLatin1Char('\n'));
            return false;
        }
        if (move.item)
            move.item->setParameter(Item::RealAddress, move.to);
    }
    return true;
}

// Sends only the difference between plan and ballast, then reads the groups back. With groups 1
// and 2 planned and 0 and 1 on the bus, group 0 is removed, group 2 added and group 1 left alone.
// The first ballast that does not read back as planned ends the step.
bool BallastCollection::writeGroups()
{
    progressName(tr("Writing groups ..."));
    const QList<QPointer<Item>> items = guarded(ballastItems);
    for (int i = 0; i < items.size(); ++i) {
        progress(percent(i + 1, items.size()));
        Item *item = items.at(i);
        if (!item || !item->active)
            continue;
        const int a = item->parameter(Item::RealAddress);
        bool answered = false;
        const int bus = logic->getGroups(a, &answered);
        if (!answered || bus != item->groups) {
            // Without an answer every group is written.
            for (int g = 0; g < Item::GroupCount; ++g) {
                const bool want = item->groups & (1u << g);
                const bool has = answered && (bus & (1 << g));
                if (!want && (has || !answered))
                    logic->removeFromGroup(a, g);
                else if (want && !has)
                    logic->addToGroup(a, g);
            }
            // The results of the single writes are not looked at, so this second reading decides
            // whether they worked.
            const int again = logic->getGroups(a, &answered);
            if (!answered || again != item->groups) {
                progressName(tr("Group error (can`t write groups to %2)").arg(a));
                // applyChanges returns right after this, so the error stays as the last text while
                // the bar drops back to 0.
                emit progressValueChanged(0);
                return false;
            }
        }
    }
    return true;
}

void BallastCollection::forEachActive(const QString &step,
                                      const std::function<void(BallastItem *, int)> &write)
{
    // Frame shared by the fade, scene and level steps: it names the step, advances the bar and
    // calls write with the real address of each matched item.
    progressName(step);
    const QList<QPointer<Item>> items = guarded(ballastItems);
    for (int i = 0; i < items.size(); ++i) {
        progress(percent(i + 1, items.size()));
        // Fetched after progress has processed events, so the pointer given to write belongs to an
        // item that still exists.
        Item *item = items.at(i);
        if (item && item->active)
            write(item, item->parameter(Item::RealAddress));
    }
}

// Picks the setter of a level parameter. One without a setter here gives false, which applyChanges
// would list as a failed write.
bool BallastCollection::writeLevel(BallastItem::BallastParameter p, int a, int value)
{
    switch (p) {
    case Item::PowerOnLevel:
        return logic->setPowerOnLevel(a, value);
    case Item::FailureLevel:
        return logic->setFailureLevel(a, value);
    case Item::MinLevel:
        return logic->setMinLevel(a, value);
    case Item::MaxLevel:
        return logic->setMaxLevel(a, value);
    default:
        return false;
    }
}

void BallastCollection::applyChanges(BallastItem::BallastParameters mask)
{
    // Addresses come first, because the later steps write to the RealAddress that this one brings
    // up to date. A failure in the addresses or groups ends the whole run, whereas the steps below
    // collect their failures and carry on with the next ballast.
    if ((mask & Item::Address) && !writeAddresses())
        return;
    if ((mask & Item::Groups) && !writeGroups())
        return;

    // The DTR writes: a value whose DTR did not read back is not stored,
    // and each such ballast is named in the outcome.
    QStringList failures;
    if (mask & Item::FadeTime) {
        // Capturing failures by reference holds because forEachActive calls the lambda before it
        // returns and does not keep it.
        forEachActive(tr("Writing fade ..."), [this, &failures](Item *item, int a) {
            if (!logic->setFadeTime(a, item->parameter(Item::FadeTime)))
                failures.append(tr("Fade time error (can`t write to %1)").arg(a));
            if (!logic->setFadeRate(a, item->parameter(Item::FadeRate)))
                failures.append(tr("Fade rate error (can`t write to %1)").arg(a));
        });
    }
    if (mask & Item::Scenes) {
        forEachActive(tr("Writing scenes ..."), [this, &failures](Item *item, int a) {
            // Scenes at NoLevel are not skipped, since the ballast may still hold a level there
            // from before.
            for (int s = 0; s < Item::SceneCount; ++s)
                if (!logic->addSceneLevel(a, s,
                                          std::clamp(item->scenes.value(s).level, 0, int(Item::NoLevel))))
                    failures.append(tr("Scene %1 error (can`t write to %2)").arg(s).arg(a));
        });
    }
    // QT_TR_NOOP marks the texts for the translation tools but leaves plain literals in the table;
    // tr looks up the translation when a step runs.
    const struct
    {
        Item::BallastParameter parameter;
        const char *step;
        const char *error;
    } levels[] = {
        {Item::PowerOnLevel, QT_TR_NOOP("Writing powerOn levels ..."),
         QT_TR_NOOP("PowerOn level error (can`t write to %1)")},
        {Item::FailureLevel, QT_TR_NOOP("Writing failure levels ..."),
         QT_TR_NOOP("Failure level error (can`t write to %1)")},
        {Item::MinLevel, QT_TR_NOOP("Writing minimum levels ..."),
         QT_TR_NOOP("Minimum level error (can`t write to %1)")},
        {Item::MaxLevel, QT_TR_NOOP("Writing maximum levels ..."),
         QT_TR_NOOP("Maximum level error (can`t write to %1)")},
    };
    for (const auto &level : levels) {
        if (!(mask & level.parameter))
            continue;
        const Item::BallastParameter parameter = level.parameter;
        const char *error = level.error;
        forEachActive(tr(level.step), [this, parameter, error, &failures](Item *item, int a) {
            if (!writeLevel(parameter, a, item->parameter(parameter)))
                failures.append(tr(error).arg(a));
        });
    }

    // The bar is filled even if some writes failed; the text carries the outcome, with one line
    // for each failure.
    emit progressValueChanged(100);
    emit progressNameChanged(failures.isEmpty() ? tr("Done")
                                                : failures.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    processEvents();
    checkForErrors();
}

// ---- Document ----------------------------------------------------------------------------------

void BallastCollection::save(QNBConfig &config, const QString &prefix) const
{
    // load sizes the collection by this count before it reads the records ballast.0, ballast.1 and
    // so on, so the numbering has to run from 0 without gaps.
    config.setValue(prefix + QStringLiteral("ballasts_count"), QString::number(ballastItems.size()),
                    QStringLiteral("n"), false);
    for (int i = 0; i < ballastItems.size(); ++i)
        ballastItems.at(i)->save(config, prefix + QStringLiteral("ballast.%1.").arg(i));
}

void BallastCollection::load(const QNBConfig::Entry &root)
{
    const int count = QString2int(root.getValue(QStringLiteral("ballasts_count")).value());
    if (count > MaxBallasts)
        qWarning("[BallastCollection::load] Warning: \"ballasts_count\" %d is more than a bus carries; "
                 "the first %d ballasts are read",
                 count, MaxBallasts);
    // Items that exist already are kept and loaded anew by position, surplus ones are deleted, and
    // the count is clamped to what a bus carries.
    setItemsCount(count);
    for (int i = 0; i < ballastItems.size(); ++i) {
        Item *item = ballastItems.at(i);
        item->load(root.getValue(QStringLiteral("ballast.%1").arg(i)));
        // Rounds to the nearest multiple of 10, halves upwards: 14 becomes 10, 15 becomes 20 and
        // -15 becomes -10.
        const auto grid = [](double v) { return 10 * std::floor(v / 10 + 0.5); };
        item->setPos(grid(item->pos().x()), grid(item->pos().y()));
    }
}

// ---- Consistency checks ------------------------------------------------------------------------

void BallastCollection::checkForErrors()
{
    // Ordered containers, so the messages come in ascending order.
    std::set<int> duplicatedIDs, duplicatedAddresses, duplicatedRealAddresses;
    QMap<int, std::set<int>> idsByAddress, idsByRealAddress;
    QSet<Item *> warnID, warnAddress, warnRealAddress;
    // Compares each matched item with each other one. A pair comes up twice, once from either
    // side, and the sets absorb the repeat; 64 matched items make 4032 comparisons.
    for (Item *a : qAsConst(ballastItems)) {
        // Unmatched items do not count, so they may share an ID or address with others without a
        // warning.
        if (!a->active)
            continue;
        for (Item *b : qAsConst(ballastItems)) {
            if (a == b || !b->active)
                continue;
            const int idA = a->parameter(Item::ID), idB = b->parameter(Item::ID);
            const int real = a->parameter(Item::RealAddress);
            if (real == b->parameter(Item::RealAddress)) {
                duplicatedRealAddresses.insert(real);
                idsByRealAddress[real].insert(idA);
                idsByRealAddress[real].insert(idB);
                warnRealAddress << a << b;
            }
            if (idA == idB) {
                duplicatedIDs.insert(idA);
                warnID << a << b;
            }
            const int address = a->parameter(Item::Address);
            if (address == b->parameter(Item::Address)) {
                duplicatedAddresses.insert(address);
                idsByAddress[address].insert(idA);
                idsByAddress[address].insert(idB);
                warnAddress << a << b;
            }
        }
    }
    // Only the ballasts whose warnings change are drawn anew: a document
    // of 64 ballasts runs the check after each one it adds.
    for (Item *item : qAsConst(ballastItems))
        item->setWarnings(warnID.contains(item), warnAddress.contains(item), warnRealAddress.contains(item));

    // Results are rebuilt from nothing, so an error that was mended leaves no trace.
    realStates.clear();
    errorsID.clear();
    errorsAddress.clear();
    errorsRealAddress.clear();
    // Only addresses found on the bus get a state. A duplicate outranks a plain match: address 5
    // is ErrorRealAddress with two matched items, Active with one and Inactive with none.
    for (int r : qAsConst(realBallasts)) {
        if (duplicatedRealAddresses.count(r))
            realStates.insert(r, Item::ErrorRealAddress);
        else if (findByRealAddress(r, true))
            realStates.insert(r, Item::Active);
        else
            realStates.insert(r, Item::Inactive);
    }
    // The set is already sorted and free of repeats, so IDs 7 and 2 always read "2, 7".
    const auto joined = [](const std::set<int> &ids) {
        QStringList texts;
        for (int id : ids)
            texts.append(QString::number(id));
        return texts.join(QStringLiteral(", "));
    };
    for (int id : duplicatedIDs)
        errorsID.append(QStringLiteral("Duplicated ID %1 in configuration").arg(id));
    for (int address : duplicatedAddresses)
        errorsAddress.append(QStringLiteral("Duplicated address %1 in configuration, ID %2")
                                 .arg(address)
                                 .arg(joined(idsByAddress.value(address))));
    for (int real : duplicatedRealAddresses)
        errorsRealAddress.append(QStringLiteral("Duplicated real address %1 in configuration, ID %2")
                                     .arg(real)
                                     .arg(joined(idsByRealAddress.value(real))));
    // Sent last, when states, warnings and messages are complete, so that a receiver can read them
    // at once.
    emit checkDone();
}

// ---- The process-wide core ----------------------------------------------------------------------

DALICore::DALICore()
    : driver(DALIRS485Driver::AllGateways)
    , logic(&driver)
    , ballasts(&logic)
{
    // Whatever thread asked first, the core works with the GUI thread.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Each object is moved by itself, because moveToThread takes along only QObject children
        // and a member is not a child by being a member. It has to happen here, in the thread that
        // builds them: Qt lets an object be pushed to another thread but not pulled from one.
        // Without an application object they stay in the creating thread.
        moveToThread(app->thread());
        logic.moveToThread(app->thread());
        ballasts.moveToThread(app->thread());
    }
}

DALICore::~DALICore() = default;

DALICore *DALICore::instance()
{
    // Built at the first call, just once even if several threads arrive together, and destroyed
    // when the program ends; callers must not delete the pointer.
    static DALICore core;
    return &core;
}
