/*
 * Carries out the commissioning operations through the driver: setting lamps, reading and writing
 * ballast parameters, assigning addresses and scanning the bus. Parameter writes first put the
 * value into the DTR with writeDTR() and then send a store command that makes the ballast take it
 * from there. findAll() starts the thread whose run() walks the 64 short addresses in scan() and
 * emits one BallastData for a ballast that answered. findSearchAddr() runs on its caller's thread
 * instead. The flags stopScan and stopSearch are polled between frames to end these two early.
 */
#include "dalirs485logic.h"

#include <neb/nbsleep.h>

#include <QDebug>

#include <algorithm>

using Driver = DALIRS485Driver;

namespace {

// Longest time findAll() and the destructor wait for a scan to end: the
// scan stops at its next query, so this is one exchange and its pause with
// a generous margin.
constexpr int ScanEndWaitMs = 30000;

// A query's stand-in value and whether the ballast answered.
int answerOr(int result, int standIn, bool *answered)
{
    if (answered)
        *answered = result >= 0;
    return result >= 0 ? result : standIn;
}

bool byteValue(int v)
{
    return v >= 0 && v <= 255;
}

}  // namespace

DALIRS485Logic::DALIRS485Logic(DALIRS485Driver *driver, QObject *parent)
    : QObject(parent)
    , NBThread(QStringLiteral("DALI scan"))
    , driver(driver)
{
    registerClass(QStringLiteral("DALIRS485Logic"), QStringLiteral("NBThread"));
    // addressFound is emitted on the scan thread; a queued connection to another thread can carry
    // a BallastData only once its type is registered.
    qRegisterMetaType<BallastData>("BallastData");
}

DALIRS485Logic::~DALIRS485Logic()
{
    // The flags are raised before the wait, or it would last for the rest of the scan. The wait
    // belongs in this destructor because run() uses members that are gone once it returns.
    stopScan = true;
    stopSearch = true;
    if (!stopAndWait(ScanEndWaitMs)) {
        qWarning("[DALIRS485Logic::~DALIRS485Logic] the bus scan did not end within %d ms; cancelling it",
                 ScanEndWaitMs);
        terminate();
    }
}

void DALIRS485Logic::pause() const
{
    const int ms = std::clamp(driver->writeDelayMs.load(), 0, MaxPauseMs);
    nbUSleep(ms * 1000);
}

// ---- Lamps -------------------------------------------------------------------

int DALIRS485Logic::setLevel(int a, int level)
{
    return driver->DALIsendBallastPower(a, level);
}

int DALIRS485Logic::setAllLevel(int level)
{
    return driver->DALIsendBroadcastBallastPower(level);
}

int DALIRS485Logic::setGroupLevel(int g, int level)
{
    return driver->DALIsendGroupBallastPower(g, level);
}

namespace {

bool daliCommand(int c, Driver::DALIComandType *command)
{
    // The position is the number callers pass, not the DALI command number: 0 is OnAndStepUp (8)
    // and 8 is Off (0). Reordering the table changes what their numbers do.
    static const Driver::DALIComandType commands[] = {
        Driver::OnAndStepUp,    Driver::StepDownAndOff, Driver::Up,
        Driver::Down,           Driver::StepUp,         Driver::StepDown,
        Driver::RecallMinLevel, Driver::RecallMaxLevel, Driver::Off,
    };
    if (c < 0 || c >= int(sizeof commands / sizeof commands[0]))
        return false;
    *command = commands[c];
    return true;
}

}  // namespace

void DALIRS485Logic::execComand(int a, int c)
{
    Driver::DALIComandType command;
    if (daliCommand(c, &command))
        driver->DALIsendBallastComand(a, command);
}

void DALIRS485Logic::execBroadcastComand(int c)
{
    Driver::DALIComandType command;
    if (daliCommand(c, &command))
        driver->DALIsendBroadcastBallastComand(command);
}

int DALIRS485Logic::setScene(int a, int s)
{
    return driver->DALIsendBallastComand(a, s, Driver::GoToScene);
}

int DALIRS485Logic::setAllScene(int s)
{
    return driver->DALIsendBroadcastBallastComand(s, Driver::GoToScene);
}

int DALIRS485Logic::setGroupScene(int g, int s)
{
    return driver->DALIsendGroupBallastComand(g, s, Driver::GoToScene);
}

