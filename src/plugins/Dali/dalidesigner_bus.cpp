// The DALI designer's bus side: the device link lent to the gateway
// driver, the device state, the gateway address, the preferences, the
// scan and its found list, blinking, matching found ballasts to the plan,
// the results of the consistency checks and the dialogs.

#include "dalidesigner.h"

#include "apply_dialog.h"
#include "ballast_collection.h"
#include "ballastslistwidget.h"
#include "dalipreferences.h"
#include "modify_dialog.h"
#include "query_dialog.h"
#include "special_dialog.h"

#include <device_widget/devicewidget.h>
#include <kel/kelutils.h>

#include <QCoreApplication>
#include <QInputDialog>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>

namespace {

// One row of the preference table. All four members are literals, because they end up as text in
// the file; type is the letter that follows the colon in a "key:type = value" line.
struct PreferenceDefault
{
    const char *key;
    const char *value;
    const char *type;
    const char *comment;
};

// The numeric defaults appear a second time as fallbacks in applyPreferences(), so a changed
// default has to be changed in both places.
const PreferenceDefault Defaults[] = {
    {DALIDesigner::ReadAnswerTimeoutKey, "150", "n",
     "ms the gateway driver keeps as its answer window (reads wait the device connection's read time-out)"},
    {DALIDesigner::WriteDelayKey, "100", "n", "ms of pause after every bus frame, 0 or more"},
    {DALIDesigner::DefaultFadeTimeKey, "3", "n",
     "fade time code (0..15) of ballasts whose fade was not read"},
    {DALIDesigner::DefaultFadeRateKey, "4", "n",
     "fade rate code (0..15) of ballasts whose fade was not read"},
    {DALIDesigner::RbsIntervalsKey, "32", "n", "coarse intervals of the random-address search, 1 or more"},
    {DALIDesigner::BlinkSelectedKey, "0", "b", "a click on a found ballast blinks its lamp once"},
    {DALIDesigner::AutoRetrieveKey, "0", "b", "selecting one matched ballast reads its level from the bus"},
};

}  // namespace

// ---- The device link -----------------------------------------------------------------

void DALIDesigner::writeRequest(const NBByteArray &data)
{
    // Without a device widget the frame is dropped, and the driver is not told here.
    if (!deviceWidget)
        return;
    // A late answer, or bytes the gateway sent unasked, must not pass for
    // the answer to this frame.
    deviceWidget->read(-1, 0);
    // The write has to follow the drain above; in the opposite order the drain could swallow the
    // start of the answer.
    deviceWidget->write(data);
}

// Hands the answer back through the pointer. Without a device widget the caller gets an empty
// array, so it never mistakes its old bytes for an answer. A null pointer returns before reading,
// and anything pending waits for the drain in the next writeRequest().
void DALIDesigner::readRequest(NBByteArray *data)
{
    if (!data)
        return;
    *data = deviceWidget ? deviceWidget->read(-1, -1) : NBByteArray();
}

bool DALIDesigner::deviceOpen() const
{
    return deviceWidget && deviceWidget->isOpened();
}

// Derives every bus-dependent control from the present device state, so it can be run at any time
// and repeated.
void DALIDesigner::deviceChanged()
{
    const bool open = deviceOpen();
    actionSpecial->setEnabled(open);
    actionQuery_info->setEnabled(open);
    // Writing needs both an open device and an empty error list. checkDone() applies the same
    // condition, since either side can change alone; keep the two in step.
    actionWrite_configuration->setEnabled(open && listInfo->count() == 0);
    tabWidget->setTabEnabled(tabWidget->indexOf(tabSearch), open);
    tabWidget->setTabEnabled(tabWidget->indexOf(tabCommands), open);
}

void DALIDesigner::on_spinAddress_valueChanged(int value)
{
    // Only the low byte reaches the driver, so 256 would arrive as 0.
    DALICore::instance()->driver.setGatewayAddress(value & 0xFF);
}

void DALIDesigner::on_buttonSetAddress_clicked()
{
    DALICore::instance()->driver.writeDeviceAddress(spinAddress->value());
}

