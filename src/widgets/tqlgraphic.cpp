/*
 * Shows named graphs and turns a progress picture over the plot while their history is loading.
 * reset starts a load and the timer, and graphicDone collects finished names until there are as
 * many as listed variables; then canvasPaint stops drawing the picture and the next tick ends the
 * timer. Each tick advances the angle and asks for a repaint, while the drawing itself hangs on
 * the base plot's paint signal.
 */
#include "tqlgraphic.h"

#include <kel/keldisplay.h>

#include <QPainter>
#include <QTimerEvent>

namespace {

constexpr int ProgressTickMs = 25;
constexpr int ProgressStepDegrees = 10;

}  // namespace

TQLGraphic::TQLGraphic(QWidget *parent)
    : Graphic(parent)
    , m_progress(QStringLiteral(":/icons/progress.png"))
{
    setHistorySize(-1.0);
    setAxisType(AxisTime);
    setBorderInputsVisible(false);
    setStatusVisible(false);
    setLegendVisible(true);
    setButtons(Buttons(0x2327));
    connect(this, &Graphic::graphicPaintEvent, this, &TQLGraphic::canvasPaint);
}

QStringList TQLGraphic::variables() const
{
    QStringList list;
    for (const auto &entry : m_variables)
        list << entry.first + QLatin1Char('=') + entry.second;
    return list;
}

void TQLGraphic::setVariables(const QStringList &list)
{
    m_variables.clear();
    setGraphicsCount(list.size(), true);
    for (int i = 0; i < list.size(); ++i) {
        const QString &entry = list.at(i);
        QString name = entry;
        QString title = entry;
        // Only the first "=" splits: "T1 = a=b" gives the name T1 and the title "a=b". An entry
        // that starts with "=" stays whole, since its name would be empty.
        const int p = entry.indexOf(QLatin1Char('='));
        if (p > 0) {
            name = entry.left(p).trimmed();
            title = entry.mid(p + 1).trimmed();
        }
        setGraphicName(title, i);
        m_variables.append({name, title});
    }
}

QStringList TQLGraphic::variableNames() const
{
    QStringList names;
    for (const auto &entry : m_variables)
        names << entry.first;
    return names;
}

QMap<QString, QString> TQLGraphic::variablesMap() const
{
    QMap<QString, QString> map;
    for (const auto &entry : m_variables)
        map.insert(entry.first, entry.second);
    return map;
}

void TQLGraphic::reset()
{
    clear();
    m_completed.clear();
    // With nothing listed there is nothing to wait for, so the load is complete at once.
    m_allDone = m_variables.isEmpty();
    showProgress();
}

void TQLGraphic::graphicDone(QString name)
{
    // Being a set, it counts a name reported twice once.
    m_completed.insert(name);
    m_allDone = m_completed.size() == m_variables.size();
}

void TQLGraphic::showProgress()
{
    m_showing = true;
    if (!m_progressTimer)
        m_progressTimer = startTimer(ProgressTickMs, Qt::CoarseTimer);
}

void TQLGraphic::buildDebug() {}

void TQLGraphic::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_progressTimer || !m_progressTimer) {
        Graphic::timerEvent(event);
        return;
    }
    // The tick that stops the timer still asks for a repaint below, which clears the last picture
    // away.
    if (m_allDone) {
        killTimer(m_progressTimer);
        m_progressTimer = 0;
    }
    // 10 degrees every 25 ms make one turn in about 0.9 s.
    m_angle = (m_angle + ProgressStepDegrees) % 360;
    if (QWidget *area = drawingArea())
        area->update();
}

void TQLGraphic::canvasPaint(QPainter *p)
{
    QWidget *area = drawingArea();
    if (!m_showing || m_allDone || !area || m_progress.isNull() || m_variables.isEmpty())
        return;
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->translate(area->width(), 0);
    // The rectangle is centred on the origin, so the picture turns about its own middle. At 40
    // pixels that middle lies 28 from both edges, about half the diagonal, which leaves room for
    // the turning corners.
    p->translate(-0.7 * m_progressRect.width(), 0.7 * m_progressRect.height());
    p->rotate(m_angle);
    p->drawImage(m_progressRect, m_progress);
    p->restore();
}

void TQLGraphic::resizeEvent(QResizeEvent *event)
{
    Graphic::resizeEvent(event);
    const QSize s = preferredIconSize(2.0f, this);
    m_progressRect = QRectF(-s.width() / 2.0, -s.height() / 2.0, s.width(), s.height());
}
