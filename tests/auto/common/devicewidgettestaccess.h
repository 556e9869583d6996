#pragma once
// What the device connection widget's tests look at beyond its interface:
// its dialog (a window of its own, so not among the widget's children), the
// bytes the server device sent that wait for a read, and the widgets of
// both forms by object name; and a double click on a row of a list.

#include <device_widget/bytequeue.h>
#include <device_widget/devicewidget.h>

#include <QDialog>
#include <QTest>
#include <QTreeWidget>

class DeviceWidgetTestAccess
{
public:
    static QDialog *dialog(DeviceWidget &w) { return &w.dialog; }
    static int buffered(DeviceWidget &w)
    {
        NBMutexLocker lock(w.receiveMutex);
        return w.receiveBuffer->size();
    }
};

// A widget of the bar or of the dialog.
template <class T>
T *formChild(DeviceWidget &w, const char *name)
{
    if (T *found = w.findChild<T *>(QLatin1String(name)))
        return found;
    return DeviceWidgetTestAccess::dialog(w)->findChild<T *>(QLatin1String(name));
}

// A double click as the window system delivers it: press, release, then
// the second press as a double click.
inline void doubleClick(QTreeWidget *tree, int row)
{
    QTreeWidgetItem *item = tree->topLevelItem(row);
    // On the part of the row that shows: wide rows reach past the view.
    const QPoint at = tree->visualItemRect(item).intersected(tree->viewport()->rect()).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}
