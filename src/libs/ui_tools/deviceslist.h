#pragma once
// Read-only view of the devices of a server's device connection: one row per
// device with its kind, full path, mode and traffic. Filled like the clients
// view, from a whole list at a time, reusing its rows.

#include <neb/nbcontainers.h>
#include <shared/tqpackets.h>
#include <ui_tools/tql_ui_tools_export.h>

#include <QIcon>
#include <QMap>
#include <QTreeWidget>

#include <memory>

class Ui_DevicesList;

class TQL_UI_TOOLS_EXPORT DevicesList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit DevicesList(QWidget *parent = nullptr);
    ~DevicesList() override;

    // Shows exactly these devices, in list order. GUI thread only.
    void set(const NBVector<ServerDeviceInfo> &devices);

private:
    QMap<QString, QIcon> m_deviceIcons;  // by I/O device class name
    QMap<int, QString> m_modeNames;
    std::unique_ptr<Ui_DevicesList> m_ui;
};
