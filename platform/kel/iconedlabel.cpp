#include "iconedlabel.h"

#include <QPainter>
#include <QStyle>

IconedLabel::IconedLabel(QWidget *parent)
    : QLabel(parent)
{}

int IconedLabel::iconExtent() const
{
    return style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
}

void IconedLabel::setIcon(const QIcon &icon)
{
    m_icon = icon;
    // Room for the icon and a gap; an empty icon takes none.
    setContentsMargins(icon.isNull() ? 0 : iconExtent() + 4, 0, 0, 0);
    update();
}

void IconedLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (m_icon.isNull())
        return;
    const int extent = iconExtent();
    QPainter painter(this);
    const QRect target(0, (height() - extent) / 2, extent, extent);
    m_icon.paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
