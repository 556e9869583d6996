#pragma once
// Editor of a hex-language command: one line holding the template.

#include <hexlang/tql_hexlang_export.h>
#include <shared/tqpacketwidgetbase.h>

class QLineEdit;

class TQL_HEXLANG_EXPORT HexLangWidget : public TQPacketWidgetBase
{
    Q_OBJECT

public:
    explicit HexLangWidget(QWidget *parent = nullptr);

    // A new command holding the template under "__text__", with the
    // template's argument names.
    TQL::Command saveCommand() override;
    // Shows the command's template; always true.
    bool loadCommand(const TQL::Command &command) override;
    // The command's template.
    QString commandToString(const TQL::Command &command) override;

private:
    QLineEdit *m_edit;
};
