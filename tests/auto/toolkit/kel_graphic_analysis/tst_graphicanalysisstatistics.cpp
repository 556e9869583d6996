// The statistics dialog: the nine values over a range, computed here by
// the dialog's own formula (population variance, skewness and excess
// kurtosis with the sample deviation), the range rules, and the choice of
// graphic.

#include <kel_graphic_analysis/graphic_analysis.h>
#include <kel_graphic_analysis/graphicanalysisstatistics.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <cmath>
#include <functional>
#include <random>

namespace {

// Opens the statistics dialog on plots with known points and compares the text of its nine
// read-only fields with literals, or with values worked out by a second implementation of the same
// formula. Most tests go through withDialog(), which blocks in the dialog's show() while a zero
// timer runs the checks and then closes it. The entries of Fields fix the order of every value
// list: index 0 is the point count, 2 the largest x, 4 the largest y and 5 the mean. A new entry
// therefore shifts the indexes used in the tests and the expected lists.
const char *const Fields[] = {"linePoints", "lineXMin",     "lineXMax",     "lineYMin",    "lineYMax",
                              "lineMean",   "lineVariance", "lineSkewness", "lineKurtosis"};

// Reads the texts by object name in the order of Fields. The result of findChild() is used
// unchecked, so each name must exist in the dialog as a QLineEdit.
QStringList fieldsOf(QWidget *dialog)
{
    QStringList values;
    for (const char *name : Fields)
        values << dialog->findChild<QLineEdit *>(QLatin1String(name))->text();
    return values;
}

// Opens the dialog on the plot and range, runs `whileOpen` on it once it
// shows, then closes it.
void withDialog(GraphicAnalysisStatistics &dialog, GraphicAnalysis &plot, double start, double end,
                const std::function<void(QWidget *)> &whileOpen)
{
    // show() returns only once the dialog is closed, so the work is queued beforehand and runs
    // from the dialog's own event loop. The flag proves that it ran at all.
    bool ran = false;
    QTimer::singleShot(0, &dialog, [&] {
        // A failed QCOMPARE in whileOpen returns from that function only, so reject() below is
        // still reached and the test cannot hang in show().
        whileOpen(&dialog);
        ran = true;
        dialog.reject();
    });
    GraphicRanges::Range range;
    range.start = start;
    range.end = end;
    dialog.show(&plot, range);
    QVERIFY(ran);
}

// Six significant digits without trailing zeros: 4 gives "4", 1234567 gives "1.23457e+06".
QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// The nine values by the dialog's formula.
QStringList expectedFor(const QPolygonF &points)
{
    // No points give an empty rectangle, hence zeros for all four bounds. With a single point the
    // bounds are that point, but the moments below stay 0 because they need n >= 2.
    const int n = points.size();
    const QRectF r = n ? points.boundingRect() : QRectF();
    double mean = 0, variance = 0, skew = 0, kurt = 0;
    if (n >= 2) {
        for (const QPointF &p : points)
            mean += p.y();
        mean /= n;
        double s1 = 0, s2 = 0;
        for (const QPointF &p : points) {
            s1 += p.y() - mean;
            s2 += (p.y() - mean) * (p.y() - mean);
        }
        variance = s2 / n;
        // The deviations sum to zero in exact arithmetic, so s1 only corrects the rounding error
        // left in the mean. The divisor is n - 1 here but n for the variance shown: for 1, 2, 3, 4
        // s2 is 5, which gives 1.25 above and 1.6667 here.
        const double sampleVariance = (s2 - s1 * s1 / n) / (n - 1);
        const double s = std::sqrt(sampleVariance);
        // Equal values give s == 0 and would make z 0/0. Skipping the loop also leaves the
        // kurtosis at 0 instead of -3. The sign test is needed as well, since the root of a
        // negative number is NaN and NaN != 0 is true.
        if (sampleVariance >= 0 && s != 0) {
            for (const QPointF &p : points) {
                const double z = (p.y() - mean) / s;
                skew += std::pow(z, 3);
                kurt += std::pow(z, 4);
            }
            skew /= n;
            kurt = kurt / n - 3;
        }
    }
    return {number(n),
            number(r.left()),
            number(r.left() + r.width()),
            number(r.top()),
            number(r.top() + r.height()),
            number(mean),
            number(variance),
            number(skew),
            number(kurt)};
}

// Marks every text of the dialog's context as translated.
class MarkingTranslator : public QTranslator
{
public:
    // A null string for other contexts makes Qt fall back to the source text, so only the dialog's
    // own texts get the "~" mark.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return QLatin1String(context) == QLatin1String("GraphicAnalysisStatistics")
                   ? QStringLiteral("~") + QString::fromUtf8(source)
                   : QString();
    }
    // A QTranslator that has loaded no file counts as empty; this one makes its texts on the fly
    // and has to say otherwise.
    bool isEmpty() const override { return false; }
};

