#pragma once
// The touch widgets as forms and Qt Designer know them: one record per class
// a form may name, for the process's widget-class registry that the form
// loader builds forms from.

#include <kel/widgetregistry.h>
#include <kel_touch_widgets/kel_touch_widgets_export.h>

#include <QVector>

class KEL_TOUCH_WIDGETS_EXPORT TouchWidgets
{
public:
    // TouchSlider, TouchButtFrame and TouchButton, in the widget box order.
    static QVector<KEL::WidgetClassInfo> classes();

    // Puts the records into KEL::WidgetRegistry::instance(); calls after
    // the first do nothing. Safe from any thread.
    static void registerClasses();
};
