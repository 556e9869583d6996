#pragma once
// "DALI Designer", the commissioning window of the DALI plug-in, which the
// block plug-in's createEditor() hands to its host as a block-editor
// window (documents "dcf"). It edits a room plan of ballasts (the
// process-wide BallastCollection of DALICore, drawn in the room view
// blockView) with the names of the 16 DALI groups, and reaches the bus
// through the host's device connection widget:
//
// - the plan: the add tool places ballasts on the grid of 10, copy, cut
//   and paste carry a ballast's data (fresh ID, no real address on paste),
//   the editors follow the selection (one ballast: its values; several:
//   an edit goes to all of them), groups, scenes and lamp commands;
// - the bus: "Search" scans short addresses 0..63 on the logic's thread
//   and lists what answered; "Add new" plans found addresses that no
//   ballast plans yet; found ballasts are matched to planned ones by drag
//   or by ID / address / real address; the endless blink shows which lamp
//   a found address is; the consistency checks list duplicated IDs and
//   addresses and keep "Write configuration" off while any is shown;
// - the dialogs "Write configuration", "Modify parameters", "Query
//   parameters", "Special commands" and the preferences.
//
// Files: the preferences "dali_designer" (configuration location) and the
// session "session_dali_designer" (data location). The document format is
// BallastCollection::save/load with the group names "groups.1".."16".
//
// Threads: the GUI thread runs the window. The gateway driver raises
// "writeRequest" and "readRequest" on the thread that sends (during a scan
// the logic's thread) and the two handlers answer there through the
// device connection widget, which is safe from any thread. The logic's
// signals arrive queued. busIdle keeps the endless blink off the bus while
// a scan, the random-address search or a write of the plan runs; it is set
// and read on the GUI thread only, and the scan leaves it clear until its
// thread said searchFinished.
// Ownership: the window owns its dialogs and preferences; the collection
// belongs to DALICore and outlives the window, which empties it before it
// goes, after it has joined a running scan and taken its handlers off the
// driver.

#include "ballast_item.h"
#include "ui_dalidesigner.h"

#include <kel/qnbconfig.h>
#include <neb/nbbytearray.h>
#include <neb/nbobject.h>
#include <shared/tqblockwidgetbase.h>

#include <QIcon>
#include <QMainWindow>
#include <QPoint>
#include <QStringList>
#include <QStringListModel>

#include <memory>

class DALIApplyDialog;
class DALIDesignerPreferences;
class DALIModifyDialog;
class DALIQueryDialog;
class DALISpecialDialog;
class QListWidgetItem;
class QTreeWidgetItem;
class TQLButton;

class DALIDesigner : public QMainWindow, public Ui::DALIDesigner, public TQBlockWidgetBase, public NBObject
{
    Q_OBJECT

public:
    // The endless blink's tick.
    static constexpr int BlinkIntervalMs = 150;
    // The longest the window waits for a stopped scan to end; the scan
    // ends at its next exchange, and the window must not go before it.
    static constexpr int ScanEndWaitMs = 30000;

    // Preference keys, with their defaults.
    static constexpr char ReadAnswerTimeoutKey[] = "read_answer_timeout_ms";
    static constexpr char WriteDelayKey[] = "write_delay_ms";
    static constexpr char DefaultFadeTimeKey[] = "default_fade_time";
    static constexpr char DefaultFadeRateKey[] = "default_fade_rate";
    static constexpr char RbsIntervalsKey[] = "RBS_intervals";
    static constexpr char BlinkSelectedKey[] = "blink_selected_in_list";
    static constexpr char AutoRetrieveKey[] = "auto_retrieve_selected_level";

    explicit DALIDesigner(QWidget *parent = nullptr);
    ~DALIDesigner() override;

    // ---- The block-editor interface ------------------------------------------
    QString fileExtension() const override;
    void reset() override;
    bool load(QByteArray data) override;
    QByteArray save() const override;
    void loadSession() override;
    void saveSession() override;
    void setAddress(int address) override;
    void deviceOpened() override;
    void deviceClosed() override;
    QWidget *widget() override;

    // A new ballast with a free ID, planned and real address 0 and the
    // preferences' fade; null when the collection is full.
    BallastItem *addBallast();

    // The endless blink and the scan stay off the bus while false; the
    // write and search dialogs clear it while they run.
    bool busIdle = true;

