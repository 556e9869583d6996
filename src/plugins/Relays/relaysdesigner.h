#pragma once
// The commissioning window of relay modules ("rep" documents). With it an
// engineer finds a relay module, reads and sets its address, switches
// single relays and groups directly, reads the relays' states, gives each
// relay a type (none, normal, inverse), its groups, a name and a comment,
// names the 16 groups, writes that configuration into the module or reads
// it back.
//
// The relay and group tables are the document, from which the block
// plug-in builds the block's objects on the server. Relay states and the
// On&Off delay are not part of it.
//
// Requests block the GUI thread for one exchange at a time (ModuleExchange:
// no discarding first; a single request reads all that arrives within the
// read time-out, a step of a loop exactly one frame). Answers count only
// from the window's address and for the relay asked. A module that reports
// fewer relays than the table has rows removes only the rows beyond the
// last one that carries a type, groups, a name or a comment; the loops ask
// the relays the module has.

#include "ui_relaysdesigner.h"

#include <module_designer/moduleexchange.h>
#include <shared/tqblockwidgetbase.h>

#include <QMainWindow>

class GroupsWidget;
class QComboBox;
class QStyle;
class QTreeWidgetItem;

class RelaysDesigner : public QMainWindow, private Ui::RelaysDesigner, public TQBlockWidgetBase
{
    Q_OBJECT

public:
    static constexpr int InitialRelays = 16;

    explicit RelaysDesigner(QWidget *parent = nullptr);
    ~RelaysDesigner() override;

    QString fileExtension() const override;
    // Empties both tables; the row counts stay.
    void reset() override;
    bool load(QByteArray data) override;
    QByteArray save() const override;
    void setAddress(int address) override;
    QWidget *widget() override { return this; }

    void sendPacket(quint8 address, quint8 code, quint8 d0 = 0, quint8 d1 = 0, quint8 d2 = 0, quint8 d3 = 0);
    bool checkPacket(const QByteArray &bytes) const;

    void setRelaysCount(int rows);
    int relaysCount() const;

private slots:
    void actionClicked();
    void on_buttonTypeAll_clicked();
    void on_buttonPing_clicked();
    void on_buttonAddrGet_clicked();
    void on_buttonAddrSet_clicked();
    void on_buttonRelaysStatus_clicked();
    void on_buttonRelaysGet_clicked();
    void on_buttonRelaysWrite_clicked();
    void on_buttonRelaysClear_clicked();
    void on_treeRelays_itemChanged(QTreeWidgetItem *item, int column);
    void on_treeRelays_itemClicked(QTreeWidgetItem *item, int column);
    void on_treeGroups_itemChanged(QTreeWidgetItem *item, int column);
    void on_treeGroups_itemClicked(QTreeWidgetItem *item, int column);
    void changed();

private:
    enum RelayColumn {
        RelayIndex,
        RelayType,
        RelayGroups,
        RelayActions,
        RelayState,
        RelayName,
        RelayComment
    };
    enum GroupColumn { GroupNumber, GroupActions, GroupName, GroupComment };

    int address() const;
    GroupsWidget *groupsOf(int row) const;
    QComboBox *typeOf(int row) const;
    // Off, On and On&Off buttons for a relay index or 128 + a group.
    QWidget *actionButtons(int index);
    // The status request, then the state of each relay; true when every
    // state was read.
    bool readStates();
    // The relays the loops ask: the module's, once it reported them.
    int relaysToAsk() const;
    int lastRowInUse() const;

    ModuleExchange m_exchange;
    QStyle *m_style = nullptr;
    int m_moduleRelays = -1;  // from the last status answer
};
