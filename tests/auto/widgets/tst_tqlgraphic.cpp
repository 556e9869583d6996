/*
 * Checks a plot widget that gets its graphs from a list of "name=title" strings and shows a
 * turning indicator while data loads. setVariables() builds the graphs, reset() empties them and
 * starts a load, points are added by graph index, and graphicDone() reports names until the load
 * is complete. The indicator is checked both through its angle and by counting blue pixels in a
 * grab of the drawing area. Several tests reach the plot by property or method name, so those
 * names are part of what is tested.
 */
#include <widgets/tqlgraphic.h>

#include "pointertools.h"
#include <common/messagecapture.h>
#include <kel/keldisplay.h>

#include <QImage>
#include <QTest>

namespace {

// Pixels of the progress picture's blue inside the corner where the
// indicator turns.
int indicatorPixels(TQLGraphic *plot)
{
    QWidget *area = plot->drawingArea();
    const QImage image = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QSize s = preferredIconSize(2.0f, plot);
    // The centre lies 0.7 of the icon size in from the right and top edges. The square searched
    // reaches a full icon size each way, more than the 0.71 of a side that a turned square icon
    // needs, and is clipped to the image.
    const QPoint centre(int(area->width() - 0.7 * s.width()), int(0.7 * s.height()));
    const int reach = qMax(s.width(), s.height());
    int count = 0;
    for (int y = qMax(0, centre.y() - reach); y < qMin(image.height(), centre.y() + reach); ++y)
        for (int x = qMax(0, centre.x() - reach); x < qMin(image.width(), centre.x() + reach); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Grays have equal red and blue, so a surplus of more than 60 leaves out the
            // background, the axes and faint edge pixels.
            if (c.blue() > c.red() + 60)
                ++count;
        }
    return count;
}

}  // namespace

class tst_TQLGraphic : public QObject
{
    Q_OBJECT

private slots:
    // "written" goes in through the property and "read" is what comes back, which may differ: a
    // bare name h returns as "h=h", since the title defaults to the name.
    void variables_data()
    {
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("title and bare name")
            << QStringList{"t1=Temperature", "h"} << QStringList{"t1=Temperature", "h=h"}
            << QStringList{"t1", "h"} << QStringList{"Temperature", "h"};
        QTest::newRow("blanks around =") << QStringList{" t1 = Room temp "} << QStringList{"t1=Room temp"}
                                         << QStringList{"t1"} << QStringList{"Room temp"};
        // Trimming happens when an entry is split. Without a = the whole string, blanks included,
        // becomes both name and title.
        QTest::newRow("no = keeps blanks")
            << QStringList{" t1 "} << QStringList{" t1 = t1 "} << QStringList{" t1 "} << QStringList{" t1 "};
        // A = at the very start does not separate anything, as the name would be empty. Name and
        // title are both "=x", which joined with = read back as "=x==x".
        QTest::newRow("leading =") << QStringList{"=x"} << QStringList{"=x==x"} << QStringList{"=x"}
                                   << QStringList{"=x"};
        // The split is at the first =, so a title may contain more of them.
        QTest::newRow("second = in the title")
            << QStringList{"a=b=c"} << QStringList{"a=b=c"} << QStringList{"a"} << QStringList{"b=c"};
        QTest::newRow("empty") << QStringList() << QStringList() << QStringList() << QStringList();
    }

    void variables()
    {
        QFETCH(QStringList, written);
        QFETCH(QStringList, read);
        QFETCH(QStringList, names);
        QFETCH(QStringList, titles);
        TQLGraphic plot;
        QVERIFY(plot.setProperty("variables", written));
        QCOMPARE(plot.property("variables").toStringList(), read);
        QCOMPARE(plot.variableNames(), names);
        // The number of graphs follows the list, and graphicName() returns the title rather than
        // the variable name.
        QCOMPARE(plot.graphicsCount(), titles.size());
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(plot.graphicName(i), titles.at(i));
    }

    void propertyIsNotDesignable()
    {
        const QMetaObject *meta = &TQLGraphic::staticMetaObject;
        const QMetaProperty property = meta->property(meta->indexOfProperty("variables"));
        // The list can be used by scripts and saved with a form, but it must not appear as an
        // editable property in Designer.
        QVERIFY(property.isValid() && property.isScriptable() && property.isStored());
        QVERIFY(!property.isDesignable());
    }

    void duplicateNames()
    {
        TQLGraphic plot;
        plot.setVariables({"t=First", "t=Second", "h"});
        // A repeated name still gets a graph of its own, so three entries make three graphs. The
        // map is keyed by name and holds two, with the later title replacing the earlier.
        QCOMPARE(plot.graphicsCount(), 3);
        const QMap<QString, QString> map = plot.variablesMap();
        QCOMPARE(map.size(), 2);
        QCOMPARE(map.value("t"), QStringLiteral("Second"));
        QCOMPARE(map.value("h"), QStringLiteral("h"));
    }

