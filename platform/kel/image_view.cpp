/*
 * Draws one image inside a frame, with m_fit deciding both the size hint and the scaling when
 * painting.
 */
#include "image_view.h"

#include <QPainter>

ImageView::ImageView(QWidget *parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setMinimumSize(16, 16);
}

void ImageView::setImage(const QImage &image, bool fit)
{
    m_image = image;
    m_fit = fit;
    updateGeometry();
    update();
}

void ImageView::clear()
{
    // Passing m_fit on keeps isFitted() unchanged; the default argument would turn it to true.
    setImage(QImage(), m_fit);
}

QSize ImageView::sizeHint() const
{
    const int frame = 2 * frameWidth();
    if (m_image.isNull())
        return QSize(64 + frame, 64 + frame);
    // A fitted image asks for no more than a thumbnail's room.
    const QSize size = m_fit ? m_image.size().boundedTo(QSize(128, 128)) : m_image.size();
    // The bound works on each side alone: a fitted 400 by 100 image hints 128 by 100 plus the
    // frame.
    return size + QSize(frame, frame);
}

void ImageView::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_image.isNull())
        return;
    const QRect area = contentsRect();
    QSize size = m_image.size();
    // Only an image that exceeds the area is scaled: 400 by 100 in a 100 by 100 area becomes 100
    // by 25.
    if (m_fit && (size.width() > area.width() || size.height() > area.height()))
        size.scale(area.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(), size);
    target.moveCenter(area.center());
    QPainter painter(this);
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}
