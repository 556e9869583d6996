#pragma once
// Pieces shared by the clients and devices views.

#include <QFile>
#include <QIcon>
#include <QTreeWidget>

// Makes sure the views' icons are registered, also where the library is
// linked statically. Outside any namespace, as Q_INIT_RESOURCE requires.
void initMonitorViewResources();

namespace MonitorViews {

// The icon of a resource file, or an empty icon when there is none.
inline QIcon iconIfPresent(const QString &path)
{
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

// Takes rows off the end or appends empty ones until the view has n rows;
// the rows that stay keep their items.
inline void setRowCount(QTreeWidget *view, int n)
{
    while (view->topLevelItemCount() > n)
        delete view->takeTopLevelItem(view->topLevelItemCount() - 1);
    while (view->topLevelItemCount() < n)
        view->addTopLevelItem(new QTreeWidgetItem);
}

}  // namespace MonitorViews
