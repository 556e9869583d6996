/*
 * Lets a tab bar wider than its container be dragged, and moves the tabs to another side when the
 * shape of the widget changes. The bar turns pointer moves into a wanted m_barOffset and emits
 * needMoveBar; moveBar in the container then limits the offset, decides whether the bar is
 * draggable and places it. The bar's paintEvent reads the same offset to draw the arrows. Taps on
 * a draggable bar are replayed to QTabBar on release.
 */
#include "tqltabwidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>

namespace {

bool barOnTopOrBottom(QTabWidget::TabPosition position)
{
    return position == QTabWidget::North || position == QTabWidget::South;
}

}  // namespace

TQLTabBar::TQLTabBar(QWidget *parent)
    : QTabBar(parent)
    , m_leftArrow(QStringLiteral(":/icons/arrow-left.png"))
    , m_rightArrow(QStringLiteral(":/icons/arrow-right.png"))
{
    setUsesScrollButtons(false);
    setExpanding(true);
}

void TQLTabBar::mousePressEvent(QMouseEvent *event)
{
    if (!m_draggable) {
        QTabBar::mousePressEvent(event);
        return;
    }
    // A draggable bar selects on release, once it is clear the press was a
    // tap and not a drag.
    if (event->buttons() != Qt::NoButton) {
        m_pressPos = QPoint(qRound(event->localPos().x()), qRound(event->localPos().y()));
        m_lastPos = QPoint(qRound(event->screenPos().x()), qRound(event->screenPos().y()));
        m_travelX = 0;
        m_travelY = 0;
    }
}

void TQLTabBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_draggable && event->buttons() != Qt::NoButton) {
        const int x = qRound(event->localPos().x());
        // The bar follows the pointer, so x is compared with the press point each time. Pressed at
        // 100 and moved to 90, the offset falls by 10; once moveBar has shifted the bar, the
        // pointer is over 100 again.
        m_barOffset += x - m_pressPos.x();
        const QPoint screen(qRound(event->screenPos().x()), qRound(event->screenPos().y()));
        // Travel adds up absolute steps, so a drag that returns to its start is still no tap.
        m_travelX += qAbs(screen.x() - m_lastPos.x());
        m_travelY += qAbs(screen.y() - m_lastPos.y());
        m_lastPos = screen;
        emit needMoveBar();
    }
    QTabBar::mouseMoveEvent(event);
}

void TQLTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    // With a drag distance of 10, up to 20 pixels of summed travel count as a tap. QTabBar then
    // gets the press that was held back, at the release position, followed by the release. After a
    // longer drag it sees no press and selects nothing.
    if (m_draggable && m_travelX + m_travelY <= 2 * QApplication::startDragDistance()) {
        const QPointF pos(qRound(event->localPos().x()), qRound(event->localPos().y()));
        QMouseEvent press(QEvent::MouseButtonPress, pos, event->windowPos(), event->screenPos(),
                          event->button(), event->buttons(), event->modifiers());
        QTabBar::mousePressEvent(&press);
    }
    QTabBar::mouseReleaseEvent(event);
}

void TQLTabBar::resizeEvent(QResizeEvent *event)
{
    QTabBar::resizeEvent(event);
    emit needMoveBar();
}

void TQLTabBar::paintEvent(QPaintEvent *event)
{
    QTabBar::paintEvent(event);
    const QWidget *owner = parentWidget();
    if (!owner)
        return;
    const int W = owner->width();
    const int Wb = width();
    const int H = height();
    // The arrow is 10 pixels lower than the bar and keeps a fixed shape: H = 46 gives 20 by 36.
    // Bars of 10 pixels or less have no room for it.
    const int a = int((H - 10) / 1.8);
    if (a <= 0 || H <= 10)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_barOffset < 0 && !m_leftArrow.isNull()) {
        // The arrow fades in over the first 50 hidden pixels, up to an opacity of about 0.6. Its x
        // is -m_barOffset because the container's left edge lies there in bar coordinates.
        painter.setOpacity(qMin(-m_barOffset / 50.0, 1.0) / 1.666);
        painter.drawImage(QRect(-m_barOffset, 5, a, H - 10), m_leftArrow);
    }
    if (m_barOffset > W - Wb && !m_rightArrow.isNull()) {
        // With W = 300, Wb = 500 and an offset of -80, 120 pixels are hidden on the right, and the
        // arrow ends at x = 380, the container's right edge.
        const int hidden = m_barOffset - (W - Wb);
        painter.setOpacity(qMin(hidden / 50.0, 1.0) / 1.666);
        painter.drawImage(QRect(W - m_barOffset - a, 5, a, H - 10), m_rightArrow);
    }
}