// ---- Preferences ---------------------------------------------------------------------------

void DALIDesigner::addPreferenceDefaults()
{
    // Written into the file, so the preferences dialog lists every key; a
    // new file also gets what each one means.
    if (preferences.keys().isEmpty()) {
        // For the write delay the loop yields the comment line and then "write_delay_ms:n = 100".
        // The four-argument arg() substitutes in one pass, so a percent sign inside a comment
        // would not be taken for a placeholder.
        QString text;
        for (const PreferenceDefault &d : Defaults)
            text += QStringLiteral("# %1\n%2:%3 = %4\n")
                        .arg(QLatin1String(d.comment), QLatin1String(d.key), QLatin1String(d.type),
                             QLatin1String(d.value));
        preferences.parse(text);
        return;
    }
    // A file that already holds keys is completed key by key, without the explaining comment
    // lines.
    for (const PreferenceDefault &d : Defaults)
        preferences.addDefault(QLatin1String(d.key), QLatin1String(d.value), QLatin1String(d.type));
}

int DALIDesigner::preference(const char *key, int defaultValue) const
{
    // The fallback travels as text, so a stored value and a default go through the same
    // conversion.
    return QString2int(preferences.value(QLatin1String(key), QString::number(defaultValue)));
}

bool DALIDesigner::preferenceFlag(const char *key) const
{
    // An absent key reads as "0", which agrees with the table's default for both flags.
    return preferences.getValue(QLatin1String(key), QStringLiteral("0")).toBool();
}

// Copies the numeric preferences into the driver and the logic, which do not look at the file
// themselves here; a changed value therefore takes effect only after this has run. The two flags
// are not copied, because preferenceFlag() looks them up when they are needed.
void DALIDesigner::applyPreferences()
{
    DALICore *core = DALICore::instance();
    // A hand-edited file must not stall the bus or divide by zero.
    const auto inRange = [](const char *key, int value, int low, int high) {
        // A fade time of 20 becomes 15 and an interval count of 0 becomes 1. The bounded value
        // goes to the bus objects only; the preferences keep what was entered.
        const int bounded = std::clamp(value, low, high);
        if (bounded != value)
            qWarning("[DALIDesigner::applyPreferences] Warning: \"%s\" %d is out of range; %d is used", key,
                     value, bounded);
        return bounded;
    };
    core->driver.readAnswerTimeoutMs =
        inRange(ReadAnswerTimeoutKey, preference(ReadAnswerTimeoutKey, 150), 0, DALIRS485Logic::MaxPauseMs);
    core->driver.writeDelayMs =
        inRange(WriteDelayKey, preference(WriteDelayKey, 100), 0, DALIRS485Logic::MaxPauseMs);
    core->logic.defaultFadeTime = inRange(DefaultFadeTimeKey, preference(DefaultFadeTimeKey, 3), 0, 15);
    core->logic.defaultFadeRate = inRange(DefaultFadeRateKey, preference(DefaultFadeRateKey, 4), 0, 15);
    core->logic.rbsIntervals = inRange(RbsIntervalsKey, preference(RbsIntervalsKey, 32), 1, 256);
}

void DALIDesigner::on_actionPreferences_triggered()
{
    // The tree is rebuilt before each opening so that it shows the current values. After exec()
    // the edits are written and applied whichever way the dialog was closed.
    preferencesDialog->nbConfigWidget->buildTree();
    preferencesDialog->exec();
    preferencesDialog->nbConfigWidget->write();
    applyPreferences();
}

// ---- Scan ----------------------------------------------------------------------------------

void DALIDesigner::on_actionQuery_all_triggered()
{
    // These ticks are copied into the logic when a scan starts, so changing them during a scan
    // does not alter that scan. A new query option belongs here, in
    // on_actionQuery_none_triggered() and in on_buttonSearch_clicked().
    for (QAction *action : {actionQuery_level, actionQuery_groups, actionQuery_scenes, actionQuery_fade_time,
                            actionQuery_fade_rate, actionQuery_power_on_level, actionQuery_failure_level,
                            actionQuery_min_level, actionQuery_max_level})
        action->setChecked(true);
}