    // A new list rebuilds the graphs but leaves a load under way alone.
    void rewritingKeepsTheLoadState()
    {
        TQLGraphic plot;
        plot.setVariables({"a", "b"});
        plot.reset();
        QVERIFY(plot.isLoading());
        plot.setVariables({"a", "b", "c"});
        QVERIFY(plot.isLoading());
        QCOMPARE(plot.graphicsCount(), 3);
    }

    void resetClearsThePoints()
    {
        TQLGraphic plot;
        plot.setVariables({"a", "b"});
        plot.addPoints(QPolygonF(QVector<QPointF>{QPointF(1000, 1), QPointF(2000, 2)}), 0);
        plot.addPoint(QPointF(1000, 5), 1);
        QCOMPARE(plot.points(0).size(), 2);
        plot.reset();
        QVERIFY(plot.points(0).isEmpty() && plot.points(1).isEmpty());
        // reset() removes the points but keeps the graphs and their titles, so the same indices
        // can be filled again.
        QCOMPARE(plot.graphicName(0), QStringLiteral("a"));
    }

    void progressTurnsUntilEveryVariableIsDone()
    {
        TQLGraphic plot;
        QVERIFY(showAt(&plot, QSize(320, 200)));
        plot.setVariables({"t1=Temperature", "h"});
        // A baseline: if the idle plot already had blue pixels here, the later counts would prove
        // nothing.
        QCOMPARE(indicatorPixels(&plot), 0);  // idle
        plot.reset();
        QVERIFY(plot.isLoading() && plot.isProgressRunning());
        const int start = plot.progressAngle();
        // Waits for the timer to turn the picture at least once; the angle moves in multiples of
        // 10.
        QTRY_VERIFY(plot.progressAngle() != start);
        QCOMPARE(plot.progressAngle() % 10, 0);
        QVERIFY(indicatorPixels(&plot) > 20);
        plot.graphicDone("t1");
        // Two variables are expected, so counting the repeated "t1" as a second one would end the
        // load before "h" has arrived.
        plot.graphicDone("t1");  // counts once
        QVERIFY(plot.isLoading());
        QTRY_VERIFY(plot.progressAngle() != start);
        plot.graphicDone("h");
        QVERIFY(!plot.isLoading());
        // Loading ends at once with the last name, but the indicator may stop a little later, so
        // this check waits.
        QTRY_VERIFY(!plot.isProgressRunning());
        QCOMPARE(indicatorPixels(&plot), 0);
        // A second load turns it again.
        plot.reset();
        QVERIFY(plot.isLoading() && plot.isProgressRunning());
        QVERIFY(indicatorPixels(&plot) > 20);
    }

    void resetWithoutVariablesDrawsNothing()
    {
        TQLGraphic plot;
        QVERIFY(showAt(&plot, QSize(320, 200)));
        plot.reset();
        // With no variables there is nothing to wait for, so the load is complete as soon as it
        // starts.
        QVERIFY(!plot.isLoading());
        QTRY_VERIFY(!plot.isProgressRunning());
        QCOMPARE(indicatorPixels(&plot), 0);
    }

    // Names outside the list count towards completion as well.
    void foreignNamesCount()
    {
        TQLGraphic plot;
        plot.setVariables({"a", "b"});
        plot.reset();
        plot.graphicDone("a");
        // Completion compares the number of different names reported with the number of variables:
        // "a" and "x" make two, although "x" is not in the list.
        plot.graphicDone("x");
        QVERIFY(!plot.isLoading());
    }

    // The panel client feeds plots through their meta-objects.
    void invokableByName()
    {
        TQLGraphic plot;
        plot.setVariables({"a"});
        QVERIFY(QMetaObject::invokeMethod(&plot, "reset"));
        QPolygonF points;
        points << QPointF(1.6e12, 3);
        // invokeMethod() returns false when no method fits these argument types, so changing a
        // parameter type fails here even though ordinary C++ calls would still compile.
        QVERIFY(QMetaObject::invokeMethod(&plot, "addPoints", Q_ARG(QPolygonF, points), Q_ARG(int, 0),
                                          Q_ARG(bool, true)));
        QCOMPARE(plot.points(0), points);
        QVERIFY(QMetaObject::invokeMethod(&plot, "graphicDone", Q_ARG(QString, "a")));
        QVERIFY(!plot.isLoading());
    }

    void missingPictureOnlyHidesTheIndicator()
    {
        MessageCapture guard(MessageCapture::Quiet);
        TQLGraphic plot;
        plot.resize(200, 120);
        plot.setVariables({"a"});
        plot.reset();
        // Painting in the middle of a load, first at 200 by 120 and then at size zero, must not
        // log a warning. The guard is created before the plot so that it covers everything the
        // plot does.
        plot.grab();
        plot.resize(0, 0);
        plot.grab();
        QCOMPARE(guard.warnings(), QStringList());
    }
};

QTEST_MAIN(tst_TQLGraphic)
#include "tst_tqlgraphic.moc"
