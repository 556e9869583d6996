#pragma once
// A tab container for narrow touch screens. With the tabs on top or at the
// bottom its bar always keeps the full width of its tabs; when that is wider
// than the container, the operator drags the bar sideways, a short tap still
// selects a tab (on release), and faint arrows show on which side tabs are
// hidden. With autoSide the tabs move to the top or bottom of a tall widget
// and to a side of a wide one on every resize.
//
// Scripts switch tabs with setCurrentIndex, which also emits
// currentChangedID with emitID; the ID slots act only when their first
// argument equals setID. GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <QImage>
#include <QPoint>
#include <QTabBar>
#include <QTabWidget>

class TQL_WIDGETS_EXPORT TQLTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit TQLTabBar(QWidget *parent = nullptr);

    // x of the bar inside its tab widget, never above 0.
    int barOffset() const { return m_barOffset; }
    // The bar is wider than its tab widget and can be dragged.
    bool isDraggable() const { return m_draggable; }

signals:
    // After every resize of the bar and at every step of a drag.
    void needMoveBar();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TQLTabWidget;

    QImage m_leftArrow;
    QImage m_rightArrow;
    // Screen positions: the bar moves under the pointer during a drag, so
    // the travel that tells a drag from a tap is summed where nothing moves.
    QPoint m_lastPos;
    QPoint m_pressPos;  // bar coordinates: the bar follows from here
    int m_travelX = 0;
    int m_travelY = 0;
    int m_barOffset = 0;
    bool m_draggable = false;
};

class TQL_WIDGETS_EXPORT TQLTabWidget : public QTabWidget
{
    Q_OBJECT
    Q_PROPERTY(int emitID READ emitID WRITE setEmitID)
    Q_PROPERTY(int setID READ setID WRITE setSetID)
    Q_PROPERTY(bool autoSide READ autoSide WRITE setAutoSide)
    Q_PROPERTY(VerticalSide preferredVerticalSide READ preferredVerticalSide WRITE setPreferredVerticalSide)
    Q_PROPERTY(
        HorizontalSide preferredHorizontalSide READ preferredHorizontalSide WRITE setPreferredHorizontalSide)

public:
    enum VerticalSide { Top = 0, Bottom = 1 };
    Q_ENUM(VerticalSide)
    enum HorizontalSide { Left = 0, Right = 1 };
    Q_ENUM(HorizontalSide)

    explicit TQLTabWidget(QWidget *parent = nullptr);

    int emitID() const { return m_emitID; }
    int setID() const { return m_setID; }
    bool autoSide() const { return m_autoSide; }
    VerticalSide preferredVerticalSide() const { return m_preferredVerticalSide; }
    HorizontalSide preferredHorizontalSide() const { return m_preferredHorizontalSide; }
    TQLTabBar *bar() const { return m_tabBar; }

    QSize minimumSizeHint() const override;

signals:
    void currentChangedID(int id, int index);

public slots:
    void enable();
    void disable();
    // The tab widget's own setCurrentIndex, then currentChangedID with the
    // index as passed, even when it was out of range or unchanged.
    void setCurrentIndex(int index);
    void setEmitID(int id);
    void setSetID(int id);
    void enableID(int set_id);
    void disableID(int set_id);
    void setEnabledID(int set_id, bool on);
    void setDisabledID(int set_id, bool off);
    // Take effect at the next resize.
    void setAutoSide(bool autoSide);
    void setPreferredVerticalSide(TQLTabWidget::VerticalSide preferredVerticalSide);
    void setPreferredHorizontalSide(TQLTabWidget::HorizontalSide preferredHorizontalSide);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void moveBar();

private:
    TQLTabBar *m_tabBar = nullptr;
    int m_emitID = -1;
    int m_setID = -1;
    bool m_autoSide = false;
    VerticalSide m_preferredVerticalSide = Top;
    HorizontalSide m_preferredHorizontalSide = Left;
};
