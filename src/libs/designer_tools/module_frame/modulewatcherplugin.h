#pragma once
// The device-watcher plug-in of a module family: the frame that asks the
// family's modules on a line for their address, the answer pattern ("%0"
// where the answering module's address stands), and the name, program and
// icon of the family's commissioning window. Each family's library derives
// one with its own texts (and registers the resource its icon is in).

#include "moduleframe.h"
#include <shared/tqpluginbase.h>

class ModuleWatcherPlugin : public TQPluginBaseExtra
{
    Q_OBJECT

public:
    struct Texts
    {
        const char *name;
        const char *designerName;
        const char *designerPath;
        const char *icon;
    };

    ModuleWatcherPlugin(ModuleFrame::Family family, const Texts &texts);

    QString name() const override;
    QString description() const override;
    QString version() const override;
    QString deviceWatcherRequest() override;
    QString deviceWatcherAnswer() override;
    QString deviceWatcherDesignerName() override;
    QString deviceWatcherDesignerPath() override;
    QIcon deviceWatcherDesignerIcon() override;

private:
    ModuleFrame::Family m_family;
    Texts m_texts;
};