    // The gateway driver's requests (any thread).
    void writeRequest(const NBByteArray &data);
    void readRequest(NBByteArray *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private slots:
    // ---- Window, plan and document ----------------------------------------------
    void setBlockMove();
    void toolSelected();
    void on_actionCut_triggered();
    void on_actionCopy_triggered();
    void copyBlocksRequest(QList<BlockItem *> items, QPointF offset);
    void on_treeGroupNames_itemClicked(QTreeWidgetItem *item);
    void on_treeGroupNames_itemChanged(QTreeWidgetItem *item, int column);
    void changed();

    // ---- Ballast editors ----------------------------------------------------------
    void on_actionAddBallast_triggered();
    void on_actionRemoveBallasts_triggered();
    void on_actionReleaseBallasts_triggered();
    void on_actionReleaseBallastsAll_triggered();
    void on_actionSelect_all_triggered();
    void on_actionClear_selection_triggered();
    void on_actionInvert_selection_triggered();
    void on_buttonGroupAllCheck_clicked();
    void on_buttonGroupAllUncheck_clicked();
    void on_buttonBallastSetSceneCurLevel_clicked();
    void on_buttonBallastSetSceneCurLevelAll_clicked();
    void on_buttonBallastGoToScene_clicked();
    void on_buttonBallastClearScenes_clicked();
    void on_buttonCommandOn_clicked();
    void on_buttonCommandOff_clicked();
    void on_buttonCommandMin_clicked();
    void on_buttonCommandMax_clicked();
    void on_buttonCommandUp_clicked();
    void on_buttonCommandDown_clicked();
    void on_buttonCommandStepUp_clicked();
    void on_buttonCommandStepDown_clicked();
    void buttonCommandGoToScene_clicked();
    void on_spinBallastID_valueChanged(int value);
    void on_spinBallastAddress_valueChanged(int value);
    void on_spinBallastFadeTime_valueChanged(int value);
    void on_spinBallastFadeRate_valueChanged(int value);
    void on_sliderBallastPowerOnLevel_valueChanged(int value);
    void on_sliderBallastFailureLevel_valueChanged(int value);
    void on_sliderBallastMinLevel_valueChanged(int value);
    void on_sliderBallastMaxLevel_valueChanged(int value);
    void on_lineBallastName_textEdited(const QString &text);
    void on_lineBallastComment_textEdited(const QString &text);
    void on_sliderBallastLevel_valueChanged(int value);
    void on_sliderAllBallastLevel_valueChanged(int value);
    void on_sliderGroupBallastLevel_valueChanged(int value);
    void on_treeBallastScenes_itemClicked(QTreeWidgetItem *item);
    void on_treeBallastScenes_itemChanged(QTreeWidgetItem *item, int column);
    void on_treeBallastScenes_itemSelectionChanged();
    void sceneLevelChanged(int level);
    void selectGroupClicked();
    void selectStatusClicked();
    void groupToggled(bool checked);
    void selectionChanged();

    // ---- The bus ------------------------------------------------------------------
    void on_actionPreferences_triggered();
    void on_actionQuery_all_triggered();
    void on_actionQuery_none_triggered();
    void on_actionWrite_configuration_triggered();
    void on_actionSpecial_triggered();
    void on_actionModify_parameters_triggered();
    void on_actionQuery_info_triggered();
    void on_buttonSearch_clicked();
    void on_buttonMatchID_clicked();
    void on_buttonMatchAddress_clicked();
    void on_buttonMatchRAddress_clicked();
    void on_spinAddress_valueChanged(int value);
    void on_listBallasts_itemClicked(QListWidgetItem *item);
    void on_listBallasts_currentRowChanged(int row);
    void on_checkBlinkEternally_toggled(bool on);
    void checkDone();
    void searchFinished();
    void applyPreferences();
    void addressFound(const BallastData &data);
    void on_buttonSetAddress_clicked();
    void on_buttonAddFakeReal_clicked();
    void on_buttonAddFakeRealCustom_clicked();
    void deviceChanged();

private:
    friend class DALIDesignerTestAccess;

    void prepareGroups();
    void preparePixmaps();
    static QIcon makeIcon(const QPixmap &pixmap);
    bool deviceOpen() const;
    bool scanRunning() const;
    // Stops a running scan and waits until its thread has ended.
    void joinScan(int timeoutMs);
    void addPreferenceDefaults();
    int preference(const char *key, int defaultValue) const;
    bool preferenceFlag(const char *key) const;
    void setGroupName(int row, const QString &name);
    // A bus record for a ballast that only the plan knows.
    BallastData defaultRecord(int address) const;
    void addFakeBallast(int address);
    // The selected ballast when exactly one is selected.
    BallastItem *singleSelected() const;
    void blinkRestore();

    bool editEnabled = true;
    bool blinkPhase = false;
    int blinkAddress = -1;
    int blinkSavedLevel = 254;
    int blinkTimer = 0;
    int toolMode = 0;  // 0 selection, 1 add ballasts, -1 neither
    QPoint pressPos;
    QStringList groupLabels;
    QStringListModel groupModel;
    QList<TQLButton *> groupButtons;
    QString baseTitle;
    QIcon iconStatusOn;
    QIcon iconStatusOff;
    QIcon iconWarningId;
    QIcon iconWarningAddress;
    QIcon iconStatusWarn;
    QNBConfig preferences;
    std::unique_ptr<DALIDesignerPreferences> preferencesDialog;
    std::unique_ptr<DALIApplyDialog> applyDialog;
    std::unique_ptr<DALIModifyDialog> modifyDialog;
    std::unique_ptr<DALISpecialDialog> specialDialog;
    std::unique_ptr<DALIQueryDialog> queryDialog;
    bool fillingScenes = false;  // the scene rows are being built
};
