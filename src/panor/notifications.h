#pragma once
// The process-wide dispatcher through which server messages reach the
// desktop: each text gets the local date and time of its arrival in front
// and becomes a popup of the desktop layer.

#include <QObject>
#include <QString>

class Notifications : public QObject
{
    Q_OBJECT

public:
    static Notifications *instance();

public slots:
    void init();
    // Empty texts are dropped.
    void notify(QString s);

private:
    Notifications() = default;
};
