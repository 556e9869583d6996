#pragma once
// DALI commissioning work as sequences of frames on the gateway driver:
// lamp commands and levels, scenes and groups, parameter queries, parameter
// writes through the data transfer register (DTR), short addresses, one
// step of the random-address search, and the bus scan.
//
// Threads: every operation runs on its caller's thread (normally the GUI
// thread) and returns after its last frame and pause. The bus scan, started
// by findAll(), is one pass of run() on the logic's own NBThread; it emits
// searchProgress, addressFound and searchFinished from there (receivers in
// the GUI thread get them queued) and stops itself after one pass.
// Locks: none of its own. The driver serialises each exchange, so a caller
// on the GUI thread and the scan never mix frames, though their sequences
// may interleave exchange by exchange. The flags both threads touch (stop
// requests, scan options, search and fade settings) are atomics.
// Ownership: the driver is not owned and must outlive the logic; the
// destructor ends a running scan before anything goes.

#include "dalirs485driver.h"

#include <neb/nbthread.h>

#include <QList>
#include <QMetaType>
#include <QObject>

#include <atomic>

// One ballast as the bus scan found it.
struct BallastData
{
    int type = -1;  // DALI device type; -1 when it did not answer
    int address = 0;
    int level = 0;
    quint16 groups = 0;  // bit g set: member of group g
    int fadeTime = 0;
    int fadeRate = 0;
    int failureLevel = 254;
    int powerOnLevel = 254;
    int minLevel = 0;
    int maxLevel = 254;
    // Level of scene 0, 1, ... as answered (255: not in the scene; a
    // negative driver code: no answer); empty when scenes were not queried.
    QList<int> scenes;
};
Q_DECLARE_METATYPE(BallastData)

class DALIRS485Logic : public QObject, public NBThread
{
    Q_OBJECT

public:
    // Lamp commands and the DALI command each sends.
    enum DALICommand {
        OnAndStepUp = 0,
        StepDownAndOff,
        Up,
        Down,
        StepUp,
        StepDown,
        RecallMinLevel,
        RecallMaxLevel,
        Off,
    };
    Q_ENUM(DALICommand)

    // findSearchAddr's answer when no ballast is left (or it was stopped).
    static constexpr int NoSearchAddress = 0xFFFFFF;
    // Restarts after which findSearchAddr gives up on a bus whose answers
    // never settle.
    static constexpr int MaxSearchRestarts = 16;
    // Longest pause honoured, whatever writeDelayMs says.
    static constexpr int MaxPauseMs = 10000;

    explicit DALIRS485Logic(DALIRS485Driver *driver, QObject *parent = nullptr);
    ~DALIRS485Logic() override;

    DALIRS485Driver *const driver;

    // What the bus scan asks every ballast it finds.
    std::atomic<bool> queryLevel{false};
    std::atomic<bool> queryGroups{false};
    std::atomic<bool> queryScenes{false};
    std::atomic<bool> queryFade{false};
    std::atomic<bool> queryPowerOnLevel{false};
    std::atomic<bool> queryFailureLevel{false};
    std::atomic<bool> queryMinLevel{false};
    std::atomic<bool> queryMaxLevel{false};

    std::atomic<bool> stopSearch{false};  // ends findSearchAddr
    std::atomic<int> rbsIntervals{32};    // coarse intervals of the search; below 1 counts as 1
    std::atomic<int> defaultFadeTime{3};  // reported when fade is not queried
    std::atomic<int> defaultFadeRate{4};
    std::atomic<bool> stopScan{true};  // ends the bus scan at its next query

    // ---- Lamps ----------------------------------------------------------
    int setLevel(int a, int level);
    int setAllLevel(int level);
    int setGroupLevel(int g, int level);
    // Values outside DALICommand send nothing.
    void execComand(int a, int c);
    void execBroadcastComand(int c);
    int setScene(int a, int s);
    int setAllScene(int s);
    int setGroupScene(int g, int s);

    // ---- Queries ----------------------------------------------------------
    // Each gives a stand-in when the ballast does not answer (-1 for the
    // type, 254 for levels, 0 for fade and groups) and sets *answered, when
    // given, to whether it did, so that a lost answer need not be taken for
    // a value.
    int getType(int a, bool *answered = nullptr);
    int getLevel(int a, bool *answered = nullptr);
    int getPowerOnLevel(int a, bool *answered = nullptr);
    int getFailureLevel(int a, bool *answered = nullptr);
    int getMinLevel(int a, bool *answered = nullptr);
    int getMaxLevel(int a, bool *answered = nullptr);
    // Fade time in the high nibble, fade rate in the low one.
    int getFadeTimeRate(int a, bool *answered = nullptr);
    // Answered only when both halves answered.
    int getGroups(int a, bool *answered = nullptr);
    // The driver's result unchanged (negative: no answer).
    int getSceneLevel(int a, int s);
    QList<int> getScenes(int a);

    // ---- Groups and scenes -------------------------------------------------
    void addToGroup(int a, int g);
    void removeFromGroup(int a, int g);
    void addGroupToGroup(int h, int g);
    void removeGroupFromGroup(int h, int g);
    // The actual level becomes the scene's level.
    void addScene(int a, int s);
    void addAllScene(int s);
    void addGroupScene(int g, int s);
    void removeScene(int a, int s);
    void removeAllScene(int s);
    void removeGroupScene(int g, int s);

    // ---- Parameters through the DTR --------------------------------------
    // Writes v into the DTR and reads it back from ballast a, up to n times.
    // n = 0 writes once without reading back; n < 0 sends nothing.
    bool writeDTR(int v, int a, int n);
    // Each writes the value through the DTR and stores it only when the DTR
    // read back right; false (nothing stored) otherwise or for arguments
    // out of range.
    bool addSceneLevel(int a, int s, int level);
    bool setFadeTime(int a, int v);
    bool setFadeRate(int a, int v);
    bool setPowerOnLevel(int a, int v);
    bool setFailureLevel(int a, int v);
    bool setMinLevel(int a, int v);
    bool setMaxLevel(int a, int v);

    // ---- Addresses ---------------------------------------------------------
    // Moves the ballast at short address oldAddress to newAddress; true when
    // it then answers there.
    bool setAddr(int oldAddress, int newAddress);
    // Stores d as short address in every ballast (0xFF deletes them).
    void setAllAddr(quint8 d);
    // Initialise and Randomise for every ballast.
    void setRandomAddrs();
    void writeSearchAddr(int x);
    // One step of the random-address search from start on: the smallest
    // random address at or above it that answers Compare, or NoSearchAddress.
    int findSearchAddr(int start);

    // ---- Bus scan ----------------------------------------------------------
    // Stops a running scan, waits until it has ended and starts a new one.
    // False when the previous scan did not end in time (no new scan).
    bool findAll();

signals:
    void searchProgress(int addr);
    void searchFinished();
    void addressFound(BallastData params);
    void searchAddrProgress(int addr);

protected:
    void run() override;

private:
    void pause() const;
    bool storeThroughDtr(int a, int v, DALIRS485Driver::DALIComandType store);
    int compare();
    // The ballast's parameters as the scan options ask; false when a stop
    // came in between.
    bool scanBallast(int a, BallastData &data);
    void scan();
};
