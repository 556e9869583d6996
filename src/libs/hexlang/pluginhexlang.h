#pragma once
// The built-in packet plug-in "HexLang": device commands and events described
// by hex templates (see hexlang.h) instead of a device plug-in.
//
// A command keeps its template as typed under "__text__" in its argument
// values; prepareCommand compiles it, with the block's properties filled in,
// into "_cmd" (the compiled elements) and "_cmd_size" (the frame length).
//
// Every program that links this library holds one instance in the loader's
// built-in list from static initialisation on.

#include "hexlang.h"
#include <hexlang/tql_hexlang_export.h>
#include <shared/tqpluginbase.h>

class TQL_HEXLANG_EXPORT PluginHexLang : public TQPluginBasePacket
{
    Q_OBJECT

public:
    PluginHexLang() = default;

    QString name() const override { return QStringLiteral("HexLang"); }
    QString description() const override { return QStringLiteral("Hexadecimal language"); }
    QString version() const override { return QStringLiteral("0.1"); }

    // "%name" of a block property becomes the property's value in hex. Whole
    // names only, longest first: a property "addr" leaves "%address" alone.
    void prepareCommand(TQL::Object &block, TQL::Object &object, TQL::Command &command) override;
    // 3 (consumed, raise the event) when the bytes are exactly this frame.
    int receivePacket(TQL::Object &block, TQL::Object &object, TQL::Command &command, QByteArray data,
                      QMap<QString, QVariant> &values) override;
    QByteArray sendPacket(TQL::Object &block, TQL::Object &object, TQL::Command &command) override;
    // A new HexLangWidget without parent; the caller owns it.
    TQPacketWidgetBase *createEditor() override;

    // The template with the block properties filled in, as prepareCommand
    // compiles it.
    static QString substituteProperties(const QString &text, const QMap<QString, QVariant> &properties);
};