void DALIDesigner::on_actionQuery_none_triggered()
{
    for (QAction *action : {actionQuery_level, actionQuery_groups, actionQuery_scenes, actionQuery_fade_time,
                            actionQuery_fade_rate, actionQuery_power_on_level, actionQuery_failure_level,
                            actionQuery_min_level, actionQuery_max_level})
        action->setChecked(false);
}

bool DALIDesigner::scanRunning() const
{
    // The button's dynamic property is the scan state. Before the first scan it does not exist,
    // and the invalid variant converts to false.
    return buttonSearch->property("_search").toBool();
}

// One button both starts and stops: the property decides which half runs.
void DALIDesigner::on_buttonSearch_clicked()
{
    DALICore *core = DALICore::instance();
    DALIRS485Logic &logic = core->logic;
    if (!scanRunning()) {
        // Cleared before the thread starts, so that no blink tick can put a frame between those of
        // the scan.
        busIdle = false;
        buttonSearch->setProperty("_search", true);
        buttonSearch->setText(tr("Stop"));
        // The results of the previous scan live in three places: this list, the collection's real
        // ballasts, and the active mark and real address of every planned ballast. They are reset
        // together so that old matches do not mix with new answers.
        listBallasts->clear();
        core->ballasts.clearRealBallasts();
        for (BallastItem *item : core->ballasts.items()) {
            item->setActive(false);
            item->setParameter(BallastItem::RealAddress, 0);
        }
        logic.queryLevel = actionQuery_level->isChecked();
        logic.queryGroups = actionQuery_groups->isChecked();
        logic.queryScenes = actionQuery_scenes->isChecked();
        // The logic has a single switch for both fade values, so ticking either one queries the
        // pair.
        logic.queryFade = actionQuery_fade_time->isChecked() || actionQuery_fade_rate->isChecked();
        logic.queryPowerOnLevel = actionQuery_power_on_level->isChecked();
        logic.queryFailureLevel = actionQuery_failure_level->isChecked();
        logic.queryMinLevel = actionQuery_min_level->isChecked();
        logic.queryMaxLevel = actionQuery_max_level->isChecked();
        core->ballasts.checkForErrors();
        // When no scan could be started, no thread will report an end, so the button and busIdle
        // are put back here.
        if (!logic.findAll())
            searchFinished();
        return;
    }
    // The scan ends at its next exchange; the window stays in the scan's
    // state (no blinking) until the thread itself reports the end.
    logic.stopScan = true;
    // Blocks the GUI thread for at most a second. The outcome is not needed: a scan that takes
    // longer still reports through searchFinished().
    logic.wait(1000);
}

// Undoes what the start of a scan set up. It runs when the thread reports its end, and directly
// when findAll() fails.
void DALIDesigner::searchFinished()
{
    buttonSearch->setProperty("_search", false);
    buttonSearch->setText(tr("Search"));
    busIdle = true;
}

// Takes in one found address, whether from the scan or from addFakeBallast(): it registers the
// address, lists it, plans a ballast if wanted, and then has the checks run over the result.
void DALIDesigner::addressFound(const BallastData &data)
{
    BallastCollection &ballasts = DALICore::instance()->ballasts;
    ballasts.newRealBallast(data.address);
    // The row's text is the address itself, and blinking, matching and checkDone() parse it back
    // with toInt(). It must stay a bare decimal number.
    auto *item = new QListWidgetItem(iconStatusOff, QString::number(data.address));
    item->setData(Qt::UserRole, data.type);
    listBallasts->addItem(item);
    // Looks for a planned address: if 12 is found and some ballast already plans 12, nothing is
    // added. A null result from addNewBallast() leaves the address listed but unplanned.
    if (!ballasts.findByAddress(data.address) && checkAddNew->isChecked()) {
        if (BallastItem *ballast = ballasts.addNewBallast(ballasts.findFreeID(), data.address, data))
            ballast->setActive(true);
    }
    ballasts.checkForErrors();
}

