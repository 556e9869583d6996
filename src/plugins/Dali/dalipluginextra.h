#pragma once
// The device-watcher plug-in of the DALI library: the frame with which a
// host finds DALI gateways on a serial line, the answer it expects, and the
// designer window to open for one.

#include <shared/tqpluginbase.h>

class DALIPluginExtra : public TQPluginBaseExtra
{
public:
    DALIPluginExtra();

    QString name() const override;
    QString description() const override;
    QString version() const override;
    QString deviceWatcherRequest() override;
    QString deviceWatcherAnswer() override;
    QString deviceWatcherDesignerName() override;
    QString deviceWatcherDesignerPath() override;
    QIcon deviceWatcherDesignerIcon() override;
};
