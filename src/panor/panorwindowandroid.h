#pragma once
// The touch variant of the panel's main window: the base window with a side
// menu that slides in from the left edge. The menu repeats the tray menu's
// actions as push buttons; a grip on the left edge opens and closes it by
// tap or drag; a shade darkens the rest of the window while it is open; the
// window fits itself to the screen whenever a form arrives; and the
// platform's Back action closes the menu or returns a swiping page stack to
// its first page.

#include "panorwindowbase.h"

#include <QList>
#include <QPoint>
#include <QPropertyAnimation>

class PanorWindowAndroid : public PanorWindowBase
{
    Q_OBJECT
    Q_PROPERTY(float _sideVal READ sideVal WRITE _setSideVal)

public:
    static constexpr int AnimationMs = 500;
    static constexpr double MenuWidth = 0.667;

    explicit PanorWindowAndroid(QWidget *parent = nullptr);
    ~PanorWindowAndroid() override;

    float sideVal() const { return m_sideVal; }
    QWidget *sideMenu() const { return m_sideMenu; }
    QWidget *sideHandle() const { return m_sideHandle; }
    QWidget *shade() const { return m_shade; }
    const QList<QWidget *> &menuButtons() const { return m_menuButtons; }
    QPropertyAnimation &sideAnimation() { return m_sideAnimation; }

public slots:
    void _setSideVal(float v);
    void animSideShow();
    void animSideHide();
    void setForm(QWidget *f) override;
    void unsetForm() override;
    bool backTriggered() override;

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void animSide(float x);
    void paintHandle();

    QWidget *m_shade;
    QWidget *m_sideHandle;
    QWidget *m_sideMenu;
    QList<QWidget *> m_menuButtons;
    QPropertyAnimation m_sideAnimation;
    float m_sideVal = 0;
    QPoint m_pressPos;
    bool m_dragging = false;
};
