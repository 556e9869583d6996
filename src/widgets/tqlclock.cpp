/*
 * Builds a clock face from two round dials that paint their own numbers and hands and turn pointer
 * presses into a selected label. A dial's text holds its selection: a pick or setTime changes it,
 * then numSelected works out the hand angles, starts the animations and reports the time. The
 * animations write back through h__anim0 and h__anim1, which move the same hand on both dials
 * together. Painting also measures the rings, and picking needs those measurements, so a dial has
 * to be painted before it can be pressed.
 */
#include "tqlclock.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QtMath>

// One dial: rings of labels (ring 0 outermost) and the hands. Not a
// meta-object of its own: the clock is the scriptable face.
class TQLClock::_NumericCircle : public QWidget
{
public:
    _NumericCircle(QObject *owner, QWidget *parent)
        : QWidget(parent)
        , owner(owner)
    {}

    QSize sizeHint() const override { return QSize(128, 128); }
    QSize minimumSizeHint() const override { return QSize(32, 32); }
    // A dial is round. Layouts ask the clock's own layout, not the clock,
    // how high it wants to be for a width; without an answer from the
    // dials they would squeeze the clock to nothing.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

    // Each label is its angle in radians clockwise from 12 o'clock and its text. With a single
    // ring pick treats the dial as minutes; with more it chooses among the printed labels.
    QVector<QVector<QPair<float, QString>>> rings;
    // Radial depth of each ring in pixels, under the same index as rings.
    QVector<float> bandWidths;
    QVector<TQLClock::Arrow> arrows;
    // The selected label. Painting compares it as a number, so "0" from setTime highlights "00".
    QString text;
    // Raw minute under the last press, or -1 once a drag has left that minute.
    int lastSnap = -1;
    bool readOnly = false;
    QObject *owner;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override { pick(event, true); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // With mouse tracking on, moves arrive without a button too; those must not pick.
        if (event->buttons() != Qt::NoButton)
            pick(event, false);
    }

private:
    void pick(QMouseEvent *event, bool press);
};

void TQLClock::_NumericCircle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const float R = qMin(width(), height()) / 2.0f;
    const float pw = R / 80 > 1 ? R / 80 : 1;
    const float Rm = R - pw;
    painter.translate(width() / 2.0, height() / 2.0);
    bandWidths.clear();

    painter.setPen(QPen(QBrush(Qt::black), pw, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), Rm - 1, Rm - 1);

    QFont font = QApplication::font();
    font.setPixelSize(qMax(1, int(Rm / 5.7f)));
    painter.setFont(font);
    const float Ro = Rm / 1.1f;
    float acc = 0;
    const int selected = text.toInt();
    for (const auto &ring : qAsConst(rings)) {
        // The largest label extent gives the whole ring one square cell of side l, so every label
        // is centred on the same circle.
        float l = 0;
        for (const auto &label : ring) {
            const QRect box = painter.fontMetrics().boundingRect(label.second);
            l = qMax(l, float(qMax(box.width(), box.height())));
        }
        painter.setOpacity(0.5);
        painter.setPen(QPen(QBrush(Qt::black), 0.5 * pw));
        painter.drawEllipse(QPointF(0, 0), Ro - acc + 0.2f * l, Ro - acc + 0.2f * l);
        painter.setOpacity(1);
        painter.setPen(QPen(QBrush(Qt::black), pw));
        const float rl = Ro - (l / 2 + 1) - acc;
        for (const auto &label : ring) {
            const QPointF centre(rl * qSin(label.first), -rl * qCos(label.first));
            const bool hit = label.second.toInt() == selected;
            if (hit) {
                painter.save();
                painter.setOpacity(0.5);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(128, 128, 255));
                painter.drawEllipse(centre, Ro / 7, Ro / 7);
                painter.restore();
            }
            font.setWeight(hit ? QFont::Bold : QFont::Normal);
            painter.setFont(font);
            painter.drawText(QRectF(centre.x() - l / 2, centre.y() - l / 2, l, l), Qt::AlignCenter,
                             label.second);
        }
        // The next ring is measured with this font; a bold last label would widen its cell.
        font.setWeight(QFont::Normal);
        painter.setFont(font);
        // A ring takes 1.4 times its cell: with l = 20 the next one starts 28 pixels further in.
        bandWidths.append(1.4f * l);
        acc += 1.4f * l;
    }

    QPen pen = painter.pen();
    pen.setCapStyle(Qt::RoundCap);
    // Later arrows cover earlier ones, so each dial lists its own hand last.
    for (const Arrow &arrow : qAsConst(arrows)) {
        pen.setWidthF(Ro * arrow.width);
        painter.setPen(pen);
        painter.setOpacity(arrow.opacity);
        painter.drawLine(QPointF(0, 0), QPointF(Ro * qSin(arrow.angle) * arrow.length,
                                                -Ro * qCos(arrow.angle) * arrow.length));
    }
}

