// The analysis plot: the spectrum functions, spectrum mode over the source
// data, the toolbox and its range tools, and screenshots under Xvfb.

#include <common/xscreen.h>
#include <kel_graphic_analysis/graphic_analysis.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include <cmath>

// Lets spectrum_data() use QVector<double> as a column type, which QtTest passes around as a
// registered meta type. The macro specialises a template of Qt's and so has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(QVector<double>)

namespace {

const double Pi = std::acos(-1.0);

// Lets the tests write a polygon as a plain list of coordinate pairs.
QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// n samples of amplitude * sin(2 pi f t), t from 0 in steps of dt.
QPolygonF sine(int n, double amplitude, double frequency, double dt, double t0 = 0)
{
    QPolygonF points;
    for (int i = 0; i < n; ++i) {
        // Only x is shifted by t0; the sine itself starts at zero with the first point wherever
        // that lies. Each time is computed from i, so no rounding error builds up.
        const double t = t0 + i * dt;
        points << QPointF(t, amplitude * std::sin(2 * Pi * frequency * (t - t0)));
    }
    return points;
}

// Points must agree in number and order. The tolerance is absolute because many expected heights
// are 0, where a relative comparison, as QCOMPARE makes for doubles, would reject the small
// rounding errors of a Fourier transform.
bool samePoints(const QPolygonF &a, const QPolygonF &b, double tolerance = 1e-9)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (std::fabs(a[i].x() - b[i].x()) > tolerance || std::fabs(a[i].y() - b[i].y()) > tolerance)
            return false;
    return true;
}

// Sends the event directly, so the widget has handled it when this returns. button is the one that
// changed, none for a move; buttons are those held down after the event, so a release passes none.
void mouse(QWidget *widget, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Finds a tool in the toolbox by its object name. An unknown name gives null, and the callers use
// the result unchecked, so renaming a tool means changing the tests too.
template <class T>
T *child(GraphicAnalysis &plot, const char *name)
{
    return plot.toolboxWidget()->findChild<T *>(QLatin1String(name));
}

// Marks every text of the toolbox's context as translated.
class MarkingTranslator : public QTranslator
{
public:
    // A null string means "not translated" to Qt, which then falls back to the source text. Texts
    // of other contexts therefore stay as they are.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return QLatin1String(context) == QLatin1String("GraphicAnalysis")
                   ? QStringLiteral("~") + QString::fromUtf8(source)
                   : QString();
    }
    // The base class reports an empty translator as long as no file is loaded, and
    // installTranslator() returns false for an empty one.
    bool isEmpty() const override { return false; }
};

// Makes the test itself show the plot when it runs under Xvfb for the
// screenshot test: set in the child's environment.
const char ShowEnvironment[] = "TQL_ANALYSIS_SCREENSHOT_STEPS";

// What a running application does on a new translator; the tests run no
// event loop of their own, so they announce it themselves.
void announceLanguageChange()
{
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(qApp, &change);
    // The application hands it on to its windows through the event queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

}  // namespace

// Most slots build a plot without showing it and work through its methods, signals and named
// tools. Only fixedDurationRange() and the screenshot test need it on a screen, the latter in a
// second process.
class tst_GraphicAnalysis : public QObject
{
    Q_OBJECT

private slots:
    // Each complex number becomes its magnitude: (3, 4) gives 5, (-1, 0) gives 1 without the sign.
    void amplitudes()
    {
        const NBVector<double> a = getAmplitude({{3, 4}, {-1, 0}, {0, 0}, {0, -2}});
        QCOMPARE(a, (NBVector<double>{5, 1, 0, 2}));
        QVERIFY(getAmplitude({}).isEmpty());
    }

