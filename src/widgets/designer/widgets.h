#pragma once
// The panel widgets as Qt Designer's collection "TQL Widgets": twelve
// widget plug-ins, created with the collection and listed in a fixed order.
// The button and the plot plug-ins also load the project the server project
// designer handed over and add their context-menu actions. Designer keeps
// one collection per process (the plug-in instance is guarded and made
// again only after it was destroyed).

#include <kel/designerwidgetplugin.h>

class Widgets : public DesignerWidgetCollection
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "TQL.widgets")

public:
    explicit Widgets(QObject *parent = nullptr);
};
