#pragma once
// The model of the DALI designer: every planned ballast of the open
// document (at most 64), the short addresses the last bus scan found, and
// what works on many ballasts at once: creating and deleting, selecting
// (in the room view), finding, bulk edits, lamp commands, reading
// parameters back from the bus, writing the plan to the bus
// (applyChanges), moving and adding to parameters, and the consistency
// checks (checkForErrors: no two matched ballasts share an ID, a planned
// or a real short address).
//
// Bus traffic goes through the commissioning logic only. A command to one
// ballast goes to its RealAddress, and only while the ballast is active
// (matched to a ballast on the bus): an unmatched ballast reads real
// address 0, which would reach another lamp and store that one's answers.
// The model edit is made either way. A query that got no answer leaves
// the parameter as it was.
//
// Values stay within the ranges of the plan (BallastItem::bounded): the
// actual level 0..254, short addresses 0..63, IDs 0 or more, also for
// sums and moves.
//
// DALICore is the process-wide owner of the gateway driver, the logic and
// one collection, built on the first call of instance() (from any thread)
// and destroyed at the end of the process. The server never calls it.
//
// Threads: GUI thread, except DALICore::instance(). The long operations
// (applyChanges, the queries) let the application process events between
// ballasts, so the window stays responsive. The bus scan runs on the
// logic's thread and reaches the collection only through the window.
// Ownership: the collection owns its items (they sit in the view's scene);
// destroying it deletes none, the window empties it first.

#include "ballast_item.h"
#include "dalirs485driver.h"
#include "dalirs485logic.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

class BlockView;
class QNBConfig;

class BallastCollection : public QObject
{
    Q_OBJECT

public:
    enum SelectionMode { Replace = 0, Add = 1, Subtract = 2, Intersect = 3 };
    Q_ENUM(SelectionMode)

    static constexpr int MaxBallasts = 64;
    // Pause of blinkLight between its commands.
    static constexpr int BlinkPauseMs = 100;

    explicit BallastCollection(DALIRS485Logic *logic);
    ~BallastCollection() override;

    DALIRS485Logic *const logic;
    QPointer<BlockView> view;  // set by the designer window
    QList<BallastItem *> ballastItems;
    QSet<int> realBallasts;  // short addresses found by the last scan
    QMap<int, BallastItem::BallastState> realStates;
    QStringList errorsID;
    QStringList errorsAddress;
    QStringList errorsRealAddress;
    quint8 tempAddress = 0;

    int count() const { return ballastItems.size(); }
    QList<BallastItem *> items() const { return ballastItems; }
    BallastItem *item(int i) const { return ballastItems.value(i); }

    // ---- Creating and deleting --------------------------------------------
    // Null when the collection is full. An id below 0 takes findFreeID().
    BallastItem *addNewBallast(int id, int address, BallastData data);
    void setItemsCount(int n);
    void removeAll();
    void removeSelected();

    // ---- Finding -----------------------------------------------------------
    BallastItem *findByID(int value, bool activeOnly = false) const;
    BallastItem *findByAddress(int value, bool activeOnly = false) const;
    BallastItem *findByRealAddress(int value, bool activeOnly = false) const;
    int findFreeID() const;
    // The smallest short address that neither an active ballast holds nor
    // the last scan found, or -1.
    int findFreeRealAddress() const;
    void newRealBallast(int address);
    void clearRealBallasts();

    // ---- Selection -----------------------------------------------------------
    QList<BallastItem *> selectedItems() const;
    void selectAll();
    void clearSelection();
    void invertSelection();
    void selectGroup(int group, SelectionMode mode);
    void selectStatus(BallastItem::BallastStatus status, SelectionMode mode);

