#pragma once
// Set-up shared by the device connection widget's harnesses
// (fuzz_device_widget_*): one widget for the whole run, as a host keeps
// one, with no datagram leaving the process. Its settings (the server
// list) are the scratch home's.
//
// Include after fuzzcommon.h (with TQL_FUZZ_WIDGETS).

#include <device_widget/devicewidget.h>
#include <shared/tqserverstreewidget.h>

#include <neb/nbbroadcast.h>

#include <QApplication>
#include <QDialog>
#include <QTabWidget>

namespace TqlFuzz {

// The widget, on its server tab when asked (reads then take the server's
// bytes).
inline DeviceWidget *deviceWidget(bool serverTab)
{
    NBBroadcast::setLoopbackOnlyDefault(true);
    auto *widget = new DeviceWidget;
    // The dialog is a window of its own.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String("DeviceWidgetDialog"))
            continue;
        if (auto *servers = window->findChild<TQServersTreeWidget *>())
            quiet(*servers->discoveryChannel());
        if (auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget")); tabs && serverTab)
            tabs->setCurrentIndex(1);
    }
    return widget;
}

}  // namespace TqlFuzz
