#pragma once
// Editor of a device type's object template: the tree of its sub-objects,
// the properties of the object chosen in the tree and that object's
// commands and events (rows flagged Input and Output), whose packets are
// edited with the packet plug-ins' editors in the modal "Command" dialog,
// under a heading that names the row, its pin and the plug-in.
//
// The editor works on its own copy, rootObject, and writes every user edit
// into it at once; the host page sets an object with setObject and reads
// rootObject back when it compares or stores the type.
//
// Names stay unique among siblings: objects and commands renamed to a
// taken name get a uniqueName variant, since the tables keep one entry per
// name. The "Reply by" and "Description" columns of the commands are
// working columns that the record does not keep; they are read-only.
//
// The packet editors are made once per plug-in load (changedPlugins) and
// deleted when the loader announces an unload, before the plug-in objects
// go. GUI thread only.

#include "ui_object_editor.h"
#include <shared/tqlobject.h>

#include <QMap>
#include <QStringList>
#include <QWidget>

class FlagsDelegate;
class PacketPinDelegate;
class PacketReplyByDelegate;
class QDialog;
class QLabel;
class QVBoxLayout;
class TQPacketWidgetBase;

class ObjectEditor : public QWidget, public Ui::ObjectEditor
{
    Q_OBJECT

public:
    explicit ObjectEditor(QWidget *parent = nullptr);
    ~ObjectEditor() override;

    void setObject(const TQL::Object &object);
    // The names from the row's top-level ancestor down to the row.
    QStringList objectPath(QTreeWidgetItem *row) const;
    // The object the row stands for inside rootObject; rootObject for no
    // row. Valid until the next change of the object tree.
    TQL::Object *objectByTreeItem(QTreeWidgetItem *row);
    void createObjectTree(const TQL::Object &object, QTreeWidgetItem *parent);

    // The editor of the packet plug-in of the command's pin, else the
    // "HexLang" one; null when neither has one.
    TQPacketWidgetBase *commandEditor(const TQL::Command &command) const;
    // The current object's command table from the rows.
    void saveCurrentCommands();

    TQL::Object rootObject;
    QStringList commandNames;
    QMap<QString, TQPacketWidgetBase *> packetEditors;  // by plug-in name; owned
    QDialog *commandDialog;

    FlagsDelegate *flagsDelegate() const { return m_flagsDelegate; }
    PacketPinDelegate *pinDelegate() const { return m_pinDelegate; }
    PacketReplyByDelegate *replyByDelegate() const { return m_replyByDelegate; }

public slots:
    void filterPackets();
    void changedPlugins();
    void deleteEditors();

    void on_buttonObjectAdd_clicked();
    void on_buttonObjectDup_clicked();
    void on_buttonObjectDelete_clicked();
    void on_buttonObjectClear_clicked();
    void on_treeObject_itemChanged(QTreeWidgetItem *item, int column);
    void on_treeObject_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void on_treeObject_itemSelectionChanged();
    void on_propertiesObject_propertiesChanged();

    void on_buttonPacketAdd_clicked();
    void on_buttonPacketDup_clicked();
    void on_buttonPacketDelete_clicked();
    void on_buttonPacketClear_clicked();
    void on_treeCommands_itemChanged(QTreeWidgetItem *item, int column);
    void on_treeCommands_itemClicked(QTreeWidgetItem *item, int column);
    void on_treeCommands_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void on_treeCommands_itemDoubleClicked(QTreeWidgetItem *item, int column);

private:
    // The rows of the object's commands and events.
    void fillCommands(const TQL::Object &object);
    void refreshCommandNames();
    QStringList commandRowNames(const QTreeWidgetItem *except = nullptr) const;
    QString firstPin() const;
    static QString packetHeading(const QString &name, const TQL::Command &command, const QString &plugin);

    FlagsDelegate *m_flagsDelegate;
    PacketPinDelegate *m_pinDelegate;
    PacketReplyByDelegate *m_replyByDelegate;
    QVBoxLayout *m_dialogLayout;
    QLabel *m_dialogHeading;  // above the editor: which row it edits
    QLabel *m_hexLangHint;    // below the built-in editor: its tokens
};
