/*
 * Holds a child text item shifted so that the chosen anchor point falls on this item's origin. A
 * change of text, font or alignment alters the rectangle or the anchor and so runs updatePlace(),
 * while a colour change does not.
 */
#include "alignedtextitem.h"

#include <QBrush>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

AlignedTextItem::AlignedTextItem(const QString &text, Qt::Alignment alignment, QGraphicsItem *parent)
    : QGraphicsItem(parent)
    , m_text(new QGraphicsSimpleTextItem(text, this))
    , m_alignment(alignment)
{
    updatePlace();
}

void AlignedTextItem::setText(const QString &text)
{
    m_text->setText(text);
    updatePlace();
}

void AlignedTextItem::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    updatePlace();
}

void AlignedTextItem::setFont(const QFont &font)
{
    m_text->setFont(font);
    updatePlace();
}

void AlignedTextItem::setColor(const QColor &color)
{
    m_text->setBrush(color);
}

QPointF AlignedTextItem::_point(Qt::Alignment alignment) const
{
    const QRectF r = m_text->boundingRect();
    qreal x = r.left();
    if (alignment & Qt::AlignHCenter)
        x = r.center().x();
    else if (alignment & Qt::AlignRight)
        x = r.right();
    qreal y = r.top();
    if (alignment & Qt::AlignVCenter)
        y = r.center().y();
    else if (alignment & Qt::AlignBottom)
        y = r.bottom();
    return QPointF(x, y);
}

void AlignedTextItem::updatePlace()
{
    // Must come before m_bounds changes, or the scene keeps using the old area.
    prepareGeometryChange();
    // A 40 x 10 text at (0, 0), centred both ways, has its anchor at (20, 5) and moves to (-20,
    // -5); m_bounds then starts at (-21, -6).
    m_text->setPos(-_point(m_alignment));
    m_bounds = m_text->mapRectToParent(m_text->boundingRect()).adjusted(-1, -1, 1, 1);
}

QRectF AlignedTextItem::boundingRect() const
{
    return m_bounds;
}

void AlignedTextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (!(option->state & QStyle::State_Selected))
        return;
    // Width 0 is a cosmetic pen, one pixel wide at any zoom.
    painter->setPen(QPen(QColor(0x20, 0x60, 0xd0), 0, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_bounds.adjusted(0.5, 0.5, -0.5, -0.5));
}
