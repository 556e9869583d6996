/*
 * Turns each message into a self-deleting popup and keeps the stack, the "Close all" button and
 * the tray badge in step with the list m_popups. notify() appends a popup and calls showWidgets(),
 * which places everything and ends by redrawing the tray icon. A popup that goes away emits
 * destroyed(), which leads through deleted() back to showWidgets(), so the rest close the gap. The
 * list holds plain pointers, so a popup must leave it no later than its destruction.
 */
#include "desktoplayer.h"

#include "panorresources.h"
#include <algorithm>
#include <kel/keldisplay.h>

#include <QDebug>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace {

constexpr Qt::WindowFlags PopupFlags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

// The base size scaled for the widget: a scale of 1.5 gives 450 by 45 pixels.
QSize prefSize(const QWidget *widget)
{
    const double s = appScale(widget);
    return QSize(qRound(300 * s), qRound(30 * s));
}

}  // namespace

// ---- NotificationWidget -----------------------------------------------------------

NotificationWidget::NotificationWidget()
    : QFrame(nullptr, PopupFlags)
{
    // Comes before the pixmap is loaded, because a ":/" path finds an image only once its resource
    // is registered.
    initPanorResources();
    setFrameShape(QFrame::StyledPanel);
    setWindowOpacity(0.85);

    m_icon = new QLabel;
    m_icon->setFixedSize(preferredIconSize(1.5f, this));
    m_icon->setPixmap(QPixmap(QStringLiteral(":/icons/TQ_panor_remote.png")));
    m_icon->setScaledContents(true);
    m_title = new QLabel(tr("TQL Server"));
    m_title->setStyleSheet(QStringLiteral("font:bold;"));
    m_close = new QToolButton;
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(m_close, &QToolButton::clicked, this, &QObject::deleteLater);
    m_text = new QLabel;
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_icon, 0, 0);
    grid->addWidget(m_title, 0, 1);
    grid->addWidget(m_close, 0, 2);
    grid->addWidget(m_text, 1, 0, 1, 3);
}

void NotificationWidget::setText(const QString &text)
{
    m_text->setText(text);
}

QString NotificationWidget::text() const
{
    return m_text->text();
}

// The width is what counts here: adjustSize() starts from this hint, but as the text label wraps,
// the layout supplies the height for that width and a long message makes a taller popup.
QSize NotificationWidget::sizeHint() const
{
    return prefSize(this);
}

void NotificationWidget::mousePressEvent(QMouseEvent *e)
{
    QFrame::mousePressEvent(e);
    // A press on the close button must not count as a click on the message, which would bring the
    // main window forward.
    if (m_close->geometry().contains(e->pos()))
        return;
    emit clicked();
    deleteLater();
}

// ---- DesktopLayer -------------------------------------------------------------------

DesktopLayer *DesktopLayer::instance()
{
    static DesktopLayer *layer = new DesktopLayer;
    return layer;
}

DesktopLayer::DesktopLayer()
{
    m_closeAll = new QToolButton(nullptr);
    m_closeAll->setWindowFlags(PopupFlags);
    m_closeAll->setText(tr("Close all"));
    connect(m_closeAll, &QToolButton::clicked, this, &DesktopLayer::closeAll);
    // Qt calls the handler by its name, so the string must match the slot URLTriggered(QUrl).
    QDesktopServices::setUrlHandler(QStringLiteral("tqlserver"), this, "URLTriggered");
    registerURI();
}

DesktopLayer::~DesktopLayer()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("tqlserver"));
    const auto popups = m_popups;
    m_popups.clear();
    for (NotificationWidget *popup : popups) {
        // Disconnecting comes first: delete emits destroyed(), and deleted() would otherwise lay
        // out the popups again while this object is being taken down.
        disconnect(popup, nullptr, this, nullptr);
        delete popup;
    }
    delete m_closeAll;
}

void DesktopLayer::registerURI() {}

int DesktopLayer::margin() const
{
    // The fraction is cut off: a scale of 1.3 gives 10.4 and so 10 pixels.
    return int(appScale(mainWindow) * 8.0);
}

