/*
 * Reads the band count once, at construction, and later uses it to sort presses on the left edge
 * into bands; the base class gets the press in either case.
 */
#include "panorwindowdesktop.h"

#include <kel/qnbconfig.h>
#include <neb/nbcout.h>

#include <QFile>
#include <QMouseEvent>
#include <QtMath>

const QString PanorWindowDesktop::ConfigFile = QStringLiteral("panor.conf");

PanorWindowDesktop::PanorWindowDesktop()
    : PanorWindowBase(nullptr)
{
    // Without the file every default holds; that is no error.
    if (!QFile::exists(ConfigFile))
        return;
    const QNBConfig config(ConfigFile, QIODevice::ReadOnly);
    bool ok = false;
    const int sides = config.getValue(QStringLiteral("sides_count"), QStringLiteral("1")).toInt(&ok);
    // Text that is no number gives 1, and zero or less is raised to 1.
    m_sidesCount = ok ? qMax(1, sides) : 1;
}

void PanorWindowDesktop::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::NoButton && qRound(e->localPos().x()) == 0 && height() > 0) {
        const int y = qRound(e->localPos().y());
        // With height 400 and 4 bands, y = 99 gives 0.99, band 0; y = 100 gives band 1.
        const int band = int(std::floor(float(y) / float(height()) * float(m_sidesCount)));
        if (band == 0)
            pressScreenButton();
    }
    PanorWindowBase::mousePressEvent(e);
}

void PanorWindowDesktop::pressScreenButton()
{
    nbDebug() << "Error: pin \"screen\" in \"gpio.conf\" not found!";
}
