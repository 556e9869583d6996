/*
 * Drives the whole side menu from one number, m_sideVal, running from 0 (closed) to 1 (open).
 * Dragging the grip sets it directly; a tap, a press on the shade, Back and hideMenuRequest run
 * m_sideAnimation, which writes it through the "_sideVal" property. Either way _setSideVal places
 * menu, grip and shade, and resizeEvent calls it again because those places depend on the window's
 * width. The buttons are built once from trayMenu, so the base constructor has to fill that menu
 * first.
 */
#include "panorwindowandroid.h"

#include <kel/keldisplay.h>
#include <widgets/tqlstackedwidget.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>

namespace {

// The pen width of the grip's outline: a thin line at any density.
qreal lineThickness(const QWidget *widget)
{
    return qMax(1.0, appScale(widget));
}

// The event must be a mouse event. Screen coordinates are needed because the grip moves under the
// finger during a drag, which would shift positions measured within it.
QPoint globalPos(const QEvent *e)
{
    return static_cast<const QMouseEvent *>(e)->globalPos();
}

}  // namespace

PanorWindowAndroid::PanorWindowAndroid(QWidget *parent)
    : PanorWindowBase(parent)
{
    m_shade = new QWidget(this);
    m_shade->setAutoFillBackground(true);
    m_sideHandle = new QWidget(this);
    m_sideMenu = new QWidget(this);
    m_sideMenu->setAutoFillBackground(true);
    m_sideMenu->hide();
    m_shade->hide();
    m_sideHandle->show();
    m_sideHandle->installEventFilter(this);
    m_shade->installEventFilter(this);

    m_sideAnimation.setTargetObject(this);
    m_sideAnimation.setPropertyName("_sideVal");
    m_sideAnimation.setDuration(AnimationMs);
    m_sideAnimation.setEasingCurve(QEasingCurve::OutCubic);

    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, m_sideMenu);
    for (QAction *action : trayMenu->actions()) {
        if (action->isSeparator()) {
            layout->addItem(
                new QSpacerItem(1, 2 * fontHeight(this), QSizePolicy::Preferred, QSizePolicy::Preferred));
            continue;
        }
        auto *button = new QPushButton(action->icon(), action->text());
        button->setIconSize(preferredIconSize(2.0f, this));
        // Keeps the action's address so that the grip's press handler can ask for its visibility.
        // It stays valid because the base destructor deletes trayMenu only after this class is
        // done.
        button->setProperty("_action", quint64(reinterpret_cast<quintptr>(action)));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        layout->addWidget(button);
        m_menuButtons.append(button);
    }
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *version = new QLabel(tr("TQL Panor  %1").arg(QLatin1String(TQLVersionText)));
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);

    connect(this, &PanorWindowBase::hideMenuRequest, this, &PanorWindowAndroid::animSideHide);
}

PanorWindowAndroid::~PanorWindowAndroid()
{
    // Stopped first, since each animation step calls _setSideVal, which uses the three widgets
    // deleted next.
    m_sideAnimation.stop();
    delete m_sideHandle;
    delete m_sideMenu;
    delete m_shade;
}

void PanorWindowAndroid::resizeEvent(QResizeEvent *e)
{
    PanorWindowBase::resizeEvent(e);
    const int h = int(fontHeight(nullptr) * 2.5);
    m_shade->setGeometry(0, 0, width(), height());
    m_sideMenu->resize(int(MenuWidth * width()), height());
    // Only y is set here; x follows from _setSideVal below. With a font height of 20, h is 50, so
    // the grip is 37 wide and starts at y 25.
    m_sideHandle->move(m_sideHandle->x(), h / 2);
    m_sideHandle->resize(int(h / 1.33), h);
    _setSideVal(m_sideVal);
}

void PanorWindowAndroid::_setSideVal(float v)
{
    m_sideVal = qBound(0.0f, v, 1.0f);
    // In a window 1000 wide, a value of 0.5 gives w = 333: the menu, 667 wide, moves to x -334 and
    // the shade gets alpha 64.
    const int w = int(width() * m_sideVal * MenuWidth);
    QPalette palette = m_shade->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(0, 0, 0, qRound(255 * m_sideVal * 0.5))));
    m_shade->setPalette(palette);
    m_sideMenu->setVisible(w > 0);
    m_shade->setVisible(w > 0);
    m_sideMenu->move(w - m_sideMenu->width(), m_sideMenu->y());
    m_sideHandle->move(w - 2, m_sideHandle->y());
    // The grip reaches 2 pixels under the menu's edge, so the menu is raised last to cover that
    // strip.
    m_sideHandle->raise();
    m_sideMenu->raise();
}