void TQLClock::_NumericCircle::pick(QMouseEvent *event, bool press)
{
    // Band widths come from painting; before that no hit can be judged.
    if (readOnly || bandWidths.size() != rings.size() || rings.isEmpty())
        return;
    const double dx = qRound(event->localPos().x()) - width() / 2.0;
    const double dy = qRound(event->localPos().y()) - height() / 2.0;
    const double d = qSqrt(dx * dx + dy * dy);
    const double p = qAtan2(-dx, dy) + M_PI;  // clockwise from 12 o'clock

    QString picked;
    if (rings.size() == 1) {
        // A full turn is 60 steps: at 3 o'clock p is pi/2 and t is 15. The distance from the
        // centre does not matter here.
        int t = qRound(p / (2 * M_PI) * 60);
        if (press) {
            lastSnap = t;
            // A press goes to the nearest printed label: at minute 13 it picks 15. lastSnap keeps
            // the 13, so small movements within that minute do not change the pick.
            t = 5 * qRound(t / 5.0);
        } else if (t == lastSnap) {
            t = 5 * qRound(t / 5.0);
        } else {
            // Once the pointer has left the pressed minute, exact minutes.
            lastSnap = -1;
        }
        // Just left of 12 o'clock t rounds to 60, which is minute 0.
        picked = QString::number(t % 60);
    } else {
        // Walks inwards band by band from the outermost ring, as paintEvent laid them out.
        double o = 0.5 * qMin(width(), height()) / 1.1;
        int hit = -1;
        for (int k = 0; k < rings.size(); ++k) {
            if (o - bandWidths.at(k) <= d && d <= o) {
                hit = k;
                break;
            }
            o -= bandWidths.at(k);
        }
        if (hit < 0)
            return;
        const auto &ring = rings.at(hit);
        const double step = 2 * M_PI / ring.size();
        // The half step centres each sector on its label: with 12 labels a press at 50 degrees
        // gives x = 65, inside 60 to 90, the sector of the label at 60. The label at 360 degrees
        // must also catch x from 0 to 30, hence the second test with a full turn added.
        const double x = p + step / 2;
        for (const auto &label : ring) {
            const double a = label.first;
            if ((a <= x && x <= a + step)
                || (a + step > 2 * M_PI && a <= x + 2 * M_PI && x + 2 * M_PI <= a + step)) {
                picked = label.second;
                break;
            }
        }
        if (picked.isNull())
            return;
    }
    if (picked != text) {
        // Stored before the call because numSelected reads it. The call is direct, so timeChanged
        // has been emitted when pick returns; dragging within one label stays silent.
        text = picked;
        QMetaObject::invokeMethod(owner, "numSelected", Qt::DirectConnection);
    }
}

TQLClock::TQLClock(QWidget *parent)
    : QWidget(parent)
{
    init();
}