    // For n samples the expected spectrum has n / 2 points, rounded down, at multiples of rate /
    // n. The step's y is 2 / n, the factor that turns a transform's magnitude into the sine's
    // amplitude: 0.25 for 8 samples.
    void spectrum_data()
    {
        QTest::addColumn<QVector<double>>("samples");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QPolygonF>("expected");
        QTest::addColumn<QPointF>("step");

        // Keeps only the heights of a sine. The rows with an unusable rate still sample at 1000 Hz
        // and hand over the bad rate separately, so the rate is all that is wrong with them. The
        // frequencies are whole multiples of rate / n, so everything lands on one point and the
        // others stay 0.
        auto sampled = [](int n, double amplitude, double frequency, double rate) {
            QVector<double> v;
            for (const QPointF &p : sine(n, amplitude, frequency, 1 / rate))
                v << p.y();
            return v;
        };
        // A sine of amplitude 2 on bin 1 of 8 samples at 1000 Hz.
        QTest::newRow("125 Hz, 8 samples")
            << sampled(8, 2, 125, 1000) << 1000.0 << poly({{0, 0}, {125, 2}, {250, 0}, {375, 0}})
            << QPointF(125, 0.25);
        // Odd lengths keep the frequency step rate / n and the height.
        QTest::newRow("100 Hz, 9 samples")
            << sampled(9, 2, 100, 900) << 900.0 << poly({{0, 0}, {100, 2}, {200, 0}, {300, 0}})
            << QPointF(100, 2.0 / 9);
        // The mean never shows.
        QVector<double> offset = sampled(8, 1, 250, 1000);
        // Were the mean kept, the first point would show 8 x 5 x 0.25 = 10 instead of 0.
        for (double &v : offset)
            v += 5;
        QTest::newRow("offset, 250 Hz")
            << offset << 1000.0 << poly({{0, 0}, {125, 0}, {250, 1}, {375, 0}}) << QPointF(125, 0.25);
        QTest::newRow("3 samples") << QVector<double>{1, 2, 3} << 10.0 << poly({{0, 0}})
                                   << QPointF(10.0 / 3, 2.0 / 3);
        const QPolygonF none;
        // The same value the test gives the step before the call: refused input must leave it
        // unwritten.
        const QPointF untouched(-1, -1);
        QTest::newRow("2 samples") << QVector<double>{1, 2} << 10.0 << none << untouched;
        QTest::newRow("rate 0") << sampled(8, 1, 125, 1000) << 0.0 << none << untouched;
        QTest::newRow("negative rate") << sampled(8, 1, 125, 1000) << -1000.0 << none << untouched;
        QTest::newRow("infinite rate") << sampled(8, 1, 125, 1000) << qInf() << none << untouched;
        QTest::newRow("rate not a number") << sampled(8, 1, 125, 1000) << qQNaN() << none << untouched;
    }
    void spectrum()
    {
        QFETCH(QVector<double>, samples);
        QFETCH(double, rate);
        QFETCH(QPolygonF, expected);
        QFETCH(QPointF, step);
        // One transform object serves both functions in turn, so the second call also shows that
        // it can be used again.
        NBFFTW<double> fft;
        QPointF got(-1, -1);
        const QPolygonF points = spectrumQPolygonF(fft, samples, rate, &got);
        QVERIFY2(samePoints(points, expected), qPrintable(QStringLiteral("%1 points").arg(points.size())));
        QVERIFY(std::fabs(got.x() - step.x()) < 1e-9 && std::fabs(got.y() - step.y()) < 1e-12);
        QPointF vectorStep(-1, -1);
        const NBVector<double> amplitudes = spectrumNBVector(fft, samples, rate, &vectorStep);
        QCOMPARE(amplitudes.size(), expected.size());
        QVERIFY(std::fabs(vectorStep.x() - step.x()) < 1e-9);
    }

    // The plot has no rate given and must get it from the points' x: steps of 0.001 s mean 1000
    // Hz. Where x falls or stands still there is no usable rate, and the spectrum stays empty.
    void spectrumMode_data()
    {
        QTest::addColumn<QPolygonF>("points");
        QTest::addColumn<QPolygonF>("expected");
        QTest::newRow("125 Hz sine") << sine(8, 2, 125, 0.001)
                                     << poly({{0, 0}, {125, 2}, {250, 0}, {375, 0}});
        // Three samples are enough for spectrumQPolygonF(), but not for the plot.
        QTest::newRow("3 points") << sine(3, 2, 125, 0.001) << QPolygonF();
        QPolygonF decreasing;
        for (int i = 0; i < 8; ++i)
            decreasing << QPointF(10 - i, i % 2);
        QTest::newRow("decreasing x") << decreasing << QPolygonF();
        QPolygonF oneX;
        for (int i = 0; i < 8; ++i)
            oneX << QPointF(3, i);
        QTest::newRow("one x for all") << oneX << QPolygonF();
    }
    // Switches to the spectrum and back. The mode changes and is announced even when the points
    // give no spectrum, and afterwards the original points are back, so the spectrum must not
    // overwrite them.
    void spectrumMode()
    {
        QFETCH(QPolygonF, points);
        QFETCH(QPolygonF, expected);
        GraphicAnalysis plot;
        plot.setGraphicsCount(1);
        plot.setGraphicData(points, 0);
        plot.setVisualRect(QRectF(-100, -10, 200, 20));  // every point in view
        QSignalSpy changed(&plot, &GraphicAnalysis::showSpectrumChanged);
        plot.setShowSpectrum(true);
        QVERIFY(plot.isShowSpectrum());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(plot.labelX(), QStringLiteral("Hz"));
        QVERIFY2(samePoints(plot.points(0), expected), qPrintable(QString::number(plot.points(0).size())));
        QVERIFY(plot.isAutofit());
        plot.setShowSpectrum(false);
        QCOMPARE(plot.points(0), points);
    }

