/*
 * Turns a pointer drag or a gotoPage call into a slide between two pages. beginMove draws both
 * pages into pixmaps and shows the overlay, m_slideOffset says how far the slide has come, and
 * paintOverlay places the pictures from it. A drag writes the offset directly, while animate lets
 * m_animation write it. endMove then makes m_targetIndex the current page, so that index must hold
 * the final choice before the animation finishes.
 */
#include "tqlstackedwidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

TQLStackedWidget::TQLStackedWidget(QWidget *parent)
    : QStackedWidget(parent)
{
    m_overlay = new QWidget(this);
    m_overlay->hide();
    // The overlay is a plain QWidget, so its paint events are caught in eventFilter and drawn by
    // paintOverlay.
    m_overlay->installEventFilter(this);
    m_animation.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_slideOffset = value.toDouble();
        m_overlay->update();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, &TQLStackedWidget::endMove);
    setMouseTracking(true);
}

TQLStackedWidget::~TQLStackedWidget()
{
    // The animation's finish must not reach a half-destroyed container.
    m_animation.disconnect(this);
    m_animation.stop();
    delete m_overlay;
}

void TQLStackedWidget::setSwipeDirection(Direction direction)
{
    m_swipeDirection = direction;
    m_horizontal = direction == LeftToRight || direction == RightToLeft;
}

// Dragging towards the start of the page order asks for the next page: with LeftToRight a drag of
// x = -50 gives step 1. At either end the clamp returns the current index, which the callers take
// as no move. With m_swipeMoveToFirstPage a backward drag from page 3 gives 0, and a forward one
// stays at 3.
int TQLStackedWidget::nextIndex(const QPoint &drag) const
{
    int step;
    switch (m_swipeDirection) {
    case LeftToRight:
        step = drag.x() <= 0 ? 1 : -1;
        break;
    case RightToLeft:
        step = drag.x() > 0 ? 1 : -1;
        break;
    case TopToBottom:
        step = drag.y() <= 0 ? 1 : -1;
        break;
    default:
        step = drag.y() > 0 ? 1 : -1;
        break;
    }
    const int index = currentIndex() + step;
    if (m_swipeMoveToFirstPage)
        return index < currentIndex() ? 0 : currentIndex();
    return qBound(0, index, count() - 1);
}

void TQLStackedWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (count() < 2)
        return;
    m_pressPoint = QPoint(qRound(event->localPos().x()), qRound(event->localPos().y()));
}

void TQLStackedWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking delivers moves without a button too; only a held
    // pointer swipes.
    if (count() < 2 || m_animation.state() == QAbstractAnimation::Running || event->buttons() == Qt::NoButton)
        return;
    m_dragVector = QPoint(qRound(event->localPos().x()), qRound(event->localPos().y())) - m_pressPoint;
    const int d = m_horizontal ? qAbs(m_dragVector.x()) : qAbs(m_dragVector.y());
    if (m_moving) {
        const int extent = m_horizontal ? width() : height();
        // The distance is measured from the press, not from the last event, so 100 pixels on a
        // width of 400 give 0.25.
        m_slideOffset = extent > 0 ? double(d) / extent : 0.0;
        const int index = nextIndex(m_dragVector);
        // The pointer has crossed back over its press point and now asks for another page. If that
        // is the current page, the move ends here; otherwise new pictures are needed.
        if (index != m_targetIndex) {
            m_targetIndex = m_slideIndex = index;
            if (index == currentIndex()) {
                endMove();
                return;
            }
            beginMove(index);
        }
        m_overlay->update();
        return;
    }
    // Starting takes four times the usual drag distance, so 41 pixels when that distance is 10.
    if (d > 4 * QApplication::startDragDistance()) {
        m_targetIndex = m_slideIndex = nextIndex(m_dragVector);
        if (m_targetIndex != currentIndex()) {
            beginMove(m_targetIndex);
            m_pointerMove = true;
        }
    }
}

void TQLStackedWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A release that ends no move of the pointer's decides nothing: the
    // offset and target left from an earlier slide are stale.
    if (count() < 2 || !m_moving || !m_pointerMove || m_animation.state() == QAbstractAnimation::Running)
        return;
    // Under a quarter of the way the slide runs back. Only m_targetIndex returns to the current
    // page; m_slideIndex keeps the neighbour, from which paintOverlay still knows the side its
    // picture belongs to.
    if (m_slideOffset < 0.25) {
        m_targetIndex = currentIndex();
        animate(0);
    } else {
        animate(1);
    }
}

