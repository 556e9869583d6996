#pragma once
// The statistics dialog of the analysis plot: for one graphic over an x
// range, the number of points, the x and y extremes, and the mean,
// variance, skewness and kurtosis of the y values. The user picks the
// graphic; each pick computes the values again. It reads the graphics as
// the plot holds them (spectra in spectrum mode) through the plot base.
//
// The variance is the population variance; skewness and kurtosis (excess)
// are taken with the sample standard deviation. Values show in the general
// format with 6 significant digits.
//
// GUI thread only. The analysis plot owns the dialog; the dialog does not
// own the plot it shows.

#include <kel_graphic_analysis/kel_graphic_analysis_export.h>

#include <kel/graphicranges.h>

#include <QDialog>

namespace Ui {
class GraphicAnalysisStatistics;
}
class GraphicAnalysis;

class KEL_GRAPHIC_ANALYSIS_EXPORT GraphicAnalysisStatistics : public QDialog
{
    Q_OBJECT

public:
    explicit GraphicAnalysisStatistics(QWidget *parent = nullptr);
    ~GraphicAnalysisStatistics() override;

    // Fills the dialog with the plot's graphics over the range (the whole
    // x range of the data when the range has no width) and runs it
    // modally; returns when it is closed.
    void show(GraphicAnalysis *analysis, GraphicRanges::Range range);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_comboGraphic_currentIndexChanged(int index);

private:
    Ui::GraphicAnalysisStatistics *ui = nullptr;
    GraphicAnalysis *m_analysis = nullptr;
    GraphicRanges::Range m_range;
};
