#pragma once
// A text whose anchor point, named by alignment flags, lies at the item's
// position: a caption stays centred, or right-aligned, whatever its text.
// The text is an inner simple text item, placed at minus the anchor point.

#include <kel/kel_export.h>

#include <QBrush>
#include <QFont>
#include <QGraphicsItem>
#include <QGraphicsSimpleTextItem>

class KEL_EXPORT AlignedTextItem : public QGraphicsItem
{
public:
    enum { Type = UserType + 256 };

    explicit AlignedTextItem(const QString &text = QString(),
                             Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop,
                             QGraphicsItem *parent = nullptr);
    int type() const override { return Type; }

    QGraphicsSimpleTextItem *textItem() const { return m_text; }
    QString text() const { return m_text->text(); }
    void setText(const QString &text);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    QFont font() const { return m_text->font(); }
    void setFont(const QFont &font);
    QColor color() const { return m_text->brush().color(); }
    void setColor(const QColor &color);

    // The point of the text's bounding rectangle that the flags name, in
    // the inner text item's coordinates. Horizontally AlignHCenter, else
    // AlignRight, else the left edge; vertically AlignVCenter, else
    // AlignBottom, else the top edge.
    QPointF _point(Qt::Alignment alignment) const;
    // Puts the inner text at minus the anchor point of the item's
    // alignment; for callers that changed the inner item directly.
    void updatePlace();

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QGraphicsSimpleTextItem *m_text;
    Qt::Alignment m_alignment;
    QRectF m_bounds;
};