TQLTabWidget::TQLTabWidget(QWidget *parent)
    : QTabWidget(parent)
    , m_tabBar(new TQLTabBar(this))
{
    connect(m_tabBar, &TQLTabBar::needMoveBar, this, &TQLTabWidget::moveBar);
    setUsesScrollButtons(false);
    // QTabWidget wants its bar replaced before any tab is added, so this belongs in the
    // constructor.
    setTabBar(m_tabBar);
}

QSize TQLTabWidget::minimumSizeHint() const
{
    // Narrower than the tabs is fine: the bar is dragged then.
    return QSize(1, QTabWidget::minimumSizeHint().height());
}

void TQLTabWidget::enable()
{
    setEnabled(true);
}

void TQLTabWidget::disable()
{
    setEnabled(false);
}

void TQLTabWidget::setCurrentIndex(int index)
{
    // The base method is not virtual: a tap on a tab, or a call through a QTabWidget pointer,
    // changes the page without currentChangedID.
    QTabWidget::setCurrentIndex(index);
    emit currentChangedID(m_emitID, index);
}

void TQLTabWidget::setEmitID(int id)
{
    m_emitID = id;
}

void TQLTabWidget::setSetID(int id)
{
    m_setID = id;
}

void TQLTabWidget::enableID(int set_id)
{
    // Several widgets can listen to one signal and each picks out its own id. An unset m_setID is
    // -1 and matches a call with -1.
    if (set_id == m_setID)
        enable();
}

void TQLTabWidget::disableID(int set_id)
{
    if (set_id == m_setID)
        disable();
}

void TQLTabWidget::setEnabledID(int set_id, bool on)
{
    if (set_id == m_setID)
        setEnabled(on);
}

void TQLTabWidget::setDisabledID(int set_id, bool off)
{
    if (set_id == m_setID)
        setDisabled(off);
}

void TQLTabWidget::setAutoSide(bool autoSide)
{
    m_autoSide = autoSide;
}

void TQLTabWidget::setPreferredVerticalSide(TQLTabWidget::VerticalSide preferredVerticalSide)
{
    m_preferredVerticalSide = preferredVerticalSide;
}

void TQLTabWidget::setPreferredHorizontalSide(TQLTabWidget::HorizontalSide preferredHorizontalSide)
{
    m_preferredHorizontalSide = preferredHorizontalSide;
}

void TQLTabWidget::moveBar()
{
    if (!barOnTopOrBottom(tabPosition()))
        return;
    const int W = width();
    // This resize makes the bar emit needMoveBar and so calls moveBar again. The nested call asks
    // for the same size, which causes no further resize event, and the recursion ends.
    m_tabBar->resize(qMax(W, m_tabBar->sizeHint().width()), m_tabBar->height());
    const int Wb = m_tabBar->width();
    // Wb is at least W here. For 300 and 500 the offset stays within -200 to 0, so neither end of
    // the bar leaves a gap; at equal widths it is 0.
    m_tabBar->m_barOffset = qMin(0, qMax(W - Wb, m_tabBar->m_barOffset));
    m_tabBar->m_draggable = Wb > W;
    m_tabBar->move(m_tabBar->m_barOffset, m_tabBar->y());
}

void TQLTabWidget::resizeEvent(QResizeEvent *event)
{
    QTabWidget::resizeEvent(event);
    moveBar();
    if (!m_autoSide || width() < 2 || height() < 2)
        return;
    // The ratio is that of the area left beside the bar. At 640 by 480 with a bar 40 high it is
    // 600 / 440 = 1.36, so the tabs go to a side. Going back needs 1.2 the other way round, which
    // keeps nearly square widgets from switching to and fro.
    if (barOnTopOrBottom(tabPosition())) {
        const int Bh = m_tabBar->height();
        if (float(width() - Bh) / float(height() - Bh) >= 1.2f)
            setTabPosition(m_preferredHorizontalSide == Left ? West : East);
    } else {
        const int Bw = m_tabBar->width();
        if (float(height() - Bw) / float(width() - Bw) >= 1.2f)
            setTabPosition(m_preferredVerticalSide == Top ? North : South);
    }
}

void TQLTabWidget::paintEvent(QPaintEvent *event)
{
    if (!barOnTopOrBottom(tabPosition())) {
        QTabWidget::paintEvent(event);
        return;
    }
    // The pane frame must not follow the bar, which may be wider than the
    // widget.
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    option.rect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
    // initStyleOption takes over the bar's real width, which may exceed the widget; the style is
    // given the visible width instead.
    option.tabBarSize.setWidth(width());
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}