BallastData DALIDesigner::defaultRecord(int address) const
{
    // The fade codes come from the logic, where applyPreferences() has already bounded them.
    // Fields not set here keep the defaults of BallastData.
    const DALIRS485Logic &logic = DALICore::instance()->logic;
    BallastData record;
    record.type = BallastItem::Unknown;
    record.address = address;
    record.fadeTime = logic.defaultFadeTime;
    record.fadeRate = logic.defaultFadeRate;
    return record;
}

void DALIDesigner::addFakeBallast(int address)
{
    // Uses the same path as a scanned answer, so the invented ballast is listed, planned and
    // checked like a found one.
    addressFound(defaultRecord(address));
}

void DALIDesigner::on_buttonAddFakeReal_clicked()
{
    const int address = DALICore::instance()->ballasts.findFreeRealAddress();
    // Every short address is taken: a 65th ballast has no place on a bus.
    if (address >= 0)
        addFakeBallast(address);
}

void DALIDesigner::on_buttonAddFakeRealCustom_clicked()
{
    bool ok = false;
    const int free = DALICore::instance()->ballasts.findFreeRealAddress();
    // A negative result means no address is free, and the dialog then starts at 0; with 12 free it
    // starts at 12. Cancelling leaves ok false and adds nothing.
    const int address = QInputDialog::getInt(this, tr("DALI Designer"), tr("Input address:"),
                                             std::max(free, 0), 0, 63, 1, &ok);
    if (ok)
        addFakeBallast(address);
}

// ---- Blinking ---------------------------------------------------------------------------------

void DALIDesigner::on_listBallasts_itemClicked(QListWidgetItem *item)
{
    if (item && !checkBlinkEternally->isChecked() && preferenceFlag(BlinkSelectedKey))
        DALICore::instance()->ballasts.blinkLight(quint8(item->text().toInt()));
}

void DALIDesigner::on_listBallasts_currentRowChanged(int row)
{
    // A row of -1, as when the list is emptied, gives a null item.
    QListWidgetItem *item = listBallasts->item(row);
    if (item && !checkBlinkEternally->isChecked() && preferenceFlag(BlinkSelectedKey))
        DALICore::instance()->ballasts.blinkLight(quint8(item->text().toInt()));
    // A click that completed meanwhile must not blink the lamp once more.
    listBallasts->blockSignals(true);
    // Pending timers and queued slots may run in here and change the list, so item and row must
    // not be used afterwards.
    QCoreApplication::processEvents();
    listBallasts->blockSignals(false);
}

void DALIDesigner::blinkRestore()
{
    // An address of -1 means no lamp is held, which makes a repeated call harmless.
    if (blinkAddress >= 0)
        DALICore::instance()->logic.setLevel(blinkAddress, blinkSavedLevel);
    blinkAddress = -1;
}

// Switching on needs no action here, since the next timer tick picks up the current row.
void DALIDesigner::on_checkBlinkEternally_toggled(bool on)
{
    // A lamp left blinking stays at its minimum or maximum otherwise.
    if (!on)
        blinkRestore();
}

void DALIDesigner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != blinkTimer) {
        QMainWindow::timerEvent(event);
        return;
    }
    QListWidgetItem *current = listBallasts->currentItem();
    // A skipped tick keeps blinkAddress and the saved level, so the lamp can still be restored
    // later.
    if (!busIdle || !checkBlinkEternally->isChecked() || !current)
        return;
    DALIRS485Logic &logic = DALICore::instance()->logic;
    const int a = current->text().toInt();
    // Going from lamp 5 to lamp 9, 5 first gets its saved level back, then the level of 9 is read.
    // That must happen before the first recall command, or the blink's own minimum or maximum
    // would be saved.
    if (a != blinkAddress) {
        blinkRestore();
        blinkAddress = a;
        QThread::msleep(10);
        bool answered = false;
        const int level = logic.getLevel(a, &answered);
        // A lamp that does not answer is later restored to 254, the full level in DALI.
        blinkSavedLevel = answered ? level & 0xFF : 254;
    }
    // Each tick sends one end of the range, so a full cycle takes two ticks, 300 ms at
    // BlinkIntervalMs.
    logic.execComand(a, blinkPhase ? DALIRS485Logic::RecallMinLevel : DALIRS485Logic::RecallMaxLevel);
    blinkPhase = !blinkPhase;
}

