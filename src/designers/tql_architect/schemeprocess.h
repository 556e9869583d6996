#pragma once
// The check list of the open scheme ("Errors/Warnings"): blocks without a
// usable or a unique name, wrongly connected and dangling buses, and what
// block and bus plug-ins report about their items (their __message
// signal, connected directly by the core). Each entry refers to the block
// or bus it is about; selecting it centres the view on that item and
// selects it. A rule's entry says after the rule's text which item it is
// about: a block by its name, device type and place ("Block name is empty:
// Lamp at 120, 40"), a bus by its type and the pins it joins. An entry
// whose item has been deleted since refers to nothing and does nothing.
//
// Entries, in this order: wrong bus connections, dangling buses and buses
// with a free end (an end on no pin: it joins nothing there), block names
// (empty, or not an identifier), equal names (each pair, both blocks),
// blocks whose pins join no other block (blocks without pins and blocks
// that are always connected need none), then the plug-ins' messages for
// blocks and for buses; messages sent later are appended.
//
// GUI thread only; plug-ins emit their messages on it.

#include <kel/blockview.h>
#include <shared/tqlflags.h>

#include <QIcon>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QGraphicsItem;
#include <QListWidget>

class TQSchemeProcess : public QObject
{
    Q_OBJECT

public:
    enum EWType {
        BlockNameEmpty = 0,
        BlockNamesEqual = 1,
        BlockNameNotCName = 2,
        BlockIdsEqual = 3,
        BusWrongConnect = 4,
        BusDangling = 5,
        BusFreeEnd = 6,
        BlockNotJoined = 7,
    };

    explicit TQSchemeProcess(QObject *parent = nullptr);

    QPointer<BlockView> view;

    void setErrorsList(QListWidget *list);
    QListWidget *errorsList() const { return m_list; }

    void checkScheme();
    void checkPlugins();
    void addItem(TQL::MessageClass mc, EWType type, QGraphicsItem *item);
    // An entry about the item: the text, the item named as a rule's entry
    // names it, then the detail ("<text>: <item> - <detail>").
    void addItem(TQL::MessageClass mc, const QString &text, QGraphicsItem *item,
                 const QString &detail = QString());

    // The item an entry refers to, null when it has none or it is gone.
    static QGraphicsItem *entryItem(const class QListWidgetItem *entry);

public slots:
    void checkForErrors();
    void addMessage(int mc, QString text);

private slots:
    void itemSelected();

private:
    QPointer<QListWidget> m_list;
    QPointer<QObject> m_currentItem;  // blocks and buses are graphics objects
    QMap<int, QIcon> m_icons;
    QMap<EWType, QString> m_messages;
};
