#pragma once
// The block plug-in of the DALI gateway block: it declares the device type
// "DALI_RS485" and, when server data is generated, turns the DALI designer
// document stored in the block ("__configuration__") into the block's
// objects: one per named ballast and one per named group in use, with
// commands whose templates the packet plug-in turns into gateway frames.

#include <shared/tqpluginbase.h>

#include <QByteArray>

class DALIPluginBlock : public TQPluginBaseBlock
{
public:
    QString name() const override;
    QString description() const override;
    QString version() const override;
    TQL::Object createObject(const BlockItem *block) override;
    void applyCommand(TQL::Object &block, TQL::Object &object, TQL::Command &command) override;
    TQBlockWidgetBase *createEditor() override;
    QList<BlockType> createBlockTypes() override;

    // The object tree of a designer document (UTF-8 configuration text, up
    // to its first zero byte).
    static TQL::Object objectsOf(const QByteArray &configuration);
};
