#pragma once
// A plot with two analysis tools: the amplitude spectrum of what is
// plotted, and statistics of an x range. The plot keeps its own copy of
// every graphic's points (the source data), so it can switch between the
// points themselves and their spectrum; a small tool bar (the toolbox)
// sits in front of the plot.
//
// In spectrum mode each graphic shows the amplitude spectrum of its source
// points inside the spectrum range, taken as samples equally spaced in x
// (seconds), so the x axis is in Hz. Turning the spectrum on analyses the x
// range visible in normal mode; the range button lets the user pick
// another range (or one of fixed duration that follows the pointer). The
// statistics button picks a range and opens the statistics dialog on it.
// Leaving spectrum mode restores the view and the x label of normal mode.
//
// The library also exports the spectrum functions the plot uses.
//
// GUI thread only. The plot owns its FFT object, the toolbox form and the
// statistics dialog (which has no parent); the toolbox widget belongs to
// the plot's layout.

#include <kel_graphic_analysis/kel_graphic_analysis_export.h>

#include <kel/graphicranges.h>
#include <neb/nbcontainers.h>
#include <neb_fftw/nbfftw.h>

#include <QMap>
#include <QPolygonF>
#include <QRectF>

#include <complex>
#include <functional>
#include <memory>

namespace Ui {
class GraphicAnalysis;
}
class GraphicAnalysisStatistics;

class KEL_GRAPHIC_ANALYSIS_EXPORT GraphicAnalysis : public GraphicRanges
{
    Q_OBJECT
    Q_PROPERTY(bool toolboxVisible READ isToolboxVisible WRITE setToolboxVisible)
    Q_PROPERTY(bool showSpectrum READ isShowSpectrum WRITE setShowSpectrum)

public:
    using Transform = std::function<QPolygonF(QPolygonF const &)>;

    explicit GraphicAnalysis(QWidget *parent = nullptr);
    ~GraphicAnalysis() override;

    bool isToolboxVisible() const;
    void setToolboxVisible(bool visible);
    bool isShowSpectrum() const { return m_spectrumMode; }
    // Checks or unchecks the toolbox's spectrum box, which switches the mode.
    void setShowSpectrum(bool show);

    // These stand in for the plot's operations of the same names: they keep
    // the source data and plot through the current mode.
    //
    // Appends to the graphic's source data; in normal mode the point also
    // goes straight to the plot, untransformed. In spectrum mode nothing is
    // re-plotted until the next update.
    void addPoint(const QPointF &point, int graphic, bool update = true);
    // Replaces the source data of a graphic of the plot and re-plots it.
    void setGraphicData(const QPolygonF &points, int graphic, bool update = true);
    // The graphics from count on lose their source data.
    void setGraphicsCount(int count, bool update = true);
    // The x label of normal mode; shown at once only in normal mode.
    void setLabelX(const QString &label);

    // Re-plots a graphic from its source data: through the graphic
    // transform in normal mode, as its spectrum in spectrum mode.
    void updateGraphic(int graphic);
    void updateAllGraphic();

    // Transforms take effect at the next update.
    void setGraphicTransformFunction(Transform transform);
    void setSpectrumTransformFunction(Transform transform);

    bool isSpectrumFixedDuration() const;
    void setIsSpectrumFixedDuration(bool fixed);
    // The fixed duration in x units (seconds).
    double spectrumFixedDuration() const;
    void setSpectrumFixedDuration(double duration);

    QWidget *toolboxWidget() const { return m_toolbox; }
    // The x range the spectrum is computed over.
    Range spectrumRange() const { return m_spectrumRange; }

    // The spectrum of count consecutive points (Y values as samples, the
    // sample rate from the first and last X).
    QPolygonF calcToFFT(const QPointF *points, int count);

    // Leaves spectrum mode if in it; with on, enters it over the visible
    // x range.
    void setFFT(bool on);
    // Switches the mode, keeping the spectrum range.
    void setFFTInternal(bool on);
    // While the range button is checked: arms the plot's range selection,
    // or the pointer-following range of fixed duration.
    void checkRangeRequest();

public slots:
    void clear();

signals:
    void showSpectrumChanged(bool on);
    void configChanged();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void gaMousePressEvent(QPointF point, int buttons);
    void gaMouseMoveEvent(QPointF point, int buttons);
    void gaMouseReleaseEvent(QPointF point, int buttons);
    void gaRangeSelected(double start, double end);
    void checkSpectrum_toggled(bool on);
    void buttonSpectrumRange_toggled(bool on);
    void checkSpectrumFixDuration_toggled(bool on);
    void buttonStatistics_toggled(bool on);

private:
    struct Private;

    bool fixedDurationActive(int buttons) const;

    Ui::GraphicAnalysis *ui = nullptr;
    GraphicAnalysisStatistics *m_statistics = nullptr;
    QWidget *m_toolbox = nullptr;
    QMap<int, QPolygonF> m_sourceData;
    Range m_spectrumRange;
    Transform m_graphicTransform;
    Transform m_spectrumTransform;
    QString m_labelX;
    QRectF m_savedView;
    bool m_savedFit = true;
    bool m_spectrumMode = false;
    std::unique_ptr<Private> d;
};

// The modulus of every element.
KEL_GRAPHIC_ANALYSIS_EXPORT NBVector<double> getAmplitude(const NBVector<std::complex<double>> &values);
// The amplitude spectrum of n samples taken at rate (Hz): floor(n/2)
// amplitudes, bin 0 (the mean) set to 0. Empty for fewer than 3 samples or
// a rate that is not a finite positive number. When a spectrum is computed
// and step is given, step.x gets the frequency step (rate / n) and step.y
// the amplitude scale (2 / n) that turn bin k into (k * step.x, A[k] *
// step.y), a sine of amplitude a on bin k showing as height a.
KEL_GRAPHIC_ANALYSIS_EXPORT NBVector<double>
spectrumNBVector(NBFFTW<double> &fft, const NBVector<double> &samples, double rate, QPointF *step = nullptr);
// The same spectrum as (frequency, amplitude) points.
KEL_GRAPHIC_ANALYSIS_EXPORT QPolygonF spectrumQPolygonF(NBFFTW<double> &fft, const NBVector<double> &samples,
                                                        double rate, QPointF *step = nullptr);