// ---- Queries -------------------------------------------------------------------

int DALIRS485Logic::getType(int a, bool *answered)
{
    const int r = driver->DALIsendBallastComand(a, Driver::QueryDeviceType);
    pause();
    return answerOr(r, -1, answered);
}

int DALIRS485Logic::getLevel(int a, bool *answered)
{
    return answerOr(driver->DALIsendBallastComand(a, Driver::QueryActualLevel), 254, answered);
}

int DALIRS485Logic::getPowerOnLevel(int a, bool *answered)
{
    const int r = driver->DALIsendBallastComand(a, Driver::QueryPowerOnLevel);
    pause();
    return answerOr(r, 254, answered);
}

int DALIRS485Logic::getFailureLevel(int a, bool *answered)
{
    const int r = driver->DALIsendBallastComand(a, Driver::QuerySystemFailureLevel);
    pause();
    return answerOr(r, 254, answered);
}

int DALIRS485Logic::getMinLevel(int a, bool *answered)
{
    const int r = driver->DALIsendBallastComand(a, Driver::QueryMinLevel);
    pause();
    return answerOr(r, 254, answered);
}

int DALIRS485Logic::getMaxLevel(int a, bool *answered)
{
    const int r = driver->DALIsendBallastComand(a, Driver::QueryMaxLevel);
    pause();
    return answerOr(r, 254, answered);
}

int DALIRS485Logic::getFadeTimeRate(int a, bool *answered)
{
    const int r = driver->DALIsendBallastComand(a, Driver::QueryFadeTimeRate);
    pause();
    return answerOr(r, 0, answered);
}

int DALIRS485Logic::getGroups(int a, bool *answered)
{
    const int low = driver->DALIsendBallastComand(a, Driver::QueryGroups0_7);
    pause();
    const int high = driver->DALIsendBallastComand(a, Driver::QueryGroups8_15);
    pause();
    if (answered)
        *answered = low >= 0 && high >= 0;
    // A half that failed counts as no groups. With low 0x05 and high 0x01 the result is 261:
    // groups 0, 2 and 8.
    return std::max(low, 0) + 256 * std::max(high, 0);
}

int DALIRS485Logic::getSceneLevel(int a, int s)
{
    const int r = driver->DALIsendBallastComand(a, s, Driver::QuerySceneLevel);
    pause();
    return r;
}

QList<int> DALIRS485Logic::getScenes(int a)
{
    QList<int> levels;
    for (int s = 0; s < 16; ++s)
        levels.append(getSceneLevel(a, s));
    return levels;
}

// ---- Groups and scenes ----------------------------------------------------------

void DALIRS485Logic::addToGroup(int a, int g)
{
    driver->DALIsendBallastComand(a, g, Driver::AddToGroup);
    pause();
}

void DALIRS485Logic::removeFromGroup(int a, int g)
{
    driver->DALIsendBallastComand(a, g, Driver::RemoveFromGroup);
    pause();
}

void DALIRS485Logic::addGroupToGroup(int h, int g)
{
    driver->DALIsendGroupBallastComand(h, g, Driver::AddToGroup);
    pause();
}

void DALIRS485Logic::removeGroupFromGroup(int h, int g)
{
    driver->DALIsendGroupBallastComand(h, g, Driver::RemoveFromGroup);
    pause();
}

void DALIRS485Logic::addScene(int a, int s)
{
    // Both numbers are checked before the first frame; a bad scene would otherwise still overwrite
    // the ballast's DTR and store nothing.
    if (!Driver::checkShortAddr(a) || !Driver::checkScene(s))
        return;
    driver->DALIsendBallastComand(a, Driver::StoreActualLevelInDtr);
    pause();
    driver->DALIsendBallastComand(a, s, Driver::StoreDtrAsScene);
    pause();
}

void DALIRS485Logic::addAllScene(int s)
{
    if (!Driver::checkScene(s))
        return;
    // Each ballast copies its own level into its own DTR, so one pair of broadcasts can store a
    // different level in each lamp.
    driver->DALIsendBroadcastBallastComand(Driver::StoreActualLevelInDtr);
    pause();
    driver->DALIsendBroadcastBallastComand(s, Driver::StoreDtrAsScene);
    pause();
}

