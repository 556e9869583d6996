#pragma once
// The commissioning window of dry-contact modules ("tvp" documents). With
// it an engineer finds and sets a module's address, pings it, reads and
// writes its parameters (bounce elimination, mode, double, long and long
// long press delays), reads a group's state and the module's status, reads,
// writes and clears its group table, records which input pins make up a
// group by pressing them, and watches the module's events.
//
// The group table (per row: pins, switch or button, name, comment) and the
// parameters are the document, from which the block plug-in builds the
// block's objects on the server.
//
// Requests block the GUI thread for one exchange at a time (ModuleExchange;
// Get and Write groups up to eight per group). Recording and monitoring
// read frames continuously through the device connection widget: the host
// routes its bytes to deviceReaded(), the packet extractor cuts frames and
// raises "packetReceived", which runs packetReaded(). The two exclude each
// other; closing the device ends both.
//
// Answers count only from the window's address, and a group part only for
// the group and part asked. Rows that carry pins, a name or a comment are
// not dropped when a module reports fewer groups.

#include "ui_tavikdesigner.h"

#include <module_designer/moduleexchange.h>
#include <neb/nbobject.h>
#include <neb/nbtimemeasurer.h>
#include <shared/tqblockwidgetbase.h>

#include <QMainWindow>
#include <QStringList>

class GroupsWidget;
class QComboBox;
class QStyle;
class QTreeWidgetItem;

class TavikDesigner : public QMainWindow, private Ui::TavikDesigner, public TQBlockWidgetBase, public NBObject
{
    Q_OBJECT

public:
    static constexpr int InitialRows = 32;
    static constexpr int InitialPins = 16;
    // The record request is repeated while recording, at this interval.
    static constexpr int RecordRepeatMs = 500;

    explicit TavikDesigner(QWidget *parent = nullptr);
    ~TavikDesigner() override;

    QString fileExtension() const override;
    void reset() override;
    bool load(QByteArray data) override;
    QByteArray save() const override;
    void setAddress(int address) override;
    void deviceOpened() override;
    void deviceClosed() override;
    void deviceReaded(QByteArray data) override;
    QWidget *widget() override { return this; }

    // The 9-byte request to the module; one whole 9-byte module frame.
    void sendPacket(quint8 address, quint8 code, quint8 d0 = 0, quint8 d1 = 0, quint8 d2 = 0, quint8 d3 = 0);
    bool checkPacket(const QByteArray &bytes) const;
    // A frame cut from continuous reading.
    void packetReaded(const QByteArray &d);

    // A parameter's value (0 to 65535), or -1 without an answer from the
    // module; the button blinks yes on the value.
    int getParameter(quint8 number, TQLButton *button);
    void setParameter(quint8 number, quint16 value, TQLButton *button);

    void setGroupsCount(int rows);
    void setPinsCount(int pins);
    // Every row: no pins, "Switch", no name, no comment.
    void clearGroups();
    void sendRecord();

    int groupsCount() const;
    int pinsCount() const { return m_pins; }

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void on_buttonPing_clicked();
    void on_buttonAddrGet_clicked();
    void on_buttonAddrSet_clicked();
    void on_buttonBounceGet_clicked();
    void on_buttonBounceSet_clicked();
    void on_buttonModeGet_clicked();
    void on_buttonModeSet_clicked();
    void on_buttonDblPressGet_clicked();
    void on_buttonDblPressSet_clicked();
    void on_buttonLongPressGet_clicked();
    void on_buttonLongPressSet_clicked();
    void on_buttonLongLongPressGet_clicked();
    void on_buttonLongLongPressSet_clicked();
    void on_buttonGroupValueGet_clicked();
    void on_buttonGroupStatus_clicked();
    void on_buttonGroupClear_clicked();
    void on_buttonGroupGet_clicked();
    void on_buttonGroupWrite_clicked();
    void on_buttonRecord_toggled(bool checked);
    void on_buttonRecordNext_clicked();
    void on_checkMonitor_toggled(bool checked);
    void on_treeGroups_itemClicked(QTreeWidgetItem *item, int column);
    void on_treeGroups_itemChanged(QTreeWidgetItem *item, int column);
    void adjustGroups();
    void changed();

private:
    enum Column { ColumnId, ColumnPins, ColumnType, ColumnName, ColumnComment };

    int address() const;
    GroupsWidget *pinsOf(int row) const;
    QComboBox *typeOf(int row) const;
    // The status request; true on the module's status answer.
    bool requestStatus();
    // The clear request, with the table cleared first when clearing the
    // table is on.
    void clearModule();
    // Rows from the last one that carries pins, a name or a comment.
    int lastRowInUse() const;
    void queueAdjust();

    ModuleExchange m_exchange;
    NBTimeMeasurer m_recordClock;
    QStringList m_eventNames;  // by event code; 0 unused
    int m_pins = InitialPins;
    int m_groupsInUse = 0;
    bool m_clearTable = true;
    int m_timerId = 0;
    QStyle *m_style = nullptr;
};