void PanorWindowAndroid::animSide(float x)
{
    m_sideAnimation.stop();
    // Starting from the present value lets a menu that is still moving turn round without a jump.
    m_sideAnimation.setStartValue(m_sideVal);
    m_sideAnimation.setEndValue(x);
    m_sideAnimation.start();
}

void PanorWindowAndroid::animSideShow()
{
    animSide(1);
}

void PanorWindowAndroid::animSideHide()
{
    animSide(0);
}

bool PanorWindowAndroid::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_shade) {
        if (e->type() == QEvent::MouseButtonPress)
            animSide(0);
        return false;
    }
    if (watched != m_sideHandle)
        return false;

    switch (e->type()) {
    case QEvent::MouseButtonPress:
        m_pressPos = globalPos(e);
        // Actions such as the server link come and go with the connection, so the buttons are
        // matched to them before a tap or drag opens the menu.
        for (QWidget *button : qAsConst(m_menuButtons)) {
            const auto *action =
                reinterpret_cast<const QAction *>(quintptr(button->property("_action").toULongLong()));
            button->setVisible(action->isVisible());
        }
        break;
    case QEvent::MouseMove: {
        const QPoint pos = globalPos(e);
        const QPoint d = pos - m_pressPos;
        if (m_dragging) {
            // Turns pixels into a share of the menu's width: 100 pixels in a window 1000 wide add
            // about 0.15. Moving m_pressPos along makes each event count only its own step.
            if (width() > 0)
                _setSideVal(float(m_sideVal + (double(d.x()) / width()) / MenuWidth));
            m_pressPos = pos;
        } else if (qAbs(d.x()) + qAbs(d.y()) > QApplication::startDragDistance()) {
            // m_pressPos stays at the press, so the next move also covers the distance spent on
            // recognising the drag.
            m_dragging = true;
            m_sideAnimation.stop();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        // A drag settles at the nearer end, with exactly 0.5 closing; a tap goes to the opposite
        // end.
        const QPoint d = globalPos(e) - m_pressPos;
        if (m_dragging)
            animSide(m_sideVal <= 0.5f ? 0 : 1);
        else if (qAbs(d.x()) + qAbs(d.y()) <= QApplication::startDragDistance())
            animSide(m_sideVal > 0.5f ? 0 : 1);
        m_dragging = false;
        break;
    }
    case QEvent::Paint:
        paintHandle();
        break;
    default:
        break;
    }
    return false;
}

void PanorWindowAndroid::paintHandle()
{
    QPainter p(m_sideHandle);
    p.setOpacity(0.5);
    p.setBrush(QBrush(m_sideHandle->palette().color(QPalette::Window), Qt::SolidPattern));
    p.setPen(QPen(Qt::black, lineThickness(this), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawRect(m_sideHandle->rect());
    const int w = m_sideHandle->width();
    const int h = m_sideHandle->height();
    p.setPen(QPen(Qt::black, 0.25 * w, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPoint(int(0.5 * w), int(0.25 * h));
    p.drawPoint(int(0.5 * w), int(0.5 * h));
    p.drawPoint(int(0.5 * w), int(0.75 * h));
}

void PanorWindowAndroid::setForm(QWidget *f)
{
    PanorWindowBase::setForm(f);
    // The delay lets receivedUI finish adjusting and showing the form before the window is
    // resized.
    QTimer::singleShot(10, Qt::PreciseTimer, this, [this] {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            resize(screen->availableGeometry().size());
    });
}

void PanorWindowAndroid::unsetForm()
{
    PanorWindowBase::unsetForm();
}

bool PanorWindowAndroid::backTriggered()
{
    // An open or half-open menu takes Back first, then the page stack; false tells the caller that
    // Back was not used.
    if (m_shade->isVisible()) {
        animSide(0);
        return true;
    }
    if (formStack && formStack->swipeMoveToFirstPage() && formStack->currentIndex() != 0) {
        formStack->gotoPage(0);
        return true;
    }
    return false;
}
