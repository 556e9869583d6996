/*
 * Shows each graphic as its points or as their amplitude spectrum, both derived from the copy in
 * m_sourceData. Replacing data or switching the mode ends in updateGraphic, which branches on
 * m_spectrumMode and hands the plot either the points or the result of calcToFFT. The toolbox
 * buttons act through their toggled slots, so checking or unchecking one in code runs its slot
 * before the next statement, and several methods rely on that order. A picked range arrives in
 * gaRangeSelected, which releases the button before it uses the range. The free functions at the
 * end turn samples into amplitudes without touching the plot.
 */
#include "graphic_analysis.h"

#include "graphicanalysisstatistics.h"
#include "ui_graphic_analysis.h"

#include <QBoxLayout>
#include <QEvent>
#include <QTimer>

#include <cmath>

struct GraphicAnalysis::Private
{
    NBFFTW<double> fft;
};

GraphicAnalysis::GraphicAnalysis(QWidget *parent)
    : GraphicRanges(parent)
    , d(new Private)
{
    ui = new Ui::GraphicAnalysis;
    m_toolbox = new QWidget(this);
    ui->setupUi(m_toolbox);
    // One row of tools; the plot takes the height.
    m_toolbox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ui->widgetSpectrum->hide();
    m_statistics = new GraphicAnalysisStatistics(nullptr);
    connect(ui->checkSpectrum, &QCheckBox::toggled, this, &GraphicAnalysis::checkSpectrum_toggled);
    connect(ui->buttonSpectrumRange, &QToolButton::toggled, this,
            &GraphicAnalysis::buttonSpectrumRange_toggled);
    connect(ui->checkSpectrumFixDuration, &QCheckBox::toggled, this,
            &GraphicAnalysis::checkSpectrumFixDuration_toggled);
    connect(ui->buttonStatistics, &QToolButton::toggled, this, &GraphicAnalysis::buttonStatistics_toggled);
    boxLayout()->insertWidget(0, m_toolbox);
    connect(ui->spinSpectrumDuration, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &GraphicAnalysis::configChanged);
    connect(this, &GraphicRanges::rangeSelected, this, &GraphicAnalysis::gaRangeSelected);
    // The plot listens to its own mouse signals, so a graphicMouseMoveEvent emitted in this class
    // also reaches gaMouseMoveEvent.
    connect(this, &Graphic::graphicMousePressEvent, this, &GraphicAnalysis::gaMousePressEvent);
    connect(this, &Graphic::graphicMouseMoveEvent, this, &GraphicAnalysis::gaMouseMoveEvent);
    connect(this, &Graphic::graphicMouseReleaseEvent, this, &GraphicAnalysis::gaMouseReleaseEvent);
}

GraphicAnalysis::~GraphicAnalysis()
{
    // The dialog has no parent to delete it. Deleting ui frees only the form's pointers; the
    // widgets go with m_toolbox.
    delete m_statistics;
    delete ui;
}

bool GraphicAnalysis::isToolboxVisible() const
{
    // Asks relative to the plot, so the answer is also right while the plot itself is not on
    // screen yet.
    return m_toolbox->isVisibleTo(this);
}

void GraphicAnalysis::setToolboxVisible(bool visible)
{
    m_toolbox->setVisible(visible);
}

void GraphicAnalysis::setShowSpectrum(bool show)
{
    ui->checkSpectrum->setChecked(show);
}

void GraphicAnalysis::addPoint(const QPointF &point, int graphic, bool update)
{
    // A negative index can never be plotted; its points would only pile up.
    if (graphic < 0)
        return;
    m_sourceData[graphic].append(point);
    if (!m_spectrumMode)
        Graphic::addPoint(point, graphic, update);
}

void GraphicAnalysis::setGraphicData(const QPolygonF &points, int graphic, bool update)
{
    if (graphic < 0 || graphic >= graphicsCount())
        return;
    m_sourceData[graphic] = points;
    updateGraphic(graphic);
    if (update)
        drawingArea()->update();
}

