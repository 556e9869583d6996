#pragma once
// The pictures a window shows on its actions, menus, docks and buttons,
// against the resources that name them. Each entry names an object of the
// window by its object name (an action, a menu, a dock widget or a button;
// an empty name is the window itself) and the resource its picture is drawn from;
// mismatches() gives one line per entry whose object is missing, shows no
// picture, or shows another picture than the resource's, and per resource
// that is not there.

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

namespace WindowPictures {

struct Named
{
    QString object;
    QString resource;
};

// The picture an object shows: an action's, menu's or button's icon, a
// dock's window icon; found says whether the window has such an object.
inline QIcon pictureOf(const QWidget *window, const QString &object, bool *found)
{
    *found = true;
    if (object.isEmpty())
        return window->windowIcon();
    for (QObject *o : window->findChildren<QObject *>(object)) {
        if (auto *menu = qobject_cast<QMenu *>(o))
            return menu->icon();
        if (auto *action = qobject_cast<QAction *>(o))
            return action->icon();
        if (auto *dock = qobject_cast<QDockWidget *>(o))
            return dock->windowIcon();
        if (auto *button = qobject_cast<QAbstractButton *>(o))
            return button->icon();
    }
    *found = false;
    return QIcon();
}

// Compared as a pixmap holds them: premultiplied, so that a picture of a
// colour table and one of full colour compare alike.
inline bool samePicture(const QIcon &icon, const QImage &picture)
{
    const QImage shown =
        icon.pixmap(picture.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return shown == picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

inline QStringList mismatches(const QWidget *window, const QVector<Named> &named)
{
    QStringList out;
    for (const Named &n : named) {
        const QString who = n.object.isEmpty() ? QStringLiteral("the window") : n.object;
        const QImage picture(n.resource);
        bool found = false;
        const QIcon icon = pictureOf(window, n.object, &found);
        if (picture.isNull())
            out << QStringLiteral("%1: the resource %2 is not there").arg(who, n.resource);
        else if (!found)
            out << QStringLiteral("%1: no such action, menu, dock or button").arg(who);
        else if (icon.isNull())
            out << QStringLiteral("%1: no picture, where %2 is named").arg(who, n.resource);
        else if (!samePicture(icon, picture))
            out << QStringLiteral("%1: another picture than %2").arg(who, n.resource);
    }
    return out;
}

}  // namespace WindowPictures
