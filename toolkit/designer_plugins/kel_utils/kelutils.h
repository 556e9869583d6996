#pragma once
// The toolkit's utilities library has no widget of its own; its collection
// is kept so that Designer finds one plug-in per toolkit library.

#include <kel/designerwidgetplugin.h>

class KELUtils : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kel.utils")

public:
    explicit KELUtils(QObject *parent = nullptr)
        : DesignerWidgetCollection(parent)
    {}
};