// What a running application does on a new translator; the tests run no
// event loop of their own, so they announce it themselves.
void announceLanguageChange()
{
    QEvent change(QEvent::LanguageChange);
    // The null receiver below flushes the queue for every object, but only for language change
    // events, so other posted events stay queued.
    QCoreApplication::sendEvent(qApp, &change);
    // The application hands it on to its windows through the event queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

}  // namespace

// Each test builds its own plot and dialog, so no state passes from one test to the next.
class tst_GraphicAnalysisStatistics : public QObject
{
    Q_OBJECT

private slots:
    // The columns must be added in the order in which the rows stream their values, and values()
    // fetches them by these names.
    void values_data()
    {
        QTest::addColumn<QPolygonF>("points");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QStringList>("expected");
        auto poly = [](std::initializer_list<QPointF> p) { return QPolygonF(QVector<QPointF>(p)); };
        const QPolygonF ramp = poly({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
        // Mean 2.5, squared deviations 2.25, 0.25, 0.25, 2.25. The fourth powers sum to 10.25;
        // divided by the squared sample variance 25/9 and by 4 that is 0.9225, and minus 3 it is
        // -2.0775.
        QTest::newRow("1 2 3 4") << ramp << 0.0 << 3.0
                                 << QStringList{"4", "0", "3", "1", "4", "2.5", "1.25", "0", "-2.0775"};
        // Bounds count; points outside do not.
        QTest::newRow("bounds inclusive")
            << QPolygonF(poly({{-1, 100}}) + ramp + poly({{4, -100}})) << 0.0 << 3.0
            << QStringList{"4", "0", "3", "1", "4", "2.5", "1.25", "0", "-2.0775"};
        // Only x = 2 lies in the range. Its bounds are shown, but mean and the other moments stay
        // 0 although y is 3.
        QTest::newRow("single point")
            << ramp << 1.5 << 2.5 << QStringList{"1", "2", "2", "3", "3", "0", "0", "0", "0"};
        QTest::newRow("no point") << ramp << 10.0 << 20.0
                                  << QStringList{"0", "0", "0", "0", "0", "0", "0", "0", "0"};
        // No spread: mean and bounds are 7, and the kurtosis is 0, not -3.
        QTest::newRow("all equal") << poly({{0, 7}, {1, 7}, {2, 7}}) << 0.0 << 2.0
                                   << QStringList{"3", "0", "2", "7", "7", "7", "0", "0", "0"};
        // A range of no width is the whole x range of the data.
        QTest::newRow("start equals end")
            << ramp << 5.0 << 5.0 << QStringList{"4", "0", "3", "1", "4", "2.5", "1.25", "0", "-2.0775"};
        // The seed is fixed, so a run can be repeated. How the distribution turns random bits into
        // numbers is left to the standard library, which is why this row computes its expectation
        // instead of spelling it out.
        std::mt19937 random(7);
        std::exponential_distribution<double> skewed(2.0);
        QPolygonF noise;
        for (int i = 0; i < 500; ++i)
            noise << QPointF(i * 0.01, skewed(random));
        // Keeps both ends of the range, the same rule the "bounds inclusive" row checks.
        QPolygonF inside;
        for (const QPointF &p : noise)
            if (p.x() >= 1 && p.x() <= 3)
                inside << p;
        QTest::newRow("skewed noise") << noise << 1.0 << 3.0 << expectedFor(inside);
    }
    void values()
    {
        QFETCH(QPolygonF, points);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QStringList, expected);
        GraphicAnalysis plot;
        plot.setGraphicsCount(1);
        plot.setGraphicData(points, 0);
        GraphicAnalysisStatistics dialog;
        withDialog(dialog, plot, start, end, [&](QWidget *shown) { QCOMPARE(fieldsOf(shown), expected); });
    }

    void largeCountInGeneralFormat()
    {
        // Zero width range, so all points count. The count 1234567 and the largest x, 1234566,
        // both round to the same six digits; an integer format would show them in full.
        GraphicAnalysis plot;
        plot.setGraphicsCount(1);
        QPolygonF points(1234567);
        for (int i = 0; i < points.size(); ++i)
            points[i] = QPointF(i, i % 2);
        plot.setGraphicData(points, 0);
        GraphicAnalysisStatistics dialog;
        withDialog(dialog, plot, 0, 0, [](QWidget *shown) {
            QCOMPARE(fieldsOf(shown).at(0), QStringLiteral("1.23457e+06"));
            QCOMPARE(fieldsOf(shown).at(2), QStringLiteral("1.23457e+06"));
        });
    }

    // Each graphic is offered with its name; picking one recomputes the
    // values over the same range.
    void choosingAGraphic()
    {
        GraphicAnalysis plot;
        plot.setGraphicsCount(2);
        plot.setGraphicName(QStringLiteral("first"), 0);
        plot.setGraphicName(QStringLiteral("second"), 1);
        plot.setGraphicData(QPolygonF(QVector<QPointF>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}), 0);
        plot.setGraphicData(QPolygonF(QVector<QPointF>{{0, 10}, {1, 10}, {2, 40}, {9, 99}}), 1);
        GraphicAnalysisStatistics dialog;
        // The range 0 to 2 takes y = 1, 2, 3 from the first graphic (mean 2) and 10, 10, 40 from
        // the second (mean 20, maximum 40). The second one's point at x = 9 would raise the
        // maximum to 99 if the range were lost on switching.
        withDialog(dialog, plot, 0, 2, [](QWidget *shown) {
            auto *combo = shown->findChild<QComboBox *>(QStringLiteral("comboGraphic"));
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->itemText(1), QStringLiteral("second"));
            QVERIFY(!combo->itemIcon(0).isNull());
            QCOMPARE(combo->currentIndex(), 0);
            QCOMPARE(fieldsOf(shown).at(0), QStringLiteral("3"));
            QCOMPARE(fieldsOf(shown).at(5), QStringLiteral("2"));
            // The fields are read right after this call, with no return to the event loop, so the
            // dialog must recompute synchronously.
            combo->setCurrentIndex(1);
            QCOMPARE(fieldsOf(shown).at(0), QStringLiteral("3"));
            QCOMPARE(fieldsOf(shown).at(4), QStringLiteral("40"));
            QCOMPARE(fieldsOf(shown).at(5), QStringLiteral("20"));
        });