void GraphicAnalysis::setGraphicsCount(int count, bool update)
{
    // Runs before the base class changes graphicsCount(), which is the loop's upper bound. Going
    // from 5 graphics to 3 drops entries 3 and 4; a negative count is treated as 0 here.
    for (int i = qMax(0, count); i < graphicsCount(); ++i)
        m_sourceData.remove(i);
    // The graphics that stay keep their points, as they keep their source.
    Graphic::setGraphicsCount(count, true);
    if (update)
        drawingArea()->update();
}

void GraphicAnalysis::clear()
{
    m_sourceData.clear();
    Graphic::clear();
}

void GraphicAnalysis::setLabelX(const QString &label)
{
    m_labelX = label;
    if (!m_spectrumMode)
        Graphic::setLabelX(label);
}

// Always plots without a repaint, so the caller must update the drawing area afterwards, as
// updateAllGraphic does once for all graphics.
void GraphicAnalysis::updateGraphic(int graphic)
{
    if (!m_spectrumMode) {
        const QPolygonF source = m_sourceData.value(graphic);
        Graphic::setGraphicData(m_graphicTransform ? m_graphicTransform(source) : source, graphic, false);
        return;
    }
    const QPolygonF &source = m_sourceData[graphic];
    // From the first point at or after the range start (the first point of
    // all when none reaches it) up to the first point beyond its end.
    int first = 0;
    // Both scans expect x in ascending order. With x = 0, 1, ... 9 and a range of 2.5 to 6, first
    // becomes 3 and last 7, which gives four points. With a range of 20 to 30 first falls back to
    // 0 and all ten points are used.
    while (first < source.size() && source.at(first).x() < m_spectrumRange.start)
        ++first;
    if (first == source.size())
        first = 0;
    int last = first;
    while (last < source.size() && source.at(last).x() <= m_spectrumRange.end)
        ++last;
    QPolygonF spectrum;
    // Fewer than four points leave the polygon empty, and plotting it replaces whatever the
    // graphic showed before.
    if (last - first >= 4) {
        spectrum = calcToFFT(source.constData() + first, last - first);
        if (m_spectrumTransform)
            spectrum = m_spectrumTransform(spectrum);
    }
    Graphic::setGraphicData(spectrum, graphic, false);
}

void GraphicAnalysis::updateAllGraphic()
{
    for (int i = 0; i < graphicsCount(); ++i)
        updateGraphic(i);
    drawingArea()->update();
}

void GraphicAnalysis::setGraphicTransformFunction(Transform transform)
{
    m_graphicTransform = std::move(transform);
}

void GraphicAnalysis::setSpectrumTransformFunction(Transform transform)
{
    m_spectrumTransform = std::move(transform);
}

bool GraphicAnalysis::isSpectrumFixedDuration() const
{
    return ui->checkSpectrumFixDuration->isChecked();
}

void GraphicAnalysis::setIsSpectrumFixedDuration(bool fixed)
{
    ui->checkSpectrumFixDuration->setChecked(fixed);
}

double GraphicAnalysis::spectrumFixedDuration() const
{
    return ui->spinSpectrumDuration->value();
}

void GraphicAnalysis::setSpectrumFixedDuration(double duration)
{
    ui->spinSpectrumDuration->setValue(duration);
}

// The rate is the number of intervals over the x span: 5 points from x = 0 to x = 2 give 4 / 2 = 2
// Hz. A single point gives 0 / 0, which spectrumNBVector rejects, so the result is empty.
QPolygonF GraphicAnalysis::calcToFFT(const QPointF *points, int count)
{
    if (!points || count < 1)
        return QPolygonF();
    NBVector<double> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = points[i].y();
    // Equally spaced samples, x in seconds.
    const double rate = (count - 1) / (points[count - 1].x() - points[0].x());
    return spectrumQPolygonF(d->fft, samples, rate, nullptr);
}