// ---- Matching ------------------------------------------------------------------------------------

void DALIDesigner::on_buttonMatchID_clicked()
{
    BallastCollection &ballasts = DALICore::instance()->ballasts;
    for (int i = 0; i < listBallasts->count(); ++i) {
        const int a = listBallasts->item(i)->text().toInt();
        // Treats the found address as an ID: address 7 goes to the planned ballast with ID 7,
        // whatever address that one plans. Found addresses without a partner are passed over.
        if (BallastItem *ballast = ballasts.findByID(a)) {
            ballast->setParameter(BallastItem::RealAddress, a);
            ballast->setActive(true);
        }
    }
    // Checked once after the loop, because a half-finished matching could show duplicates that the
    // remaining rows resolve.
    ballasts.checkForErrors();
}

void DALIDesigner::on_buttonMatchAddress_clicked()
{
    BallastCollection &ballasts = DALICore::instance()->ballasts;
    for (int i = 0; i < listBallasts->count(); ++i) {
        const int a = listBallasts->item(i)->text().toInt();
        // Here the partner is the ballast that plans this very address, and its ID plays no part.
        if (BallastItem *ballast = ballasts.findByAddress(a)) {
            ballast->setParameter(BallastItem::RealAddress, a);
            ballast->setActive(true);
        }
    }
    ballasts.checkForErrors();
}

void DALIDesigner::on_buttonMatchRAddress_clicked()
{
    // The ballasts sought already carry the real address, so they only need to be marked active.
    BallastCollection &ballasts = DALICore::instance()->ballasts;
    for (int i = 0; i < listBallasts->count(); ++i)
        if (BallastItem *ballast = ballasts.findByRealAddress(listBallasts->item(i)->text().toInt()))
            ballast->setActive(true);
    ballasts.checkForErrors();
}

// ---- Checks ----------------------------------------------------------------------------------------

void DALIDesigner::checkDone()
{
    const BallastCollection &ballasts = DALICore::instance()->ballasts;
    for (int i = 0; i < listBallasts->count(); ++i) {
        QListWidgetItem *item = listBallasts->item(i);
        const int address = item->text().toInt();
        // The states are keyed by address; an address without an entry gets the same icon as one
        // that is neither active nor in conflict.
        const auto state = ballasts.realStates.find(address);
        if (state != ballasts.realStates.cend() && *state == BallastItem::Active)
            item->setIcon(iconStatusOn);
        else if (state != ballasts.realStates.cend() && *state == BallastItem::ErrorRealAddress)
            item->setIcon(iconStatusWarn);
        else
            item->setIcon(iconStatusOff);
    }
    // Rebuilt from nothing on each check, so errors that were resolved disappear.
    listInfo->clear();
    for (const QString &text : ballasts.errorsID)
        listInfo->addItem(new QListWidgetItem(iconWarningId, text));
    for (const QString &text : ballasts.errorsAddress)
        listInfo->addItem(new QListWidgetItem(iconWarningAddress, text));
    for (const QString &text : ballasts.errorsRealAddress)
        listInfo->addItem(new QListWidgetItem(iconStatusWarn, text));
    // Has to come after the list is filled, since its count decides.
    actionWrite_configuration->setEnabled(deviceOpen() && listInfo->count() == 0);
}

// ---- Dialogs ------------------------------------------------------------------------------------------

void DALIDesigner::on_actionWrite_configuration_triggered()
{
    // exec() runs its own event loop, in which the blink timer keeps firing; busIdle is what holds
    // the blink back while a dialog uses the bus.
    applyDialog->exec();
}

void DALIDesigner::on_actionSpecial_triggered()
{
    specialDialog->exec();
}

void DALIDesigner::on_actionModify_parameters_triggered()
{
    modifyDialog->exec();
}

void DALIDesigner::on_actionQuery_info_triggered()
{
    // The same dialog object is opened each time, so it can carry state over from the previous
    // opening.
    queryDialog->exec();
}
