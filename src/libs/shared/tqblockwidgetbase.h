#pragma once
// A block plug-in's designer window, implemented together with a QWidget
// class. The host sets plugin and deviceWidget right after createEditor(),
// calls loadSession() before showing the window and saveSession() after,
// and forwards the device connection's notifications.

#include <kel/sessionmanager.h>
#include <shared/tql_shared_export.h>

#include <QByteArray>
#include <QObject>
#include <QString>

class DeviceWidget;
class QWidget;
class TQPluginBaseBlock;

// Tells the host that the window's document changed.
class TQL_SHARED_EXPORT TQBlockWidgetBaseInterface : public QObject
{
    Q_OBJECT

signals:
    void changed();
};

class TQL_SHARED_EXPORT TQBlockWidgetBase
{
public:
    TQBlockWidgetBase();
    virtual ~TQBlockWidgetBase();
    TQBlockWidgetBase(const TQBlockWidgetBase &) = delete;
    TQBlockWidgetBase &operator=(const TQBlockWidgetBase &) = delete;

    virtual QString fileExtension() const { return QString(); }
    virtual void reset() {}
    virtual bool load(QByteArray /*data*/) { return true; }
    virtual QByteArray save() const { return QByteArray(); }
    virtual void loadSession() {}
    virtual void saveSession() {}
    virtual void setAddress(int /*address*/) {}
    virtual void deviceOpened() {}
    virtual void deviceClosed() {}
    virtual void deviceReaded(QByteArray /*data*/) {}
    virtual QWidget *widget() = 0;

    TQPluginBaseBlock *plugin = nullptr;   // not owned
    DeviceWidget *deviceWidget = nullptr;  // the host's; not owned
    SessionManager sessionManager;
    TQBlockWidgetBaseInterface *changeNotifier;  // owned
};