void GraphicAnalysis::setFFT(bool on)
{
    // Spectrum mode is left first so that rangeVisible() is read from the restored normal view, in
    // seconds; in spectrum mode the x axis is in Hz.
    if (m_spectrumMode)
        setFFTInternal(false);
    if (on) {
        m_spectrumRange = rangeVisible();
        setFFTInternal(true);
    }
}

// Each switch sets m_spectrumMode before updateAllGraphic, because updateGraphic chooses what to
// plot by that flag. A call that asks for the current mode only refreshes the label and the
// graphics and emits the signal again.
void GraphicAnalysis::setFFTInternal(bool on)
{
    if (on && !m_spectrumMode) {
        // View and fit are saved before autofit() below changes the view to suit the spectrum.
        m_savedView = visualRect();
        m_savedFit = isAutofit();
        m_spectrumMode = true;
        Graphic::setLabelX(tr("Hz"));
        emit showSpectrumChanged(true);
        updateAllGraphic();
        autofit();
    } else if (!on && m_spectrumMode) {
        setVisualRect(m_savedView);
        m_spectrumMode = false;
        Graphic::setLabelX(m_labelX);
        emit showSpectrumChanged(false);
        updateAllGraphic();
        // If the normal view was fitted on entry, it is fitted again, since points may have been
        // added in the meantime.
        if (m_savedFit)
            autofit();
    } else {
        Graphic::setLabelX(m_spectrumMode ? tr("Hz") : m_labelX);
        emit showSpectrumChanged(m_spectrumMode);
        updateAllGraphic();
    }
}

void GraphicAnalysis::checkRangeRequest()
{
    if (!ui->buttonSpectrumRange->isChecked())
        return;
    drawingArea()->unsetCursor();
    // The two ways of picking exclude each other: with a fixed duration an armed selection is
    // cancelled and the mouse handlers below move the range, otherwise the base class does the
    // selecting.
    if (isSpectrumFixedDuration()) {
        cancelRangeRequest(false);
        drawingArea()->setCursor(Qt::CrossCursor);
    } else {
        rangeRequest();
    }
}

void GraphicAnalysis::checkSpectrum_toggled(bool on)
{
    // Releasing the range button runs its slot, which turns the spectrum on. The setFFT call must
    // therefore come last to leave the plot in normal mode.
    if (!on)
        ui->buttonSpectrumRange->setChecked(false);
    setFFT(on);
}

void GraphicAnalysis::buttonSpectrumRange_toggled(bool on)
{
    // Pressed, the plain points show for choosing a range; released, the
    // spectrum shows again.
    setFFT(!on);
    if (on) {
        // Releasing the statistics button cancels an armed selection and resets the cursor, so
        // this has to happen before checkRangeRequest arms the new one.
        ui->buttonStatistics->setChecked(false);
        checkRangeRequest();
    } else {
        // A released button leaves no selection armed behind it.
        if (isRangeRequested())
            cancelRangeRequest(false);
        drawingArea()->unsetCursor();
    }
}

void GraphicAnalysis::checkSpectrumFixDuration_toggled(bool)
{
    checkRangeRequest();
    emit configChanged();
}

void GraphicAnalysis::buttonStatistics_toggled(bool on)
{
    if (on) {
        // The range button's slot cancels a pending selection, so it must be released before
        // rangeRequest() and not after.
        ui->buttonSpectrumRange->setChecked(false);
        rangeRequest();
    } else {
        if (isRangeRequested())
            cancelRangeRequest(false);
        drawingArea()->unsetCursor();
    }
}

bool GraphicAnalysis::fixedDurationActive(int buttons) const
{
    // Equality, not a bit test: a second button held together with the left one makes this false.
    return buttons == Qt::LeftButton && ui->buttonSpectrumRange->isChecked()
           && ui->checkSpectrumFixDuration->isChecked();
}

void GraphicAnalysis::gaMousePressEvent(QPointF point, int buttons)
{
    if (!fixedDurationActive(buttons))
        return;
    // Navigation is off during the drag so the plot does not move under the range. The emitted
    // move event places the range at once, before the pointer moves: a press at x = 2 with a
    // duration of 0.5 marks 2 to 2.5.
    setNavigationEnabled(false);
    emit graphicMouseMoveEvent(point, Qt::LeftButton);
}

