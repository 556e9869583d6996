/*
 * Shows one tree row per device. The constructor loads an icon for each class name NBIODevice
 * reports and sets up the mode names; set() first fits the number of rows to the list, then
 * overwrites the icon and seven columns of each row, so a reused row keeps nothing of its former
 * device.
 */
#include "deviceslist.h"

#include "monitorviews_p.h"
#include "ui_deviceslist.h"
#include <neb/nbiodevice.h>
#include <neb/nbstring.h>

DevicesList::DevicesList(QWidget *parent)
    : QTreeWidget(parent)
    , m_ui(new Ui_DevicesList)
{
    // Must come before the icon lookups below, which read from these resources.
    initMonitorViewResources();
    m_ui->setupUi(this);
    for (const QString &name : NBIODevice::availableClasses())
        m_deviceIcons.insert(name,
                             MonitorViews::iconIfPresent(QStringLiteral(":/icons/dev-%1.png").arg(name)));
    m_modeNames = {
        {1, QStringLiteral("ReadOnly")}, {2, QStringLiteral("WriteOnly")}, {3, QStringLiteral("ReadWrite")}};
}

DevicesList::~DevicesList() = default;

void DevicesList::set(const NBVector<ServerDeviceInfo> &devices)
{
    MonitorViews::setRowCount(this, devices.size());
    for (int i = 0; i < devices.size(); ++i) {
        const ServerDeviceInfo &d = devices.at(i);
        QTreeWidgetItem *row = topLevelItem(i);
        row->setIcon(0, m_deviceIcons.value(d.type));
        row->setText(0, d.type);
        row->setText(1, d.path);
        // A mode other than 1, 2 or 3 shows as "?".
        row->setText(2, m_modeNames.value(d.mode, QStringLiteral("?")));
        row->setText(3, NBString::readableSize(d.bytesSent));
        row->setText(4, NBString::readableSize(d.bytesReceived));
        row->setText(5, d.sendSpeed);
        row->setText(6, d.receiveSpeed);
    }
    viewport()->update();
}