void DALIRS485Logic::addGroupScene(int g, int s)
{
    if (!Driver::checkGroup(g) || !Driver::checkScene(s))
        return;
    driver->DALIsendGroupBallastComand(g, Driver::StoreActualLevelInDtr);
    pause();
    driver->DALIsendGroupBallastComand(g, s, Driver::StoreDtrAsScene);
    pause();
}

void DALIRS485Logic::removeScene(int a, int s)
{
    driver->DALIsendBallastComand(a, s, Driver::RemoveFromScene);
    pause();
}

void DALIRS485Logic::removeAllScene(int s)
{
    driver->DALIsendBroadcastBallastComand(s, Driver::RemoveFromScene);
    pause();
}

void DALIRS485Logic::removeGroupScene(int g, int s)
{
    driver->DALIsendGroupBallastComand(g, s, Driver::RemoveFromScene);
    pause();
}

// ---- Parameters through the DTR ----------------------------------------------

bool DALIRS485Logic::writeDTR(int v, int a, int n)
{
    pause();
    // n is the number of tries. With 0 the value goes out once without being read back and a is
    // not used, so only v is checked.
    if (n < 0 || !byteValue(v) || (n > 0 && !Driver::checkShortAddr(a)))
        return false;
    if (n == 0) {
        driver->DALIsendSpecialComand(Driver::DataTransferRegister, quint8(v));
        pause();
        return true;
    }
    for (int i = 0; i < n; ++i) {
        driver->DALIsendSpecialComand(Driver::DataTransferRegister, quint8(v));
        pause();
        // The DTR write carries no short address and reaches the whole bus, but only ballast a is
        // asked. A failed read is negative and cannot equal v, so it leads to another try: with v
        // 7 and results -99, then 7, the second try returns true.
        const int readBack = driver->DALIsendBallastComand(a, Driver::QueryContentDtr);
        pause();
        if (readBack == v)
            return true;
    }
    return false;
}

bool DALIRS485Logic::storeThroughDtr(int a, int v, DALIRS485Driver::DALIComandType store)
{
    // A store after a DTR that did not read back would write whatever the
    // DTR held before into the ballast's configuration.
    if (!Driver::checkShortAddr(a) || !byteValue(v) || !writeDTR(v, a, 3))
        return false;
    // The store command has no answer: true means the DTR was confirmed and the command sent, not
    // that the stored value was read back.
    driver->DALIsendBallastComand(a, store);
    pause();
    return true;
}

bool DALIRS485Logic::addSceneLevel(int a, int s, int level)
{
    if (!Driver::checkShortAddr(a) || !Driver::checkScene(s) || !byteValue(level) || !writeDTR(level, a, 3))
        return false;
    driver->DALIsendBallastComand(a, s, Driver::StoreDtrAsScene);
    pause();
    return true;
}

bool DALIRS485Logic::setFadeTime(int a, int v)
{
    return storeThroughDtr(a, v, Driver::StoreDtrAsFadeTime);
}

bool DALIRS485Logic::setFadeRate(int a, int v)
{
    return storeThroughDtr(a, v, Driver::StoreDtrAsFadeRate);
}

bool DALIRS485Logic::setPowerOnLevel(int a, int v)
{
    return storeThroughDtr(a, v, Driver::StoreDtrAsPowerOnLevel);
}

bool DALIRS485Logic::setFailureLevel(int a, int v)
{
    return storeThroughDtr(a, v, Driver::StoreDtrAsSystemFailureLevel);
}

bool DALIRS485Logic::setMinLevel(int a, int v)
{
    return storeThroughDtr(a, v, Driver::StoreDtrAsMinLevel);
}

bool DALIRS485Logic::setMaxLevel(int a, int v)
{
    return storeThroughDtr(a, v, Driver::StoreDtrAsMaxLevel);
}

// ---- Addresses ------------------------------------------------------------------

