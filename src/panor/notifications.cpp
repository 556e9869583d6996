/*
 * Creates one dispatcher on first use, kept for the whole run, and passes each non-empty text,
 * time-stamped, to the desktop layer.
 */
#include "notifications.h"

#include "desktoplayer.h"

#include <QDateTime>

Notifications *Notifications::instance()
{
    static Notifications *dispatcher = new Notifications;
    return dispatcher;
}

void Notifications::init() {}

void Notifications::notify(QString s)
{
    if (s.isEmpty())
        return;
    DesktopLayer::instance()->notify(QDateTime::currentDateTime().toString(Qt::TextDate)
                                     + QStringLiteral(" - ") + s);
}
