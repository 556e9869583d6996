#pragma once
// The panel's link to the desktop: server messages as popups stacked in the
// bottom-right corner of the primary screen (newest lowest, a "Close all"
// button above them from two popups on), a badge with the number of open
// popups on the tray icon, bringing the main window to the front when a
// popup is clicked, and the handler of the client's own "tqlserver" links.
//
// One instance per process (instance()), GUI thread only. Messages reach it
// through Notifications.

#include <QFrame>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVector>

class QLabel;
class QSystemTrayIcon;
class QToolButton;

// One popup; deletes itself when closed or clicked.
class NotificationWidget : public QFrame
{
    Q_OBJECT

public:
    NotificationWidget();

    void setText(const QString &text);
    QString text() const;
    QToolButton *closeButton() const { return m_close; }
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *e) override;

private:
    QLabel *m_icon;
    QLabel *m_title;
    QToolButton *m_close;
    QLabel *m_text;
};

class DesktopLayer : public QObject
{
    Q_OBJECT

public:
    static DesktopLayer *instance();
    ~DesktopLayer() override;

    // Keeps the tray icon (not owned) and its picture as the badge's base.
    void setPanorTray(QSystemTrayIcon *tray);
    void registerURI();

    const QVector<NotificationWidget *> &popups() const { return m_popups; }
    QToolButton *closeAllButton() const { return m_closeAll; }
    // The margin between popups and to the screen's edge, in pixels.
    int margin() const;

    // Set by the program: the window a clicked popup brings to the front.
    QPointer<QWidget> mainWindow;

public slots:
    void notify(QString s);

private slots:
    void closeAll();
    void clicked();
    void deleted(QObject *o);
    void URLTriggered(QUrl url);

private:
    DesktopLayer();
    void showWidgets();
    void setTrayImage();

    QSystemTrayIcon *m_tray = nullptr;
    QImage m_baseImage;
    QVector<NotificationWidget *> m_popups;
    QToolButton *m_closeAll;
};
