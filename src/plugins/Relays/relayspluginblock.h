#pragma once
// The block plug-in of relay modules: the block type "Relays" with its
// RS-485 and USB pins, the object tree of a block built from the relay
// designer document stored in it ("__configuration__"), the mirror of the
// relays' states into the tree on the server, and the relay designer
// window.
//
// Tree: one child per relay row with a type and a name ("id" the relay,
// "_relay" true, "value" false; off, on, set, on_and_off, get, state), one
// per used group with a name ("id" the group, "_group" true; off, on, set,
// on_and_off); the block object maps relay indexes to names ("_id_map")
// and group indexes to their member relays ("_group_map"), and switches
// any relay or group by its index. An empty document gives an empty
// object.

#include <shared/tqpluginbase.h>

class RelaysPluginBlock : public TQPluginBaseBlock
{
    Q_OBJECT

public:
    QString name() const override;
    QString description() const override;
    QString version() const override;
    TQL::Object createObject(const BlockItem *block) override;
    void applyCommand(TQL::Object &block, TQL::Object &object, TQL::Command &command) override;
    TQBlockWidgetBase *createEditor() override;
    QList<BlockType> createBlockTypes() override;

    // The tree of a designer document.
    static TQL::Object objectsOf(const QByteArray &document);
};
