#pragma once
// A property change made from a widget's context menu in Qt Designer: one
// undoable change of the form that holds the widget, applied to the form's
// selection, so that every selected widget gets it. The widget itself is
// selected first when the selection has moved away from it meanwhile, so
// the change never lands on other widgets alone.

#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>

#include <QVariant>
#include <QWidget>

namespace FormProperty {

// False when the widget is in no form window; nothing is changed then.
inline bool set(QWidget *widget, const QString &name, const QVariant &value)
{
    QDesignerFormWindowInterface *form = QDesignerFormWindowInterface::findFormWindow(widget);
    if (!form)
        return false;
    if (!form->cursor()->isWidgetSelected(widget)) {
        form->clearSelection(false);
        form->selectWidget(widget, true);
    }
    form->cursor()->setProperty(name, value);
    return true;
}

}  // namespace FormProperty
