#pragma once
// The block plug-in of dry-contact modules: the block type "Tavik" with its
// RS-485 and USB pins, the object tree of a block built from the designer
// document stored in it ("__configuration__"), the mirror of group states
// into the tree on the server, and the commissioning window.
//
// Tree: one child per group row that has pins and a name, under that name
// ("id" the group, "_group" true, "value" 0; get, state and the events of
// its type); the block object's "_idm<group>" names the group's child; the
// block object itself gets get, state and the seven group events for any
// group. An empty document gives an empty object.

#include <shared/tqpluginbase.h>

class TavikPluginBlock : public TQPluginBaseBlock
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
