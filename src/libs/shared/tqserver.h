#pragma once
// Enums shared by the server, its clients and the scripts (which see them
// under the name TQServer).

#include <QObject>
#include <shared/tql_shared_export.h>

class TQL_SHARED_EXPORT TQServer : public QObject
{
    Q_OBJECT

public:
    enum LogEntryType { LogInfo = 0, LogSuccess, LogWarning, LogError, LogScript, LogIO };
    Q_ENUM(LogEntryType)

    enum ClientRole { RoleNone = 0, RoleGui, RoleMessages, RoleDeviceForward, RoleAdmin, RoleGraphics };
    Q_ENUM(ClientRole)
};