    // The spectrum range picked with the range button: from the first point
    // inside it; an end beyond the last point takes every point to the last.
    void chosenRange()
    {
        GraphicAnalysis plot;
        plot.setGraphicsCount(1);
        // Four points of another frequency and height, at x from -0.004 to -0.001. If any of them
        // got into the transform, the expected spectrum would not come out.
        QPolygonF points = sine(4, 5, 50, 0.001, -0.004);  // before the range
        points += sine(8, 2, 125, 0.001);
        plot.setGraphicData(points, 0);
        plot.setShowSpectrum(true);
        child<QToolButton>(plot, "buttonSpectrumRange")->setChecked(true);
        QVERIFY(!plot.isShowSpectrum());  // the plain points, to choose on
        QVERIFY(plot.isRangeRequested());
        // Emitting the signal takes the place of a selection by mouse. The start lies between the
        // points at -0.001 and 0, so the first one used is at 0; the end lies far beyond the last,
        // at 0.007.
        emit plot.rangeSelected(-0.0005, 1.0);
        QVERIFY(plot.isShowSpectrum());
        QVERIFY(!child<QToolButton>(plot, "buttonSpectrumRange")->isChecked());
        QCOMPARE(plot.spectrumRange().start, -0.0005);
        QCOMPARE(plot.spectrumRange().end, 1.0);
        QVERIFY(samePoints(plot.points(0), poly({{0, 0}, {125, 2}, {250, 0}, {375, 0}})));
    }

    // The plot keeps the data it was given apart from what it shows. Transforms and spectra are
    // worked out anew from that source at each re-plot, which is why updateAllGraphic() can change
    // points that nobody set again.
    void sourceDataAndTransforms()
    {
        GraphicAnalysis plot;
        plot.setGraphicsCount(2);
        plot.setGraphicTransformFunction([](const QPolygonF &p) { return p.translated(0, 100); });
        plot.setGraphicData(poly({{0, 1}, {1, 2}}), 0);
        QCOMPARE(plot.points(0), poly({{0, 101}, {1, 102}}));
        // Appended points go to the plot untransformed.
        plot.addPoint(QPointF(2, 3), 0);
        QCOMPARE(plot.points(0).last(), QPointF(2, 3));
        // The re-plot takes the appended point from the source as well, so its height goes from 3
        // to 103.
        plot.updateAllGraphic();
        QCOMPARE(plot.points(0).last(), QPointF(2, 103));
        // Outside the graphics: ignored.
        plot.setGraphicData(poly({{0, 1}}), 2);
        QCOMPARE(plot.graphicsCount(), 2);

        // In spectrum mode appended points wait for the next re-plot.
        plot.setGraphicTransformFunction({});
        // Seven samples give three spectrum points. The point added further down completes the
        // eight of the 125 Hz sine, and the re-plot then gives four.
        plot.setGraphicData(sine(7, 2, 125, 0.001), 1);
        plot.setVisualRect(QRectF(-1, -10, 2, 20));
        plot.setShowSpectrum(true);
        const QPolygonF before = plot.points(1);
        QCOMPARE(before.size(), 3);
        plot.addPoint(sine(8, 2, 125, 0.001).last(), 1);
        QCOMPARE(plot.points(1), before);
        // This function works on the finished spectrum. Added to the samples, a constant would
        // vanish with the mean; here it raises every point by 1.
        plot.setSpectrumTransformFunction([](const QPolygonF &p) { return p.translated(0, 1); });
        plot.updateAllGraphic();
        QVERIFY(samePoints(plot.points(1), poly({{0, 1}, {125, 3}, {250, 1}, {375, 1}})));

        // Fewer graphics drop their source; clear drops all.
        plot.setShowSpectrum(false);
        plot.setGraphicsCount(1);
        plot.setGraphicsCount(2);
        // The re-plot would bring back whatever source was still held. Graphic 1 was dropped and
        // added again, so it has to be empty, while graphic 0 keeps its points.
        plot.updateAllGraphic();
        QVERIFY(plot.points(1).isEmpty());
        QVERIFY(!plot.points(0).isEmpty());
        plot.clear();
        plot.updateAllGraphic();
        QVERIFY(plot.points(0).isEmpty());
    }

