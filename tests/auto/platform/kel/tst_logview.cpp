// The log view: category lines, plain lines, and lines that
// QPlainTextEdit's own append adds after them.

#include <kel/logview.h>

#include <QAbstractButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

class tst_LogView : public QObject
{
    Q_OBJECT

private slots:
    void categories()
    {
        LogView view;
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        view.registerCategory("Info", "info", icon);
        view.registerCategory("Error", "error", icon, QBrush(), QBrush(QColor(0xff, 0xd0, 0xd0)), true);
        view.registerCategory("Error again", "error", icon);  // replaces, keeps its place
        QCOMPARE(view.categories(), QStringList({"info", "error"}));
        QCOMPARE(view.categoryLabel("error"), QStringLiteral("Error again"));

        view.addText("first", "info");
        view.addText("second", "unknown");
        view.addText("third");
        view.addText("two\nlines", "error");
        QCOMPARE(view.blockCount(), 5);
        QCOMPARE(view.lineCategory(0), QStringLiteral("info"));
        QCOMPARE(view.lineCategory(1), QString());
        QCOMPARE(view.lineCategory(2), QString());
        QCOMPARE(view.lineCategory(3), QStringLiteral("error"));
        QCOMPARE(view.lineCategory(4), QStringLiteral("error"));
        QCOMPARE(view.document()->findBlockByNumber(4).text(), QStringLiteral("lines"));
    }

    // Lines that others append to the widget stay plain, also after a bold
    // category line.
    void appendedLinesArePlain()
    {
        LogView view;
        view.registerCategory("Bold", "bold", QImage(), QBrush(Qt::blue), QBrush(Qt::yellow), true);
        view.addText("styled", "bold");
        view.appendPlainText("script line");
        const QTextBlock block = view.document()->lastBlock();
        QCOMPARE(block.text(), QStringLiteral("script line"));
        QCOMPARE(view.lineCategory(1), QString());
        QVERIFY(block.charFormat().fontWeight() != QFont::Bold);
        const QTextCharFormat format = block.begin().fragment().charFormat();
        QVERIFY(format.fontWeight() != QFont::Bold);
        QVERIFY(format.foreground() != QBrush(Qt::blue));
    }

    void oldestLinesGo()
    {
        LogView view;
        view.setMaximumBlockCount(5);
        for (int i = 0; i < 12; ++i)
            view.addText(QString::number(i));
        QCOMPARE(view.blockCount(), 5);
        QCOMPARE(view.document()->firstBlock().text(), QStringLiteral("7"));
    }

    void renders()
    {
        LogView view;
        view.resize(300, 120);
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        view.registerCategory("Error", "error", icon, QBrush(), QBrush(QColor(0xff, 0xd0, 0xd0)));
        view.addText("broken", "error");
        const QImage image = view.grab().toImage();
        int red = 0, pink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c == QColor(Qt::red);
                pink += c == QColor(0xff, 0xd0, 0xd0);
            }
        QVERIFY(red > 50);    // the icon in the margin
        QVERIFY(pink > 500);  // the line's background
    }

    // The filter bar hides the lines of categories switched off and the
    // lines without its text; new lines are filtered as they come.
    void filter()
    {
        LogView view;
        view.registerCategory("Info", "info", QImage());
        view.registerCategory("Error", "error", QImage());
        view.addText("pump started", "info");
        view.addText("pump failed", "error");
        view.addText("script line");
        QVERIFY(!view.isFilterVisible());
        view.setCategoryShown("info", false);
        QVERIFY(view.isLineShown(0));  // the filter works while the bar shows
        view.setFilterVisible(true);
        QVERIFY(view.isFilterVisible());
        QVERIFY(!view.isLineShown(0));
        QVERIFY(view.isLineShown(1));
        QVERIFY(view.isLineShown(2));

        view.setFilterText("PUMP");
        QVERIFY(!view.isLineShown(2));
        QVERIFY(view.isLineShown(1));
        view.addText("valve failed", "error");
        view.addText("pump stopped", "info");
        QVERIFY(!view.isLineShown(3));
        QVERIFY(!view.isLineShown(4));

        // The switches of the bar are the categories'.
        auto *infoSwitch = view.findChild<QAbstractButton *>("_q_category_info");
        QVERIFY(infoSwitch);
        QVERIFY(!infoSwitch->isChecked());
        infoSwitch->click();
        QVERIFY(view.isCategoryShown("info"));
        QVERIFY(view.isLineShown(4));

        view.setFilterVisible(false);
        for (int line = 0; line < view.blockCount(); ++line)
            QVERIFY(view.isLineShown(line));
        view.clear();
        QCOMPARE(view.blockCount(), 1);
    }

    // With follow the view stays at the bottom as lines come; without, it
    // stays where it is.
    void follow()
    {
        LogView view;
        view.resize(300, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 50; ++i)
            view.addText(QString::number(i));
        QScrollBar *bar = view.verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        view.addText("quiet", QString(), false);
        QVERIFY(bar->value() < bar->maximum());
        view.addText("loud", QString(), true);  // not at the bottom any more
        QVERIFY(bar->value() < bar->maximum());
        bar->setValue(bar->maximum());
        view.addText("again", QString(), true);
        QCOMPARE(bar->value(), bar->maximum());
    }
};

QTEST_MAIN(tst_LogView)
#include "tst_logview.moc"