    // ---- Edits without bus traffic ---------------------------------------------
    void setToSelectedName(const QString &name);
    void setToSelectedComment(const QString &comment);
    void setToSelectedGroup(quint16 mask);
    void addSelectedToGroup(int group);
    void delSelectedFromGroup(int group);
    void setToAllGroup(quint16 mask);
    void setToSelectedSceneName(int scene, const QString &name);
    void setToSelectedSceneLevel(int scene, int level);
    void setToSelectedSceneCurrentLevel(int scene);
    void setToAllSceneCurrentLevel(int scene);
    void setToSelectedParameter(BallastItem::BallastParameter p, int value);
    void releaseSelected();
    void releaseAll();

    // ---- Levels and lamp commands ----------------------------------------------
    void setToAllLevel(int level);
    void setToGroupLevel(int group, int level);
    void setToSelectedLevel(int level);
    void goToSelectedScene(int scene);
    void sendToAllOff();
    void sendToAllMin();
    void sendToAllMax();
    void sendToAllUp();
    void sendToAllDown();
    void sendToAllStepUp();
    void sendToAllStepDown();
    void sendToAllOn();
    void sendToAllGoToScene(int scene);
    void sendToSelectedOff();
    void sendToSelectedMin();
    void sendToSelectedMax();
    void sendToSelectedUp();
    void sendToSelectedDown();
    void sendToSelectedStepUp();
    void sendToSelectedStepDown();
    void sendToSelectedOn();
    void sendToSelectedGoToScene(int scene);
    void addScene(int scene);
    // Min and max level twice, 100 ms apart, then the level it had.
    void blinkLight(quint8 address);

    // ---- Reading from the bus ------------------------------------------------
    void queryBallastParameters(BallastItem *item, quint8 address, BallastItem::BallastParameters mask);
    void queryAllParametersByAddress(BallastItem::BallastParameters mask);
    void queryAllParametersByRealAddress(BallastItem::BallastParameters mask);
    void querySelectedParametersByAddress(BallastItem::BallastParameters mask);
    void querySelectedParametersByRealAddress(BallastItem::BallastParameters mask);

    // ---- Moving and adding -------------------------------------------------------
    void moveParameterAll(BallastItem::BallastParameter from, BallastItem::BallastParameter to);
    void moveParameterSelected(BallastItem::BallastParameter from, BallastItem::BallastParameter to);
    void calcParameterAll(BallastItem::BallastParameter p, int delta);
    void calcParameterSelected(BallastItem::BallastParameter p, int delta);

    // Writes the planned values of the active ballasts to the bus, step by
    // step as the mask says; progress and the outcome go out as signals.
    void applyChanges(BallastItem::BallastParameters mask);

    // ---- Document -------------------------------------------------------------------
    void save(QNBConfig &config, const QString &prefix) const;
    void load(const QNBConfig::Entry &root);

public slots:
    void checkForErrors();

signals:
    void itemsCountChanged(int count);
    void checkDone();
    void progressValueChanged(int value);
    void progressNameChanged(const QString &name);
    void progressQueryValueChanged(int value);

private:
    void remove(BallastItem *item);
    void sendToSelected(int command);
    void query(BallastItem::BallastParameters mask, bool selectedOnly, bool byRealAddress);
    void moveParameter(const QList<BallastItem *> &ballasts, BallastItem::BallastParameter from,
                       BallastItem::BallastParameter to);
    void calcParameter(const QList<BallastItem *> &ballasts, BallastItem::BallastParameter p, int delta);
    void progress(int value);
    void progressName(const QString &name);
    void selectMatching(const std::function<bool(const BallastItem *)> &matches, SelectionMode mode);
    // A step of applyChanges over the active ballasts (with their real
    // address), its progress reported before each ballast.
    void forEachActive(const QString &step, const std::function<void(BallastItem *, int)> &write);
    // One of the four levels written through the DTR.
    bool writeLevel(BallastItem::BallastParameter p, int a, int value);
    // Step 1 and 2 of applyChanges; false when they stopped it.
    bool writeAddresses();
    bool writeGroups();
};

class DALICore : public QObject
{
    Q_OBJECT

public:
    static DALICore *instance();

    DALIRS485Driver driver;
    DALIRS485Logic logic;
    BallastCollection ballasts;

private:
    DALICore();
    ~DALICore() override;
};
