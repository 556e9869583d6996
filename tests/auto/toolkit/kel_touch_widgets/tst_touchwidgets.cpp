/*
 * Checks a table of widget classes and their registration by name. Each data row ties a table
 * position to a class name and icon; the test then creates that entry's widget and inspects it.
 * The second test goes through the shared registry instead.
 */
#include <kel_touch_widgets/touchbuttframe.h>
#include <kel_touch_widgets/touchslider.h>
#include <kel_touch_widgets/touchwidgets.h>

#include <QImage>
#include <QScopedPointer>
#include <QtTest>

class tst_TouchWidgets : public QObject
{
    Q_OBJECT

private slots:
    void tableListsTheThreeWidgets_data();
    void tableListsTheThreeWidgets();
    void registeredOnce();
};

void tst_TouchWidgets::tableListsTheThreeWidgets_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("icon");
    QTest::newRow("slider") << 0 << "TouchSlider"
                            << ":/icons/touchslider.png";
    QTest::newRow("frame") << 1 << "TouchButtFrame"
                           << ":/icons/touchbuttframe.png";
    QTest::newRow("button") << 2 << "TouchButton"
                            << ":/icons/touchbutton.png";
}

void tst_TouchWidgets::tableListsTheThreeWidgets()
{
    QFETCH(int, row);
    QFETCH(QString, className);
    QFETCH(QString, icon);
    const QVector<KEL::WidgetClassInfo> table = TouchWidgets::classes();
    // A failed compare returns here, so at(row) below stays in range for rows 0 to 2.
    QCOMPARE(table.size(), 3);
    const KEL::WidgetClassInfo &info = table.at(row);
    QCOMPARE(info.className, className);
    QCOMPARE(info.group, QStringLiteral("Touch Widgets"));
    QCOMPARE(info.iconPath, icon);
    // "TouchSlider" must give "kel_touch_widgets/touchslider.h".
    QCOMPARE(info.includeFile,
             QStringLiteral("kel_touch_widgets/") + className.toLower() + QStringLiteral(".h"));
    // The library's resources are there as soon as it is loaded.
    QVERIFY(!QImage(icon).isNull());

    QWidget parent;
    QWidget *widget = info.create(&parent);
    QVERIFY(widget);
    // A class without Q_OBJECT would report its base's name here and fail.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget(), &parent);
    if (auto *frame = qobject_cast<TouchButtFrame *>(widget))
        QCOMPARE(frame->orientation(), Qt::Horizontal);
}

void tst_TouchWidgets::registeredOnce()
{
    // The second call must leave the count at 1, not add a duplicate entry.
    TouchWidgets::registerClasses();
    TouchWidgets::registerClasses();
    KEL::WidgetRegistry *registry = KEL::WidgetRegistry::instance();
    QCOMPARE(registry->classNames().count(QStringLiteral("TouchButtFrame")), 1);
    // No parent is passed, so the scoped pointer deletes the widget.
    QScopedPointer<QWidget> slider(registry->create(QStringLiteral("TouchSlider")));
    QVERIFY(qobject_cast<TouchSlider *>(slider.data()));
}

// Widgets need the QApplication this macro creates; the guiless variant has none.
QTEST_MAIN(tst_TouchWidgets)
#include "tst_touchwidgets.moc"