    // Leaving spectrum mode restores the view of normal mode and the label
    // last given, also one given while in spectrum mode.
    void leavingRestoresViewAndLabel()
    {
        // While the spectrum shows, the label reads Hz whatever is set; a label given meanwhile is
        // remembered and appears on leaving.
        GraphicAnalysis plot;
        plot.setGraphicsCount(1);
        plot.setGraphicData(sine(16, 1, 125, 0.001), 0);
        plot.setLabelX(QStringLiteral("Time"));
        const QRectF view(0.001, -0.5, 0.01, 1.5);
        // Setting a view by hand ends following the data, so after the spectrum both the rectangle
        // and the switched-off autofit have to return.
        plot.setVisualRect(view);
        plot.setShowSpectrum(true);
        QCOMPARE(plot.labelX(), QStringLiteral("Hz"));
        plot.setLabelX(QStringLiteral("Seconds"));
        QCOMPARE(plot.labelX(), QStringLiteral("Hz"));
        plot.setShowSpectrum(false);
        QCOMPARE(plot.labelX(), QStringLiteral("Seconds"));
        QVERIFY(!plot.isAutofit());
        QCOMPARE(plot.visualRect(), view);

        // A view that followed the data follows it again.
        plot.autofit();
        plot.setShowSpectrum(true);
        plot.setShowSpectrum(false);
        QVERIFY(plot.isAutofit());

        // Asking for the mode it is in re-plots and tells so again.
        QSignalSpy changed(&plot, &GraphicAnalysis::showSpectrumChanged);
        plot.setFFTInternal(false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
    }

    // Goes through the toolbox's state without showing the plot: its place in the layout, the
    // properties, the signal for changed settings and the two range buttons.
    void toolbox()
    {
        GraphicAnalysis plot;
        QWidget *toolbox = plot.toolboxWidget();
        QCOMPARE(plot.boxLayout()->indexOf(toolbox), 0);
        QWidget *spectrumTools = toolbox->findChild<QWidget *>(QStringLiteral("widgetSpectrum"));
        // Asks whether the tools would show if the toolbox did. isVisible() would be false in any
        // case, as the plot itself is not on the screen.
        QVERIFY(!spectrumTools->isVisibleTo(toolbox));
        plot.setToolboxVisible(false);
        QVERIFY(!plot.isToolboxVisible());
        QVERIFY(!plot.property("toolboxVisible").toBool());
        // setProperty() returns true only for a property declared with Q_PROPERTY, so this checks
        // the declaration as well as the setter.
        QVERIFY(plot.setProperty("showSpectrum", true));
        QVERIFY(plot.isShowSpectrum());
        QVERIFY(spectrumTools->isVisibleTo(toolbox));
        plot.setToolboxVisible(true);
        QVERIFY(plot.isToolboxVisible());

        QSignalSpy config(&plot, &GraphicAnalysis::configChanged);
        plot.setSpectrumFixedDuration(5);
        plot.setSpectrumFixedDuration(7.5);
        plot.setSpectrumFixedDuration(7.5);
        // Three calls but two signals: setting 7.5 a second time changes nothing and stays silent.
        QCOMPARE(config.count(), 2);
        QCOMPARE(plot.spectrumFixedDuration(), 7.5);
        plot.setIsSpectrumFixedDuration(true);
        QCOMPARE(config.count(), 3);
        QVERIFY(plot.isSpectrumFixedDuration());
        QDoubleSpinBox *duration = child<QDoubleSpinBox>(plot, "spinSpectrumDuration");
        // Asked relative to the parent, so the answer does not depend on whether anything further
        // up is disabled.
        QVERIFY(duration->isEnabledTo(duration->parentWidget()));

        // The two range buttons exclude each other.
        QToolButton *statistics = child<QToolButton>(plot, "buttonStatistics");
        QToolButton *range = child<QToolButton>(plot, "buttonSpectrumRange");
        range->setChecked(true);
        statistics->setChecked(true);
        QVERIFY(!range->isChecked());
        // Checking the statistics button released the other one and asks for a range of its own.
        QVERIFY(plot.isRangeRequested());
        range->setChecked(true);
        QVERIFY(!statistics->isChecked());
        // Fixed duration: no interactive selection, a cross cursor.
        QVERIFY(!plot.isRangeRequested());
        QCOMPARE(plot.drawingArea()->cursor().shape(), Qt::CrossCursor);
        range->setChecked(false);
        QVERIFY(!plot.isRangeRequested());
    }

    // A language change retranslates the toolbox's texts.
    void languageChange()
    {
        // The translator puts a ~ before each text of the toolbox. A text that was set once and
        // not again on the event would be missing it.
        GraphicAnalysis plot;
        MarkingTranslator translator;
        QCoreApplication::installTranslator(&translator);
        announceLanguageChange();
        QCOMPARE(child<QCheckBox>(plot, "checkSpectrum")->text(), QStringLiteral("~Spectrum"));
        QCOMPARE(child<QCheckBox>(plot, "checkSpectrumFixDuration")->text(), QStringLiteral("~Fix dur.:"));
        QCOMPARE(child<QToolButton>(plot, "buttonStatistics")->toolTip(),
                 QStringLiteral("~Select statistics input data"));
        QCOMPARE(child<QToolButton>(plot, "buttonSpectrumRange")->toolTip(),
                 QStringLiteral("~Select spectrum input data"));
        // The space belongs to the translated text, so the mark comes before it.
        QCOMPARE(child<QDoubleSpinBox>(plot, "spinSpectrumDuration")->suffix(), QStringLiteral("~ s"));
        // Taking the translator out has to bring the plain texts back, which shows that they are
        // looked up anew each time.
        QCoreApplication::removeTranslator(&translator);
        announceLanguageChange();
        QCOMPARE(child<QCheckBox>(plot, "checkSpectrum")->text(), QStringLiteral("Spectrum"));
    }

    // Press, move and release with the left button give the range of the
    // fixed duration from the pointer's x.
    void fixedDurationRange()
    {
        GraphicAnalysis plot;
        plot.resize(500, 300);
        plot.show();
        // The mouse positions depend on the drawing area's real size, so the window has to be on
        // the screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.setGraphicsCount(1);
        plot.setGraphicData(sine(100, 1, 125, 0.001), 0);
        plot.setShowSpectrum(true);
        plot.setSpectrumFixedDuration(0.02);
        plot.setIsSpectrumFixedDuration(true);
        child<QToolButton>(plot, "buttonSpectrumRange")->setChecked(true);
        QVERIFY(!plot.isShowSpectrum());

        QSignalSpy moved(&plot, &Graphic::graphicMouseMoveEvent);
        QWidget *area = plot.drawingArea();
        const QPointF at(area->width() / 2.0, area->height() / 2.0);
        mouse(area, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // Navigation is off during the drag, or the same movement would also shift the view.
        QVERIFY(!plot.isNavigationEnabled());
        QCOMPARE(moved.count(), 1);  // the range shows at once
        // The signal carries the pointer in the plot's coordinates. The expected range is built
        // from it, so the test need not know the scale of the axes.
        const double x = moved.at(0).at(0).toPointF().x();
        QCOMPARE(plot.currentRange().start, x);
        QCOMPARE(plot.currentRange().end, x + 0.02);
        mouse(area, QEvent::MouseMove, at + QPointF(30, 0), Qt::NoButton, Qt::LeftButton);
        const double x2 = moved.last().at(0).toPointF().x();
        QVERIFY(x2 > x);
        mouse(area, QEvent::MouseButtonRelease, at + QPointF(30, 0), Qt::LeftButton, Qt::NoButton);
        QVERIFY(plot.isShowSpectrum());
        // The range follows the pointer: it starts at the last position, not where the button went
        // down, and keeps its length of 0.02.
        QCOMPARE(plot.spectrumRange().start, x2);
        QCOMPARE(plot.spectrumRange().end, x2 + 0.02);
        QVERIFY(!plot.hasCurrentRange());
        QCOMPARE(area->cursor().shape(), Qt::ArrowCursor);
        // Navigation may come back after the release has been handled, so this keeps the event
        // loop running until it does.
        QTRY_VERIFY_WITH_TIMEOUT(plot.isNavigationEnabled(), 2000);
        // 20 points of 0.001 s from x2 on: the spectrum of what they hold.
        QCOMPARE(plot.points(0).size(), 10);

        // Without the range button the mouse navigates as before.
        mouse(area, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(plot.isNavigationEnabled());
        mouse(area, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }

    // The plot in spectrum mode with its toolbox, and the statistics
    // dialog, on a real X screen; the pictures are kept in the build for a
    // look (tests/analysis-shots).
    void screenshots()
    {
        // The test starts its own program a second time with this variable set. In that process
        // the slot only shows the windows, and the process without it takes the pictures.
        if (qEnvironmentVariableIsSet(ShowEnvironment)) {
            showForScreenshots();
            return;
        }
        if (!XScreen::available())
            QSKIP("Xvfb or xwd is not installed (package xvfb, x11-apps)");
        XScreen screen;
        QString error;
        QVERIFY2(screen.start(&error, 800, 600), qPrintable(error));
        // The two processes keep in step through empty files in this folder. Its name holds the
        // process id, and it is cleared first, because files left by an earlier process with the
        // same id would look like steps already done.
        const QString steps = QDir::temp().filePath(
            QStringLiteral("tql-analysis-steps-%1").arg(QCoreApplication::applicationPid()));
        QDir(steps).removeRecursively();
        QVERIFY(QDir().mkpath(steps));
        QProcess shown;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), screen.display());
        // The child has to draw on the X screen started above, whatever platform this process runs
        // on.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Does two things: its presence gives the child its role, and its value tells it where the
        // step files go.
        env.insert(QLatin1String(ShowEnvironment), steps);
        shown.setProcessEnvironment(env);
        shown.setProcessChannelMode(QProcess::ForwardedChannels);
        // The argument limits the child to this one slot.
        shown.start(QCoreApplication::applicationFilePath(), {QStringLiteral("screenshots")});
        QVERIFY(shown.waitForStarted(10000));
        const QString shots = qEnvironmentVariable("TQL_BINARY_DIR", QDir::currentPath())
                              + QStringLiteral("/tests/analysis-shots");
        QDir().mkpath(shots);
        // Looks every 50 ms for up to 30 s and gives up early once the child has ended. The file
        // is checked once more at the end, as it may have appeared just before the child stopped.
        auto waitFor = [&](const QString &name) {
            QElapsedTimer clock;
            clock.start();
            while (!QFile::exists(steps + QLatin1Char('/') + name) && clock.elapsed() < 30000
                   && shown.state() == QProcess::Running)
                QTest::qWait(50);
            return QFile::exists(steps + QLatin1Char('/') + name);
        };
        auto step = [&](const QString &name) {
            QFile f(steps + QLatin1Char('/') + name);
            return f.open(QIODevice::WriteOnly);
        };
        QVERIFY2(waitFor(QStringLiteral("plot-shown")), "the plot did not show");
        // Taken between the two step files, while the child stands still and waits for the second.
        const QImage plot = screen.grab();
        QVERIFY(!plot.isNull());
        plot.save(shots + QStringLiteral("/spectrum.png"));
        QVERIFY(step(QStringLiteral("plot-taken")));
        QVERIFY2(waitFor(QStringLiteral("dialog-shown")), "the statistics dialog did not show");
        const QImage dialog = screen.grab();
        QVERIFY(!dialog.isNull());
        dialog.save(shots + QStringLiteral("/statistics.png"));
        QVERIFY(step(QStringLiteral("dialog-taken")));
        QVERIFY(shown.waitForFinished(30000));
        // QtTest returns the number of failed tests, so a check that fails in the child fails here
        // too.
        QCOMPARE(shown.exitCode(), 0);
        QDir(steps).removeRecursively();

        // The spectrum's curve (the plot's first colour) is on the screen,
        // and the dialog changed it.
        int curve = 0;
        // Counts the pixels close to the curve's colour. Each channel may be up to 39 off, red for
        // instance from 0 to 70, which leaves room for smoothed edges; more than 100 hits are
        // needed, so a few stray pixels are not enough.
        for (int y = 0; y < plot.height(); ++y)
            for (int x = 0; x < plot.width(); ++x) {
                const QColor c = plot.pixelColor(x, y);
                curve +=
                    qAbs(c.red() - 0x1f) < 40 && qAbs(c.green() - 0x77) < 40 && qAbs(c.blue() - 0xb4) < 40;
            }
        QVERIFY2(curve > 100, qPrintable(QString::number(curve)));
        QVERIFY(dialog != plot);
    }

private:
    // The child's side of the screenshot test: the plot, then the dialog,
    // each shown until the parent has taken its picture.
    void showForScreenshots()
    {
        const QString steps = qEnvironmentVariable(ShowEnvironment);
        // A QVERIFY inside a lambda returns from the lambda only. The failure still counts and
        // reaches the parent through the exit code.
        auto step = [&](const QString &name) {
            QFile f(steps + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        auto waitFor = [&](const QString &name) {
            QElapsedTimer clock;
            clock.start();
            while (!QFile::exists(steps + QLatin1Char('/') + name) && clock.elapsed() < 30000)
                QTest::qWait(50);
            return QFile::exists(steps + QLatin1Char('/') + name);
        };
        GraphicAnalysis plot;
        plot.setWindowTitle(QStringLiteral("GraphicAnalysis"));
        plot.setGraphicsCount(2);
        plot.setGraphicName(QStringLiteral("vibration"), 0);
        plot.setGraphicName(QStringLiteral("noise"), 1);
        QPolygonF a, b;
        // 512 samples at 1000 Hz. All four frequencies lie below 500 Hz, where the spectrum ends,
        // so each shows up in the picture.
        for (int i = 0; i < 512; ++i) {
            const double t = i / 1000.0;
            a << QPointF(t, 2 * std::sin(2 * Pi * 125 * t) + 0.5 * std::sin(2 * Pi * 300 * t));
            b << QPointF(t, 0.7 * std::sin(2 * Pi * 60 * t) + 0.3 * std::cos(2 * Pi * 410 * t));
        }
        plot.setGraphicData(a, 0);
        plot.setGraphicData(b, 1);
        plot.setLabelX(QStringLiteral("s"));
        plot.setGeometry(20, 20, 640, 400);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.setShowSpectrum(true);
        // Leaves time to paint the spectrum before the parent is told to take its picture.
        QTest::qWait(300);
        step(QStringLiteral("plot-shown"));
        QVERIFY(waitFor(QStringLiteral("plot-taken")));

        // The statistics button, then a range dragged over the spectrum:
        // the dialog opens on it.
        child<QToolButton>(plot, "buttonStatistics")->setChecked(true);
        bool done = false;
        QTimer::singleShot(0, this, [&] {
            QWidget *area = plot.drawingArea();
            const double y = area->height() / 2.0;
            // Set before the drag because the release opens a modal dialog and may not return
            // until it is closed. The timer then fires in the dialog's own event loop, finds it as
            // the active modal widget and closes it once the picture is taken.
            QTimer::singleShot(300, this, [&] {
                QWidget *dialog = QApplication::activeModalWidget();
                QVERIFY(dialog);
                dialog->move(300, 150);
                QTest::qWait(300);
                step(QStringLiteral("dialog-shown"));
                QVERIFY(waitFor(QStringLiteral("dialog-taken")));
                dialog->close();
                done = true;
            });
            mouse(area, QEvent::MouseButtonPress, QPointF(area->width() * 0.1, y), Qt::LeftButton,
                  Qt::LeftButton);
            mouse(area, QEvent::MouseMove, QPointF(area->width() * 0.6, y), Qt::NoButton, Qt::LeftButton);
            mouse(area, QEvent::MouseButtonRelease, QPointF(area->width() * 0.6, y), Qt::LeftButton,
                  Qt::NoButton);
        });
        // If a check in the timers fails, done stays false and this wait fails as well. It also
        // keeps plot and done alive while the timers, which hold references to them, are still to
        // run.
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    }
};

// Starts a full QApplication, which the widgets need. The child of the screenshot test comes in
// through the same main function.
QTEST_MAIN(tst_GraphicAnalysis)
#include "tst_graphicanalysis.moc"
