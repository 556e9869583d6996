/*
 * Shows point count, extremes and moments of one graphic over an x range, in a modal dialog.
 * show() stores the plot and the range and then fills the combo box; selecting an entry there,
 * including the automatic first one, runs the slot that computes and displays the figures. The
 * points are read from the plot as currently drawn, so in spectrum mode they are those of the
 * spectrum.
 */
#include "graphicanalysisstatistics.h"

#include "graphic_analysis.h"
#include "ui_graphicanalysisstatistics.h"

#include <QEvent>

#include <cmath>

GraphicAnalysisStatistics::GraphicAnalysisStatistics(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::GraphicAnalysisStatistics)
{
    ui->setupUi(this);
    // At least 22 pixels high; at 22 the icon is 55 wide.
    const int h = qMax(fontMetrics().height(), 22);
    ui->comboGraphic->setIconSize(QSize(int(h * 2.5), h));
}

GraphicAnalysisStatistics::~GraphicAnalysisStatistics()
{
    delete ui;
}

void GraphicAnalysisStatistics::show(GraphicAnalysis *analysis, GraphicRanges::Range range)
{
    m_analysis = analysis;
    m_range = range;
    // A range of no width stands for all the data.
    if (std::fabs(m_range.start - m_range.end) <= 1e-12 && m_analysis)
        m_range = static_cast<GraphicRanges *>(m_analysis)->rangeAll();
    // Plot and range must be set by now: clearing reports index -1, which the slot ignores, but
    // the first item added becomes current and is evaluated at once.
    ui->comboGraphic->clear();
    if (m_analysis) {
        const GraphicRanges *plot = m_analysis;
        for (int i = 0; i < plot->graphicsCount(); ++i) {
            const Graphic::GraphicRecord record = plot->graphic(i);
            ui->comboGraphic->addItem(record.icon, record.name);
        }
    }
    exec();
}

void GraphicAnalysisStatistics::on_comboGraphic_currentIndexChanged(int index)
{
    if (index < 0 || !m_analysis)
        return;
    const GraphicRanges *plot = m_analysis;
    QPolygonF kept;
    for (const QPointF &p : plot->graphic(index).points)
        if (p.x() >= m_range.start && p.x() <= m_range.end)
            kept << p;

    const int n = kept.size();
    const QRectF bounds = n ? kept.boundingRect() : QRectF();
    double mean = 0, variance = 0, skewness = 0, kurtosis = 0;
    // Below two points all four moments stay 0.
    if (n >= 2) {
        double sum = 0;
        for (const QPointF &p : qAsConst(kept))
            sum += p.y();
        mean = sum / n;
        double sumD = 0, sumD2 = 0;
        for (const QPointF &p : qAsConst(kept)) {
            const double dev = p.y() - mean;
            sumD += dev;
            sumD2 += dev * dev;
        }
        // The variance divides by n, while s below uses n - 1. For y = 1, 2, 3, 4 the variance is
        // 5 / 4 = 1.25 and s2 is 5 / 3.
        variance = sumD2 / n;
        // Sample variance by the corrected two-pass sum.
        const double s2 = (sumD2 - sumD * sumD / n) / (n - 1);
        const double s = std::sqrt(s2);
        // Equal y values give s = 0; skewness and kurtosis then stay 0 instead of dividing by it.
        if (s2 >= 0 && s != 0) {
            double sum3 = 0, sum4 = 0;
            for (const QPointF &p : qAsConst(kept)) {
                const double z = (p.y() - mean) / s;
                sum3 += z * z * z;
                sum4 += z * z * z * z;
            }
            skewness = sum3 / n;
            kurtosis = sum4 / n - 3;
        }
    }
    auto text = [](double value) { return QString::number(value, 'g', 6); };
    ui->linePoints->setText(text(n));
    ui->lineXMin->setText(text(bounds.left()));
    ui->lineXMax->setText(text(bounds.left() + bounds.width()));
    // QRectF's top is its smallest y, hence the minimum here.
    ui->lineYMin->setText(text(bounds.top()));
    ui->lineYMax->setText(text(bounds.top() + bounds.height()));
    ui->lineMean->setText(text(mean));
    ui->lineVariance->setText(text(variance));
    ui->lineSkewness->setText(text(skewness));
    ui->lineKurtosis->setText(text(kurtosis));
}

void GraphicAnalysisStatistics::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