bool DALIRS485Logic::setAddr(int oldAddress, int newAddress)
{
    if (oldAddress == newAddress)
        return true;
    if (!Driver::checkShortAddr(oldAddress) || !Driver::checkShortAddr(newAddress))
        return false;
    // The DTR takes a short address in its command form, 2 × address + 1: address 9 is written as
    // 19.
    if (!writeDTR(2 * newAddress + 1, oldAddress, 3))
        return false;
    pause();
    driver->DALIsendBallastComand(oldAddress, Driver::StoreDtrAsShortAddress);
    pause();
    // The store gives no answer, so the new address is asked for its status. newAddress must be
    // free beforehand, as a ballast already there would answer too.
    if (driver->DALIsendBallastComand(newAddress, Driver::QueryStatus) < 0)
        return false;
    pause();
    return true;
}

void DALIRS485Logic::setAllAddr(quint8 d)
{
    // d goes out as it is, so the caller supplies the byte already in the form setAddr() builds.
    driver->DALIsendSpecialComand(Driver::DataTransferRegister, d);
    pause();
    driver->DALIsendBroadcastBallastComand(Driver::StoreDtrAsShortAddress);
    pause();
}

void DALIRS485Logic::setRandomAddrs()
{
    // Ballasts obey Randomise only after Initialise, so the order is fixed.
    driver->DALIsendSpecialComand(Driver::Initialise, 0);
    pause();
    driver->DALIsendSpecialComand(Driver::Randomise, 0);
    pause();
}

void DALIRS485Logic::writeSearchAddr(int x)
{
    x = std::clamp(x, 0, NoSearchAddress);
    driver->DALIsendSpecialComand(Driver::SearchAddrH, quint8(x >> 16));
    pause();
    driver->DALIsendSpecialComand(Driver::SearchAddrM, quint8(x >> 8));
    pause();
    driver->DALIsendSpecialComand(Driver::SearchAddrL, quint8(x));
    pause();
}

int DALIRS485Logic::compare()
{
    // Ballasts not yet withdrawn answer when their random address is at or below the search
    // address; silence comes back negative.
    return driver->DALIsendSpecialComand(Driver::Compare, 0);
}

int DALIRS485Logic::findSearchAddr(int start)
{
    // Only the high byte of start counts: 0x031234 begins at 3, and the first probe is 3 plus the
    // step.
    const int h = std::clamp(start, 0, NoSearchAddress) / 65536;
    for (int restart = 0; restart <= MaxSearchRestarts; ++restart) {
        // Zeroing the middle and low bytes lets the coarse phase move by sending the high byte
        // alone.
        writeSearchAddr(0);
        // A preference of 0 (or less) would divide by zero.
        const int step = std::max(1, 256 / std::max(1, rbsIntervals.load()));

        // Coarse phase: the first interval whose upper end answers.
        int low = -1;
        int high = -1;
        // With 16 intervals the step is 16 and a start of 0 probes 16, 32 and so on up to 240;
        // what lies above is left to the full-range probe below.
        for (int b = h + step; b <= 255; b += step) {
            // Stopping, like giving up after the restarts, returns the same value as an empty bus.
            // stopSearch is not cleared in this method, so it must be false before the call.
            if (stopSearch)
                return NoSearchAddress;
            driver->DALIsendSpecialComand(Driver::SearchAddrH, quint8(b));
            emit searchAddrProgress(b * 65536 - 1);
            pause();
            const int r = compare();
            pause();
            if (r > 0) {
                low = (b - step) * 65536;
                high = b * 65536 + 0xFFFF;
                break;
            }
        }
        if (low < 0) {
            if (stopSearch)
                return NoSearchAddress;
            writeSearchAddr(NoSearchAddress);
            emit searchAddrProgress(NoSearchAddress);
            pause();
            if (compare() <= 0)
                return NoSearchAddress;  // no ballast left
            // A coarse step of 256 or more leaves no interval below.
            low = std::max(0, (255 - step) * 65536);
            high = NoSearchAddress;
        }

        // Binary phase.
        while (low < high) {
            if (stopSearch)
                return NoSearchAddress;
            const int mid = (low + high) / 2;
            pause();
            writeSearchAddr(mid);
            emit searchAddrProgress(mid);
            pause();
            // An answer excludes mid itself although mid may be the address, which is why the
            // result can be one too low. With the address 6 between 4 and 7, mid 5 is silent and
            // low becomes 6; mid 6 answers and high becomes 5. x is then 5, and the single steps
            // find 5 silent and return 6.
            if (compare() > 0)
                high = mid - 1;
            else
                low = mid + 1;
        }

        // Single steps: the binary phase leaves x at or one below the
        // address; a fifth probe means the answers were not to be trusted.
        int x = (low + high) / 2;
        pause();
        writeSearchAddr(x);
        emit searchAddrProgress(x);
        pause();
        for (int k = 0;; ++k) {
            const int r = compare();
            // The test stands before the result is used, so only x to x + 3 can be returned; a
            // fifth probe restarts the whole search.
            if (k == 4)
                break;
            if (r >= 0)
                return x;
            if (stopSearch)
                return NoSearchAddress;
            ++x;
            pause();
            writeSearchAddr(x);
            emit searchAddrProgress(x);
            pause();
        }
    }
    qWarning("[DALIRS485Logic::findSearchAddr] the answers did not settle after %d restarts; search given up",
             MaxSearchRestarts);
    return NoSearchAddress;
}

