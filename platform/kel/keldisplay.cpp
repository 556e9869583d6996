/*
 * Derives display measures from the screen's logical density and from font metrics, and sets Qt's
 * high-DPI attributes.
 */
#include "keldisplay.h"

#include <QApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QScreen>
#include <QWidget>

double appScale(const QWidget *widget)
{
    const QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    // A 144 dpi screen gives 1.5.
    const double scale = screen->logicalDotsPerInchX() / 96.0;
    return scale > 0 ? scale : 1.0;
}

QSize preferredIconSize(float factor, const QWidget *widget)
{
    // A font height of 17 with factor 1.5 gives 25.5, rounded to 26; a zero or negative factor
    // still yields 1.
    const int side = qMax(1, qRound(fontHeight(widget) * factor));
    return QSize(side, side);
}

int fontHeight(const QWidget *widget)
{
    return widget ? widget->fontMetrics().height() : QFontMetrics(QApplication::font()).height();
}

void enableHighDPI()
{
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    else
        qDebug("[enableHighDPI] the application exists already: high-DPI pixmaps only");
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}
