// The about window: rows kept in first-added order, a label given again
// takes the new text, and the window shows the rows as they are.

#include <kel/aboutwindow.h>

#include <QTest>
#include <QTreeWidget>

class tst_AboutWindow : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndWindow()
    {
        AboutWindow::addVersion("TQL", "1.1.5 (build 318)");
        AboutWindow::addVersion("Qt", qVersion());
        AboutWindow::addVersion("TQL", "1.1.6");
        AboutWindow::addBuildInfo("Arch", "x86_64");
        QCOMPARE(AboutWindow::versions(),
                 (QList<AboutWindow::Row>{{"TQL", "1.1.6"}, {"Qt", QString::fromLatin1(qVersion())}}));
        QCOMPARE(AboutWindow::buildInfo(), (QList<AboutWindow::Row>{{"Arch", "x86_64"}}));

        QVERIFY(!AboutWindow::window());
        AboutWindow::show();
        AboutWindow *window = AboutWindow::window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QList<QTreeWidget *> tables = window->findChildren<QTreeWidget *>();
        QCOMPARE(tables.size(), 2);
        QCOMPARE(tables.at(0)->topLevelItemCount(), 2);
        QCOMPARE(tables.at(0)->topLevelItem(0)->text(1), QStringLiteral("1.1.6"));

        // Shown again: the same window with the rows added since.
        AboutWindow::addBuildInfo("Date", "28.11.2023 13:17");
        AboutWindow::show();
        QCOMPARE(AboutWindow::window(), window);
        QCOMPARE(tables.at(1)->topLevelItemCount(), 2);

        // Closed by the user, it goes; the next show makes a new one.
        window->close();
        QTRY_VERIFY(!AboutWindow::window());
        AboutWindow::show();
        QVERIFY(AboutWindow::window());
    }
};

QTEST_MAIN(tst_AboutWindow)
#include "tst_aboutwindow.moc"
