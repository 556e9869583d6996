#pragma once
// Editor of one command's packet description, created by a packet plug-in's
// createEditor() and owned by the caller.

#include "tqlobject.h"
#include <shared/tql_shared_export.h>

#include <QString>
#include <QWidget>

class TQL_SHARED_EXPORT TQPacketWidgetBase : public QWidget
{
    Q_OBJECT

public:
    explicit TQPacketWidgetBase(QWidget *parent = nullptr)
        : QWidget(parent)
    {}

    // A command holding what the editor shows.
    virtual TQL::Command saveCommand() = 0;
    // Shows the command; true on success.
    virtual bool loadCommand(const TQL::Command &command) = 0;
    // A short text form of the command.
    virtual QString commandToString(const TQL::Command & /*command*/) { return QString(); }
};
