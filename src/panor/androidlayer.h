#pragma once
// The panel's layer for a touch platform: hand-over of a downloaded package
// to the system installer, a background service, platform notifications and
// dialogs, the start intent and the interface language. On this desktop
// build they are stand-ins: only the package operations do visible work,
// with ordinary message boxes, and the installer hand-over does nothing.
// The desktop program does not create it.

#include <shared/tqpackets.h>

#include <neb/nbobject.h>

#include <QObject>
#include <QString>

class AndroidLayer : public QObject, public NBObject
{
    Q_OBJECT

public:
    static AndroidLayer *instance();

    void init();
    // Hands a package file to the platform's installer; nothing here.
    void openAPK(const QString &path);
    QString lastStatus() const { return m_status; }

signals:
    void dialogDone(QString result);
    void activityStarted(QString uri);

public slots:
    void connectedToServer(PacketServerInfo si);
    void startService();
    void notify(QString s);
    void status(QString s);
    void packageExists(QString path);
    void packageReady(QString path, bool forced);
    void showDialog(QString def);
    void sendLang();
    void queryIntent();

private:
    AndroidLayer();

    QString m_status;
};