void DesktopLayer::setPanorTray(QSystemTrayIcon *tray)
{
    // The pointer is not guarded, so the tray icon must outlive its use here or be replaced by a
    // call with null.
    m_tray = tray;
    if (!tray)
        return;
    const QIcon icon = tray->icon();
    // Asking for a large size yields the biggest picture the icon has to offer, up to 1024 pixels.
    // It is read once, so badges are drawn over this picture and not over an earlier badge.
    const QSize size = icon.actualSize(QSize(1024, 1024), QIcon::Normal, QIcon::Off);
    m_baseImage = icon.pixmap(size, QIcon::Normal, QIcon::Off).toImage();
}

void DesktopLayer::URLTriggered(QUrl url)
{
    qDebug() << "url" << url;
}

void DesktopLayer::notify(QString s)
{
    // Without a main window the message is dropped, not queued.
    if (!mainWindow)
        return;
    auto *popup = new NotificationWidget;
    connect(popup, &NotificationWidget::clicked, this, &DesktopLayer::clicked);
    connect(popup, &QObject::destroyed, this, &DesktopLayer::deleted);
    popup->setText(s);
    m_popups.append(popup);
    showWidgets();
}

// Stacks upwards from the bottom edge, starting with the last list entry. With a bottom edge at
// 1040, a margin of 8 and two popups 60 high, the newest lands at 972 and the older at 904; a
// button 24 high then goes to 872.
void DesktopLayer::showWidgets()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int m = margin();
    int y = area.y() + area.height();
    for (int i = m_popups.size() - 1; i >= 0; --i) {
        NotificationWidget *popup = m_popups.at(i);
        // Sizing must precede the move, since the position is worked out from the popup's height
        // and width.
        popup->adjustSize();
        y -= popup->height() + m;
        popup->move(area.x() + area.width() - popup->width() - m, y);
        popup->show();
    }
    m_closeAll->resize(m_closeAll->sizeHint());
    y -= m_closeAll->height() + m;
    m_closeAll->move(area.x() + area.width() - m_closeAll->width() - m, y);
    m_closeAll->setVisible(m_popups.size() >= 2);
    setTrayImage();
}

void DesktopLayer::setTrayImage()
{
    if (!m_tray)
        return;
    // Painting detaches this copy, so m_baseImage stays without a badge and is shown again once no
    // popup is left.
    QImage image = m_baseImage;
    const int iw = image.width();
    const int ih = image.height();
    if (!m_popups.isEmpty() && !image.isNull()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(160, 160, 255));
        // The badge fills nearly the lower right quarter: a 64 pixel icon gives a square of about
        // 30.5 pixels at (32, 32) and a font of 27 pixels.
        const QRectF badge(iw / 2, ih / 2, iw / 2.1, ih / 2.1);
        p.drawRoundedRect(badge, 50, 50, Qt::RelativeSize);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(qMax(1, int(ih / 2.1 / 1.1)));
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(badge, Qt::AlignCenter, QString::number(m_popups.size()));
    }
    m_tray->setIcon(QIcon(QPixmap::fromImage(image)));
}

void DesktopLayer::clicked()
{
    if (!mainWindow)
        return;
    mainWindow->showNormal();
    mainWindow->activateWindow();
    mainWindow->raise();
    mainWindow->setFocus(Qt::OtherFocusReason);
}

void DesktopLayer::deleted(QObject *o)
{
    // o is no NotificationWidget any more (its destructor has run): compare
    // addresses only.
    m_popups.erase(std::remove_if(m_popups.begin(), m_popups.end(),
                                  [o](NotificationWidget *p) {
                                      return static_cast<void *>(p) == static_cast<void *>(o);
                                  }),
                   m_popups.end());
    showWidgets();
}

void DesktopLayer::closeAll()
{
    for (NotificationWidget *popup : qAsConst(m_popups))
        popup->deleteLater();
    // deleteLater() acts only later, so the list is emptied now. Each destroyed() signal then
    // finds nothing to erase, but its showWidgets() call takes the badge off the tray icon.
    m_popups.clear();
    m_closeAll->hide();
}
