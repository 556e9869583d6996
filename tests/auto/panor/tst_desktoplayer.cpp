#include <panor/desktoplayer.h>
#include <panor/notifications.h>

#include <QDateTime>
#include <QDesktopServices>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

class tst_DesktopLayer : public QObject
{
    Q_OBJECT

private:
    QWidget mainWindow;
    QSystemTrayIcon tray;

    static DesktopLayer *layer() { return DesktopLayer::instance(); }

    static void closeAllNow()
    {
        QMetaObject::invokeMethod(layer(), "closeAll");
        QTRY_VERIFY(layer()->popups().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QImage trayImage(const QSystemTrayIcon &t) { return t.icon().pixmap(QSize(64, 64)).toImage(); }

private slots:
    void initTestCase()
    {
        tray.setIcon(QIcon(":/icons/TQ_panor_remote.png"));
        QVERIFY(!tray.icon().isNull());
    }

    void cleanup() { closeAllNow(); }

    void dropsWithoutMainWindow()
    {
        layer()->mainWindow = nullptr;
        Notifications::instance()->notify("nobody sees this");
        QVERIFY(layer()->popups().isEmpty());
        layer()->mainWindow = &mainWindow;
    }

    void emptyTextShowsNothing()
    {
        Notifications::instance()->notify(QString());
        QVERIFY(layer()->popups().isEmpty());
    }

    void textGetsArrivalTime()
    {
        const QDateTime before = QDateTime::currentDateTime();
        Notifications::instance()->notify("Door open");
        QCOMPARE(layer()->popups().size(), 1);
        const QString text = layer()->popups().at(0)->text();
        QVERIFY(text.endsWith(" - Door open"));
        const QDateTime at = QDateTime::fromString(text.section(" - ", 0, 0), Qt::TextDate);
        QVERIFY(at.isValid());
        QVERIFY(qAbs(at.secsTo(before)) <= 2);
        QVERIFY(layer()->popups().at(0)->isVisible());
        QVERIFY(!layer()->closeAllButton()->isVisible());
    }

    // Popups stack upward from the bottom-right corner, newest lowest, with
    // "Close all" above them once two are open.
    void popupsStack()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const int m = layer()->margin();
        layer()->notify("one");
        layer()->notify("two");
        layer()->notify("three");
        const auto popups = layer()->popups();
        QCOMPARE(popups.size(), 3);
        QCOMPARE(popups.at(2)->geometry().bottom() + 1, area.bottom() + 1 - m);
        QCOMPARE(popups.at(2)->geometry().right() + 1, area.right() + 1 - m);
        QVERIFY(popups.at(1)->geometry().bottom() < popups.at(2)->geometry().top());
        QVERIFY(popups.at(0)->geometry().bottom() < popups.at(1)->geometry().top());
        QToolButton *closeAll = layer()->closeAllButton();
        QVERIFY(closeAll->isVisible());
        QVERIFY(closeAll->geometry().bottom() < popups.at(0)->geometry().top());

        // Closing the middle one moves the upper one down.
        const int upperTop = popups.at(0)->geometry().top();
        popups.at(1)->closeButton()->click();
        QTRY_COMPARE(layer()->popups().size(), 2);
        QVERIFY(layer()->popups().at(0)->geometry().top() > upperTop);

        QMetaObject::invokeMethod(layer(), "closeAll");
        QVERIFY(!closeAll->isVisible());
        QTRY_VERIFY(layer()->popups().isEmpty());
    }

    void trayBadgeCountsPopups()
    {
        layer()->setPanorTray(&tray);
        const QImage plain = trayImage(tray);
        layer()->notify("a");
        const QImage one = trayImage(tray);
        QVERIFY(one != plain);
        layer()->notify("b");
        QVERIFY(trayImage(tray) != one);
        closeAllNow();
        QTRY_COMPARE(trayImage(tray), plain);
    }

    // A press on the text brings the window forward and closes the popup;
    // the close button only closes.
    void clicks()
    {
        mainWindow.hide();
        layer()->notify("press me");
        NotificationWidget *popup = layer()->popups().at(0);
        QTest::mouseClick(popup->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(layer()->popups().isEmpty());
        QVERIFY(!mainWindow.isVisible());

        layer()->notify("press me");
        popup = layer()->popups().at(0);
        QLabel *text = nullptr;
        for (QLabel *l : popup->findChildren<QLabel *>()) {
            if (l->text() == "press me")
                text = l;
        }
        QVERIFY(text);
        QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, text->geometry().center());
        QVERIFY(mainWindow.isVisible());
        QTRY_VERIFY(layer()->popups().isEmpty());
    }

    void serverLinksOnlyLog()
    {
        layer();
        QTest::ignoreMessage(QtDebugMsg, "url QUrl(\"tqlserver://relay.example.org/abc\")");
        QVERIFY(QDesktopServices::openUrl(QUrl("tqlserver://relay.example.org/abc")));
    }
};

QTEST_MAIN(tst_DesktopLayer)
#include "tst_desktoplayer.moc"