void GraphicAnalysis::gaMouseMoveEvent(QPointF point, int buttons)
{
    if (!fixedDurationActive(buttons))
        return;
    setCurrentRange(point.x(), point.x() + ui->spinSpectrumDuration->value());
}

void GraphicAnalysis::gaMouseReleaseEvent(QPointF, int buttons)
{
    if (!fixedDurationActive(buttons))
        return;
    // Copied before clearCurrentRange() discards it.
    const Range range = currentRange();
    clearCurrentRange();
    gaRangeSelected(range.start, range.end);
    drawingArea()->setCursor(Qt::ArrowCursor);
    // Navigation returns only after 10 ms, once this release event has been dealt with. With this
    // as context, the call is dropped if the plot is destroyed first.
    QTimer::singleShot(10, this, [this] {
        setNavigationEnabled(true);
        update();
    });
}

void GraphicAnalysis::gaRangeSelected(double start, double end)
{
    if (ui->buttonSpectrumRange->isChecked()) {
        // Releasing the button runs setFFT(true), which sets m_spectrumRange to the visible range.
        // The picked range must be stored after that or it would be overwritten, and the graphics
        // are then computed again.
        ui->buttonSpectrumRange->setChecked(false);
        m_spectrumRange.start = start;
        m_spectrumRange.end = end;
        updateAllGraphic();
    }
    if (ui->buttonStatistics->isChecked()) {
        // Released before the dialog opens, because show() returns only when the dialog is closed
        // and the selection would stay armed until then.
        ui->buttonStatistics->setChecked(false);
        Range range;
        range.start = start;
        range.end = end;
        m_statistics->show(this, range);
    }
}

void GraphicAnalysis::changeEvent(QEvent *event)
{
    Graphic::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(m_toolbox);
}

NBVector<double> getAmplitude(const NBVector<std::complex<double>> &values)
{
    NBVector<double> amplitudes(values.size());
    for (int i = 0; i < values.size(); ++i)
        amplitudes[i] = std::abs(values[i]);
    return amplitudes;
}

NBVector<double> spectrumNBVector(NBFFTW<double> &fft, const NBVector<double> &samples, double rate,
                                  QPointF *step)
{
    const int n = samples.size();
    // All points at one x give an infinite rate; decreasing x a negative one.
    if (n <= 2 || !(rate > 0) || !std::isfinite(rate))
        return NBVector<double>();
    // For example, 1000 samples at 500 Hz give a step of 0.5 Hz and a scale of 0.002. A sine of
    // amplitude 3 on bin 20 has modulus 1500 and so appears at (10, 3). With n = 5 only bins 0 and
    // 1 remain.
    NBVector<double> amplitudes = getAmplitude(fft.calcFFTR(samples));
    // Bins 0 .. n/2 - 1: the Nyquist bin of an even n is left out.
    amplitudes.resize(n / 2);
    amplitudes[0] = 0;
    if (step) {
        // rate / n and 2 / n for every n: a sine of amplitude a on bin k
        // shows as height a at k * rate / n, odd lengths included.
        step->setX(rate / n);
        step->setY(2.0 / n);
    }
    return amplitudes;
}

QPolygonF spectrumQPolygonF(NBFFTW<double> &fft, const NBVector<double> &samples, double rate, QPointF *step)
{
    QPointF scale;
    const NBVector<double> amplitudes = spectrumNBVector(fft, samples, rate, &scale);
    QPolygonF points;
    points.reserve(amplitudes.size());
    for (int k = 0; k < amplitudes.size(); ++k)
        points << QPointF(k * scale.x(), amplitudes.at(k) * scale.y());
    // An empty result leaves the caller's step untouched, as in spectrumNBVector.
    if (step && !points.isEmpty())
        *step = scale;
    return points;
}