void TQLClock::init()
{
    m_hours = new _NumericCircle(this, this);
    m_minutes = new _NumericCircle(this, this);
    // The animations find their properties by these strings, so renaming a Q_PROPERTY means
    // changing them here as well.
    m_animation0 = new QPropertyAnimation(this, "h__anim0", this);
    m_animation1 = new QPropertyAnimation(this, "h__anim1", this);
    for (QPropertyAnimation *animation : {m_animation0, m_animation1}) {
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::OutQuad);
    }
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_hours);
    layout->addWidget(m_minutes);

    QVector<QPair<float, QString>> outer, inner, minutes;
    for (int i = 1; i <= 12; ++i) {
        const float angle = float(i) / 12 * 2 * float(M_PI);
        // For i = 3 the labels are 15 outside and 3 inside; for i = 12 the modulo gives 00
        // outside.
        outer.append({angle, QStringLiteral("%1").arg((i + 12) % 24, 2, 10, QLatin1Char('0'))});
        inner.append({angle, QString::number(i)});
    }
    for (int d = 5; d <= 60; d += 5)
        minutes.append({float(d) / 60 * 2 * float(M_PI), QString::number(d % 60)});
    m_hours->rings = {outer, inner};
    m_minutes->rings = {minutes};
    // On the hour dial index 0 is the faded minute hand and index 1 the hour hand; on the minute
    // dial they are swapped. Other methods index both entries unchecked.
    m_hours->arrows = {{0.03f, 0.35f, 0.66f, 0, 0}, {0.075f, 0.275f, 1.0f, 0, 0}};
    m_minutes->arrows = {{0.075f, 0.275f, 0.66f, 0, 0}, {0.03f, 0.35f, 1.0f, 0, 0}};
}

QWidget *TQLClock::hourDial() const
{
    return m_hours;
}

QWidget *TQLClock::minuteDial() const
{
    return m_minutes;
}

bool TQLClock::readOnly() const
{
    return m_hours->readOnly;
}

QTime TQLClock::time() const
{
    // Read from the selections, not the hands, so it is already the new time while the hands still
    // turn.
    return QTime(m_hours->text.toInt(), m_minutes->text.toInt(), 0, 0);
}

float TQLClock::anim0() const
{
    return m_hours->arrows.at(0).angle;
}

float TQLClock::anim1() const
{
    return m_hours->arrows.at(1).angle;
}

void TQLClock::animate()
{
    // Starting from the angle now shown lets a new target take over in mid-turn without a jump.
    // The hour dial's arrows stand for both dials.
    m_animation0->stop();
    m_animation0->setStartValue(m_hours->arrows.at(0).angle);
    m_animation0->setEndValue(m_hours->arrows.at(0).target);
    m_animation0->start();
    m_animation1->stop();
    m_animation1->setStartValue(m_hours->arrows.at(1).angle);
    m_animation1->setEndValue(m_hours->arrows.at(1).target);
    m_animation1->start();
}

void TQLClock::enable()
{
    setEnabled(true);
}

void TQLClock::disable()
{
    setEnabled(false);
}

// Stops picking by pointer only; setTime still works.
void TQLClock::setReadOnly(bool y)
{
    m_hours->readOnly = y;
    m_minutes->readOnly = y;
}

void TQLClock::setTime(QTime t)
{
    // A timeChanged replayed as setTime ends here, because the time already matches.
    if (!t.isValid() || t == time())
        return;
    m_hours->text = QString::number(t.hour());
    m_minutes->text = QString::number(t.minute());
    numSelected();
}

void TQLClock::numSelected()
{
    const int h = m_hours->text.toInt();
    const int m = m_minutes->text.toInt();
    // The hand points at the full hour whatever the minute: hour 15 gives 3/12 of a turn, and 0
    // and 12 both point up.
    const float hourTarget = float(h % 12) / 12 * 2 * float(M_PI);
    const float minuteTarget = float(m) / 60 * 2 * float(M_PI);
    m_hours->arrows[1].target = hourTarget;
    m_hours->arrows[0].target = minuteTarget;
    m_minutes->arrows[0].target = hourTarget;
    m_minutes->arrows[1].target = minuteTarget;
    animate();
    emit timeChanged(time());
}

void TQLClock::s_anim0(float v)
{
    m_hours->arrows[0].angle = v;
    m_minutes->arrows[1].angle = v;
    m_hours->update();
    m_minutes->update();
}

void TQLClock::s_anim1(float v)
{
    m_hours->arrows[1].angle = v;
    m_minutes->arrows[0].angle = v;
    m_hours->update();
    m_minutes->update();
}