void TQLStackedWidget::resizeEvent(QResizeEvent *event)
{
    QStackedWidget::resizeEvent(event);
    m_overlay->resize(size());
}

void TQLStackedWidget::animate(double to)
{
    m_animation.stop();
    // The time shrinks with the distance left: from 0.75 to 1 with 400 ms takes 100 ms. The lower
    // bound keeps at least a tenth of the full duration.
    const double share = qBound(0.1, qAbs(to - m_slideOffset), 1.0);
    m_animation.setDuration(int(m_animationDuration * share));
    m_animation.setStartValue(m_slideOffset);
    m_animation.setEndValue(to);
    m_animation.start();
}

void TQLStackedWidget::beginMove(int index)
{
    m_moving = true;
    // The ratio is rounded to a whole number, and the pixmaps get that many pixels per unit. They
    // must carry the same ratio, or they would be drawn too large.
    const int r = qRound(devicePixelRatioF());
    const QSize pixels(qRound(double(width()) * r), qRound(double(height()) * r));
    m_currentPixmap = QPixmap(pixels);
    m_currentPixmap.setDevicePixelRatio(r);
    m_targetPixmap = QPixmap(pixels);
    m_targetPixmap.setDevicePixelRatio(r);
    // A new QPixmap has undefined content, so it is cleared before a page is drawn on it.
    m_currentPixmap.fill(Qt::transparent);
    m_targetPixmap.fill(Qt::transparent);
    const QWidget::RenderFlags flags = QWidget::DrawWindowBackground | QWidget::DrawChildren;
    if (QWidget *page = currentWidget())
        page->render(&m_currentPixmap, QPoint(), QRegion(), flags);
    if (QWidget *page = widget(index)) {
        // A page that is not current may not have been polished or given the present size yet.
        page->ensurePolished();
        page->resize(size());
        page->render(&m_targetPixmap, QPoint(), QRegion(), flags);
    }
    m_overlay->resize(size());
    m_overlay->show();
    // Pages added after the constructor lie above the overlay until it is raised.
    m_overlay->raise();
    m_overlay->update();
}

void TQLStackedWidget::endMove()
{
    // The page changes while the overlay still covers it, so the old page does not flash up.
    setCurrentIndex(m_targetIndex);
    m_moving = false;
    m_pointerMove = false;
    m_overlay->hide();
}

void TQLStackedWidget::gotoPage(int index)
{
    if (count() < 2)
        return;
    // A slide already running is replaced: its page was not yet made current, so the new one
    // starts from the old page at offset 0.
    m_slideOffset = 0;
    index = qBound(0, index, count() - 1);
    m_targetIndex = m_slideIndex = index;
    m_pointerMove = false;
    beginMove(index);
    animate(1);
}

bool TQLStackedWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_overlay && event->type() == QEvent::Paint)
        paintOverlay();
    return QStackedWidget::eventFilter(watched, event);
}

void TQLStackedWidget::paintOverlay()
{
    QPainter painter(m_overlay);
    painter.fillRect(m_overlay->rect(), palette().brush(QPalette::Window));
    if (m_horizontal) {
        const int w = m_overlay->width();
        const int s = int(w * m_slideOffset);
        // A later page pushes the current one to the left: with w = 400 and offset 0.25, e is -100
        // and the target is drawn at 300. For an earlier page the values are 100 and -300.
        // RightToLeft mirrors both.
        int e = currentIndex() < m_slideIndex ? -s : s;
        if (m_swipeDirection == RightToLeft)
            e = -e;
        painter.drawPixmap(e, 0, m_currentPixmap);
        painter.drawPixmap(e <= 0 ? e + w : e - w, 0, m_targetPixmap);
    } else {
        const int h = m_overlay->height();
        const int s = int(h * m_slideOffset);
        int e = currentIndex() < m_slideIndex ? -s : s;
        if (m_swipeDirection == BottomToTop)
            e = -e;
        painter.drawPixmap(0, e, m_currentPixmap);
        painter.drawPixmap(0, e <= 0 ? e + h : e - h, m_targetPixmap);
    }
}
