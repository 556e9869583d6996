#pragma once
// Read-only view of the clients connected to a server: one row per client
// with its system, address, role, channel, connection time and traffic. The
// server window and the designer's server console hand it the whole list
// each time; rows are reused, so a steady list does not rebuild the tree.

#include <neb/nbcontainers.h>
#include <shared/tqpackets.h>
#include <ui_tools/tql_ui_tools_export.h>

#include <QIcon>
#include <QMap>
#include <QMetaEnum>
#include <QTreeWidget>

#include <memory>

class Ui_ClientsList;

class TQL_UI_TOOLS_EXPORT ClientsList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ClientsList(QWidget *parent = nullptr);
    ~ClientsList() override;

    // Shows exactly these clients, in list order. GUI thread only.
    void set(const NBVector<ServerClientInfo> &clients);

private:
    QMap<int, QIcon> m_osIcons;  // by TQPlatform::OSType value
    QMetaEnum m_osTypes;
    QMetaEnum m_roles;
    QMetaEnum m_channels;
    std::unique_ptr<Ui_ClientsList> m_ui;
};