        // A plot without graphics leaves the list empty and the values as
        // they were.
        GraphicAnalysis empty;
        // Reuses the dialog from above on purpose: the 40 expected here is left over from the
        // second graphic.
        withDialog(dialog, empty, 0, 1, [](QWidget *shown) {
            QCOMPARE(shown->findChild<QComboBox *>(QStringLiteral("comboGraphic"))->count(), 0);
            QCOMPARE(fieldsOf(shown).at(4), QStringLiteral("40"));
        });
    }

    // In spectrum mode the dialog sees the spectrum, as plotted.
    void spectrumAsPlotted()
    {
        GraphicAnalysis plot;
        plot.setGraphicsCount(1);
        QPolygonF sine;
        // Eight samples 1 ms apart hold exactly one period of a 125 Hz sine with amplitude 2. The
        // spectrum lines are 1000 / 8 = 125 Hz apart, so the four points lie at 0, 125, 250 and
        // 375 Hz, and the peak equals the amplitude.
        for (int i = 0; i < 8; ++i)
            sine << QPointF(i * 0.001, 2 * std::sin(2 * std::acos(-1.0) * 125 * i * 0.001));
        plot.setGraphicData(sine, 0);
        plot.setVisualRect(QRectF(-1, -5, 2, 10));
        plot.setShowSpectrum(true);
        GraphicAnalysisStatistics dialog;
        withDialog(dialog, plot, 0, 0, [](QWidget *shown) {
            const QStringList v = fieldsOf(shown);
            QCOMPARE(v.at(0), QStringLiteral("4"));
            QCOMPARE(v.at(2), QStringLiteral("375"));
            QCOMPARE(v.at(4), QStringLiteral("2"));
        });
    }

    // A language change retranslates the labels and the group box title,
    // and leaves the values.
    void languageChange()
    {
        GraphicAnalysis plot;
        plot.setGraphicsCount(1);
        plot.setGraphicData(QPolygonF(QVector<QPointF>{{0, 1}, {1, 3}}), 0);
        GraphicAnalysisStatistics dialog;
        // Opened with nothing to check, just to fill the fields: two points with mean (1 + 3) / 2
        // = 2. The dialog is already closed when the language changes and must still follow.
        withDialog(dialog, plot, 0, 1, [](QWidget *) {});
        MarkingTranslator translator;
        QCoreApplication::installTranslator(&translator);
        announceLanguageChange();
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_10"))->text(), QStringLiteral("~Points:"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_8"))->text(), QStringLiteral("~Kurtosis:"));
        QCOMPARE(dialog.findChild<QGroupBox *>(QStringLiteral("groupBox_2"))->title(),
                 QStringLiteral("~Statistics"));
        QCOMPARE(fieldsOf(&dialog).at(0), QStringLiteral("2"));
        QCOMPARE(fieldsOf(&dialog).at(5), QStringLiteral("2"));
        // Removing the translator and announcing again shows that the labels return to the source
        // text, not that they were marked once and left.
        QCoreApplication::removeTranslator(&translator);
        announceLanguageChange();
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_10"))->text(), QStringLiteral("Points:"));
    }

    void layout()
    {
        GraphicAnalysisStatistics dialog;
        QCOMPARE(dialog.size(), QSize(417, 488));
        QVERIFY(dialog.windowTitle().isEmpty());
        // Icons are as high as a text line but at least 22 pixels, and 2.5 times as wide: height
        // 22 gives 55 by 22.
        const int h = qMax(dialog.fontMetrics().height(), 22);
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("comboGraphic"))->iconSize(),
                 QSize(int(h * 2.5), h));
        for (const char *name : Fields)
            QVERIFY(dialog.findChild<QLineEdit *>(QLatin1String(name))->isReadOnly());
    }
};

// The test class with its Q_OBJECT is declared in this .cpp, so the moc output has to be included
// here too.
QTEST_MAIN(tst_GraphicAnalysisStatistics)
#include "tst_graphicanalysisstatistics.moc"