// ---- Bus scan --------------------------------------------------------------------

bool DALIRS485Logic::findAll()
{
    // The old scan must have ended before the flag is cleared, or it would carry on beside the new
    // one. The caller blocks for up to ScanEndWaitMs.
    stopScan = true;
    if (!wait(ScanEndWaitMs)) {
        qWarning("[DALIRS485Logic::findAll] the previous bus scan did not end within %d ms; no new scan",
                 ScanEndWaitMs);
        return false;
    }
    // Cleared here rather than by the thread, so that a stop asked for right
    // after this call is not lost.
    stopScan = false;
    if (!start()) {
        qWarning("[DALIRS485Logic::findAll] the bus scan thread did not start");
        return false;
    }
    return true;
}

void DALIRS485Logic::run()
{
    scan();
    // One pass per findAll().
    NBThread::stop();
}

bool DALIRS485Logic::scanBallast(int a, BallastData &data)
{
    data.type = getType(a);
    if (stopScan)
        return false;
    if (queryLevel) {
        data.level = getLevel(a) & 0xFF;
        if (stopScan)
            return false;
    }
    if (queryGroups) {
        data.groups = quint16(getGroups(a));
        if (stopScan)
            return false;
    }
    if (queryFade) {
        const int fade = getFadeTimeRate(a);
        // One byte holds both: 0x47 is fade time 4 and fade rate 7.
        data.fadeTime = (fade >> 4) & 0x0F;
        data.fadeRate = fade & 0x0F;
        if (stopScan)
            return false;
    } else {
        data.fadeTime = defaultFadeTime;
        data.fadeRate = defaultFadeRate;
    }
    const struct
    {
        const std::atomic<bool> &option;
        int (DALIRS485Logic::*query)(int, bool *);
        int *field;
    } levels[] = {
        {queryPowerOnLevel, &DALIRS485Logic::getPowerOnLevel, &data.powerOnLevel},
        {queryFailureLevel, &DALIRS485Logic::getFailureLevel, &data.failureLevel},
        {queryMinLevel, &DALIRS485Logic::getMinLevel, &data.minLevel},
        {queryMaxLevel, &DALIRS485Logic::getMaxLevel, &data.maxLevel},
    };
    for (const auto &level : levels) {
        if (!level.option)
            continue;
        *level.field = (this->*level.query)(a, nullptr) & 0xFF;
        if (stopScan)
            return false;
    }
    if (queryScenes) {
        for (int s = 0; s < 16; ++s) {
            // The index in scenes is the scene number; a failed query is kept as a negative entry
            // rather than skipped, so that later ones do not shift.
            data.scenes.append(getSceneLevel(a, s));
            if (stopScan)
                return false;
        }
    }
    return true;
}

void DALIRS485Logic::scan()
{
    bool stopped = false;
    for (int i = 0; i < 64; ++i) {
        if (stopScan) {
            stopped = true;
            break;
        }
        emit searchProgress(i);
        const int status = driver->DALIsendBallastComand(i, Driver::QueryStatus);
        pause();
        if (status < 0)
            continue;
        BallastData data;
        data.address = i;
        if (!scanBallast(i, data)) {
            // Stopped half-way: a record of defaults would pass for answers.
            stopped = true;
            break;
        }
        emit addressFound(data);
    }
    // Progress 64 is sent after a full pass, while searchFinished also follows a stop; a listener
    // can tell the two apart by it.
    if (!stopped)
        emit searchProgress(64);
    emit searchFinished();
}
