#pragma once
// The panel widgets as forms and Qt Designer know them: one record per
// class that a form may name, registered with the process's widget-class
// registry, which the form loader builds forms from.

#include <kel/widgetregistry.h>
#include <widgets/tql_widgets_export.h>

#include <QVector>

class TQL_WIDGETS_EXPORT TQLWidgets
{
public:
    // The records, in the order of the panel widget collection.
    static QVector<KEL::WidgetClassInfo> classes();

    // Puts the records into KEL::WidgetRegistry::instance(). Every program
    // that loads forms calls it before its first load; calls after the first
    // do nothing. Safe from any thread.
    static void registerClasses();
};
