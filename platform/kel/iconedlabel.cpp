/*
 * Reserves a contents margin as large as the icon plus a gap and paints the icon there after
 * QLabel has drawn its own content. The setters all end in updateMargins(), and paintEvent() uses
 * the same iconExtent(), so the reserved room and the drawn icon agree.
 */
#include "iconedlabel.h"

#include <QPainter>
#include <QStyle>

namespace {

constexpr int Gap = 4;  // between icon and text

}  // namespace

IconedLabel::IconedLabel(QWidget *parent)
    : QLabel(parent)
{}

QSize IconedLabel::iconExtent() const
{
    // QSize(0, 0) counts as valid and is used as given; only a negative side falls through to the
    // style.
    if (m_iconSize.isValid())
        return m_iconSize;
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    return QSize(side, side);
}

void IconedLabel::setIcon(const QIcon &icon)
{
    m_icon = icon;
    updateMargins();
}

void IconedLabel::setIconSize(const QSize &size)
{
    m_iconSize = size;
    updateMargins();
}

void IconedLabel::setDirection(Direction direction)
{
    m_direction = direction;
    updateMargins();
}

void IconedLabel::updateMargins()
{
    // Room for the icon and a gap; an empty icon takes none.
    const QSize extent = iconExtent();
    // All four margins are rewritten here, so margins set from outside do not outlast the next
    // setter call. A 16 by 16 icon beside the text gives a left margin of 16 + 4 = 20.
    if (m_icon.isNull())
        setContentsMargins(0, 0, 0, 0);
    else if (m_direction == TopToBottom)
        setContentsMargins(0, extent.height() + Gap, 0, 0);
    else
        setContentsMargins(extent.width() + Gap, 0, 0, 0);
    updateGeometry();
    update();
}

void IconedLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (m_icon.isNull())
        return;
    const QSize extent = iconExtent();
    QRect target;
    // With nothing of QLabel's to show, the icon is centred on the whole widget, margin included.
    if (text().isEmpty() && !pixmap() && !movie())
        target = QRect(QPoint(), extent)
                     .translated((width() - extent.width()) / 2, (height() - extent.height()) / 2);
    else if (m_direction == TopToBottom)
        target = QRect((width() - extent.width()) / 2, 0, extent.width(), extent.height());
    else
        target = QRect(0, (height() - extent.height()) / 2, extent.width(), extent.height());
    QPainter painter(this);
    m_icon.paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
