#pragma once
// Pages that change when the operator swipes across them, as on a touch
// screen: the current page slides away and its neighbour slides in,
// following the finger; on release the move completes or springs back.
// gotoPage plays the same slide for scripts. During a move the pages stay
// still underneath and a child overlay shows pictures of the two pages.
//
// A page changes only after a real move: a tap, or a pointer that moves
// without a button held, never changes the page. GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QBoxLayout>
#include <QPixmap>
#include <QPoint>
#include <QStackedWidget>
#include <QVariantAnimation>

class TQL_WIDGETS_EXPORT TQLStackedWidget : public QStackedWidget
{
    Q_OBJECT
    Q_PROPERTY(Direction swipeDirection READ swipeDirection WRITE setSwipeDirection)
    Q_PROPERTY(int animationDuration READ animationDuration WRITE setAnimationDuration)
    Q_PROPERTY(bool swipeMoveToFirstPage READ swipeMoveToFirstPage WRITE setSwipeMoveToFirstPage)

public:
    // The order of the pages on the screen; the keys and values of
    // QBoxLayout::Direction, which is not known to Qt's meta-object system
    // and so could not be written by scripts, the mirror or a form.
    enum Direction {
        LeftToRight = QBoxLayout::LeftToRight,
        RightToLeft = QBoxLayout::RightToLeft,
        TopToBottom = QBoxLayout::TopToBottom,
        BottomToTop = QBoxLayout::BottomToTop,
    };
    Q_ENUM(Direction)

    explicit TQLStackedWidget(QWidget *parent = nullptr);
    ~TQLStackedWidget() override;

    Direction swipeDirection() const { return m_swipeDirection; }
    void setSwipeDirection(Direction direction);
    int animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(int ms) { m_animationDuration = ms; }
    bool swipeMoveToFirstPage() const { return m_swipeMoveToFirstPage; }
    void setSwipeMoveToFirstPage(bool yes) { m_swipeMoveToFirstPage = yes; }

    // Progress of the slide as a share of the width (or height); above 1
    // when the pointer was dragged past the end.
    double slideOffset() const { return m_slideOffset; }
    bool isMoving() const { return m_moving; }
    // The running slide animation (for tests that wait for its end).
    const QVariantAnimation *animation() const { return &m_animation; }

public slots:
    // Slides to the page (clamped to the pages there are).
    void gotoPage(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void beginMove(int index);
    void endMove();
    void animate(double to);
    int nextIndex(const QPoint &drag) const;
    void paintOverlay();

    QWidget *m_overlay = nullptr;
    QPoint m_pressPoint;
    QPoint m_dragVector;
    QPixmap m_currentPixmap;
    QPixmap m_targetPixmap;
    QVariantAnimation m_animation;
    Direction m_swipeDirection = LeftToRight;
    int m_targetIndex = 0;
    int m_slideIndex = 0;
    int m_animationDuration = 400;
    double m_slideOffset = 0;
    bool m_moving = false;
    bool m_horizontal = true;
    bool m_swipeMoveToFirstPage = false;
    // The pointer began the move under way (gotoPage's slides are not the
    // pointer's to finish).
    bool m_pointerMove = false;
};
