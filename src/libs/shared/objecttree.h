#pragma once
// Browser of a project's object tree: the objects with their properties,
// commands and events, a filter line and three buttons that switch
// properties, events and commands on and off. A double click or a new
// current item is reported as a property path or as a command record; the
// tools turn them into script texts or a button's command.
//
// Within one object the order is: properties, commands, events, child
// objects, each in name order. Properties and entries whose names begin
// with "_" are left out (child objects never are). An entry that is both a
// command and an event (both direction bits) is listed twice.
//
// Filtering: a text that matches an object's name (without regard to case)
// shows everything below that object whatever the buttons say; elsewhere
// an entry shows when its kind is switched on and the text is empty or
// found in its name or value. An object shows only with a visible entry.
// GUI thread only.

#include "tqlobject.h"
#include <shared/tql_shared_export.h>

#include <QIcon>
#include <QWidget>

class QTreeWidgetItem;
class Ui_ObjectTree;

class TQL_SHARED_EXPORT ObjectTree : public QWidget
{
    Q_OBJECT

public:
    // Item data of column 0.
    enum ItemRole {
        KindRole = Qt::UserRole + 1,     // ItemKind
        FlagRole = Qt::UserRole + 2,     // commands and events: Output (command) or Input (event)
        PathRole = Qt::UserRole + 3,     // properties: path of the holding object (QStringList)
        CommandRole = Qt::UserRole + 4,  // commands and events: a copy of the TQL::Command
    };
    enum ItemKind { ObjectItem = 1, PropertyItem = 2, CommandItem = 3 };

    explicit ObjectTree(QWidget *parent = nullptr);
    ~ObjectTree() override;

    // Shows the object's tree: its own entries and children at the top
    // level. The items hold copies; the object may go afterwards.
    void create(const TQL::Object &object);
    void clear();

    void setFilterButtonsVisible(bool visible);
    void setPropertiesVisible(bool visible);
    void setEventsVisible(bool visible);
    void setCommandsVisible(bool visible);

signals:
    // The object's path (as the script cache recorded it) and the property name.
    void propertyDoubleClicked(QStringList path);
    void commandDoubleClicked(TQL::Command cmd);
    void currentPropertyChanged(QStringList path);
    void currentCommandChanged(TQL::Command cmd);

private slots:
    void on_tree_itemDoubleClicked(QTreeWidgetItem *item, int);
    void on_tree_currentItemChanged(QTreeWidgetItem *item, QTreeWidgetItem *);
    // Session state: the three buttons, as a ChunkStream with chunk 1
    // properties, 2 events, 3 commands (bools); unknown chunks are skipped.
    void sessionSave(QByteArray *data);
    void sessionLoad(QByteArray *data);
    void filterBlocks();

private:
    void createObjectsTree(QTreeWidgetItem *parent, const TQL::Object &object);
    void addBlockPropertyItem(QTreeWidgetItem *parent, const QStringList &path, const QString &name,
                              const QVariant &value);
    void addBlockPacketItem(QTreeWidgetItem *parent, const TQL::Command &command, TQL::PacketFlag flag,
                            const QIcon &icon);
    bool filterBlockTree(QTreeWidgetItem *parent, bool matched);

    Ui_ObjectTree *ui;
    QIcon iconEvent;
    QIcon iconCommand;
    QIcon iconProperty;
    QIcon iconObject;
};
