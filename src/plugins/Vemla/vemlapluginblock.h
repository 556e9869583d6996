#pragma once
// The block plug-in of room-sensor modules: the block type "Vemla" with its
// RS-485 and USB pins, the same object tree for every block (the measured
// values with get, sendTime and state; the set temperature "ref_T"; the
// "display"), the mirror of sent commands and received answers into that
// tree on the server, and the commissioning window.

#include <shared/tqpluginbase.h>

class VemlaPluginBlock : public TQPluginBaseBlock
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

    // The tree of a block whose address is id.
    static TQL::Object objectsOf(int id);
};
