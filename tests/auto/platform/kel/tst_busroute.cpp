// Routes of buses drawn by mouse: horizontal and vertical segments from
// end to end, leaving a pin outward and never through a block's body, on
// schemes where the ends face each other, turn their backs on each other
// (the server's left pin to a block on its right, whose route must not
// run over the server's right pins), lie behind a wall of blocks, are
// boxed in, or are free points.

#include <common/busgeometry.h>
#include <kel/busroute.h>

#include <QtTest>

using BusRoute::End;

namespace {

constexpr qreal Grid = 10;

const QPointF Left(-1, 0), Right(1, 0), Up(0, -1), Down(0, 1);

// A body and its pin on a side, the pin's stub ten outside the edge, at
// height dy (or across dx for top and bottom).
End pinOf(const QRectF &body, const QPointF &out, qreal along)
{
    if (out == Left)
        return {QPointF(body.left() - 10, body.top() + along), out};
    if (out == Right)
        return {QPointF(body.right() + 10, body.top() + along), out};
    if (out == Up)
        return {QPointF(body.left() + along, body.top() - 10), out};
    return {QPointF(body.left() + along, body.bottom() + 10), out};
}

QString show(const QVector<QPointF> &points)
{
    QStringList out;
    for (const QPointF &p : points)
        out << QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
    return out.join(QLatin1Char(' '));
}

QPointF direction(const QPointF &from, const QPointF &to)
{
    const QPointF d = to - from;
    return QPointF(d.x() > 0 ? 1 : d.x() < 0 ? -1 : 0, d.y() > 0 ? 1 : d.y() < 0 ? -1 : 0);
}

}  // namespace

class tst_BusRoute : public QObject
{
    Q_OBJECT

private slots:
    void route_data();
    void route();
    void outward();
    void notFinite_data();
    void notFinite();
};

void tst_BusRoute::route_data()
{
    QTest::addColumn<QVector<QRectF>>("bodies");
    QTest::addColumn<QPointF>("aPoint");
    QTest::addColumn<QPointF>("aOut");
    QTest::addColumn<QPointF>("bPoint");
    QTest::addColumn<QPointF>("bOut");
    // Points the route must not touch (other pins of the blocks).
    QTest::addColumn<QVector<QPointF>>("avoid");
    // Whether a way around the bodies exists (a boxed-in end has none).
    QTest::addColumn<bool>("clear");

    const QRectF server(0, 0, 120, 160);
    const QRectF lamp(300, 200, 120, 160);
    {
        const End a = pinOf(server, Right, 60), b = pinOf(lamp, Left, 60);
        QTest::newRow("facing") << QVector<QRectF>{server, lamp} << a.point << a.out << b.point << b.out
                                << QVector<QPointF>{} << true;
    }
    {
        // The server's left pin 485 to a block on its right: the route goes
        // round the server, never over its right pin USB1 of the same row.
        const End a = pinOf(server, Left, 60), b = pinOf(lamp, Left, 60);
        QTest::newRow("left pin to the right")
            << QVector<QRectF>{server, lamp} << a.point << a.out << b.point << b.out
            << QVector<QPointF>{pinOf(server, Right, 60).point} << true;
    }
    {
        const End a = pinOf(server, Left, 60), b = pinOf(lamp, Right, 100);
        QTest::newRow("backs turned") << QVector<QRectF>{server, lamp} << a.point << a.out << b.point << b.out
                                      << QVector<QPointF>{} << true;
    }
    {
        const End a = pinOf(server, Up, 40), b = pinOf(lamp, Down, 60);
        QTest::newRow("top to bottom") << QVector<QRectF>{server, lamp} << a.point << a.out << b.point
                                       << b.out << QVector<QPointF>{} << true;
    }
    {
        // A wall of blocks between the two.
        QVector<QRectF> bodies{server, QRectF(600, 0, 120, 160)};
        for (int i = 0; i < 5; ++i)
            bodies << QRectF(300, -200 + i * 130, 80, 100);
        const End a = pinOf(server, Right, 60), b = pinOf(bodies.at(1), Left, 60);
        QTest::newRow("wall between")
            << bodies << a.point << a.out << b.point << b.out << QVector<QPointF>{} << true;
    }
    {
        const End a = pinOf(server, Right, 100);
        QTest::newRow("to a free point") << QVector<QRectF>{server, lamp} << a.point << a.out
                                         << QPointF(250, 500) << QPointF() << QVector<QPointF>{} << true;
    }
    {
        // A branch from a bus node in the open to a pin.
        const End b = pinOf(lamp, Up, 60);
        QTest::newRow("from a free point") << QVector<QRectF>{server, lamp} << QPointF(200, 20) << QPointF()
                                           << b.point << b.out << QVector<QPointF>{} << true;
    }
    {
        // Four blocks pressed around the server: no way round, yet the
        // route is upright and ends on both points.
        const QVector<QRectF> bodies{server,
                                     QRectF(-100, -40, 80, 240),
                                     QRectF(140, -40, 80, 240),
                                     QRectF(-100, -100, 320, 80),
                                     QRectF(-100, 180, 320, 80),
                                     lamp};
        const End a = pinOf(server, Left, 60), b = pinOf(lamp, Right, 60);
        QTest::newRow("boxed in") << bodies << a.point << a.out << b.point << b.out << QVector<QPointF>{}
                                  << false;
    }
    {
        // Many blocks: only those near the ends take part.
        QVector<QRectF> bodies{server, lamp};
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 40; ++j)
                bodies << QRectF(1000 + i * 200, 1000 + j * 200, 100, 100);
        const End a = pinOf(server, Right, 60), b = pinOf(lamp, Left, 60);
        QTest::newRow("large scheme")
            << bodies << a.point << a.out << b.point << b.out << QVector<QPointF>{} << true;
    }
    QTest::newRow("same point") << QVector<QRectF>{} << QPointF(50, 50) << QPointF() << QPointF(50, 50)
                                << QPointF() << QVector<QPointF>{} << true;
}

void tst_BusRoute::route()
{
    QFETCH(QVector<QRectF>, bodies);
    QFETCH(QPointF, aPoint);
    QFETCH(QPointF, aOut);
    QFETCH(QPointF, bPoint);
    QFETCH(QPointF, bOut);
    QFETCH(QVector<QPointF>, avoid);
    QFETCH(bool, clear);

    const QVector<QPointF> points = BusRoute::route({aPoint, aOut}, {bPoint, bOut}, bodies, Grid);
    const QString shown = show(points);
    QVERIFY2(!points.isEmpty(), qPrintable(shown));
    QCOMPARE(points.first(), aPoint);
    QCOMPARE(points.last(), bPoint);
    QVector<QPair<QString, QRectF>> named;
    for (const QRectF &body : qAsConst(bodies))
        named << qMakePair(QStringLiteral("a block"), body);
    const QVector<QLineF> segments = BusGeometry::segmentsOf(points);
    // Through the bodies only where no way round exists.
    const QStringList faults = BusGeometry::faults(segments, clear ? named : decltype(named)());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; ")) + QLatin1Char(' ') + shown));
    for (int i = 0; i < segments.size(); ++i) {
        QVERIFY2(segments.at(i).length() > 0, qPrintable(shown));
        // No two segments in a row on one line.
        if (i >= 1)
            QVERIFY2(direction(segments.at(i - 1).p1(), segments.at(i - 1).p2())
                         != direction(segments.at(i).p1(), segments.at(i).p2()),
                     qPrintable(shown));
        for (const QPointF &x : qAsConst(avoid))
            QVERIFY2(!BusGeometry::touches(segments.at(i), x), qPrintable(shown));
    }
    // A pin's end leaves outward and is reached from outside.
    if (points.size() >= 2 && !aOut.isNull())
        QCOMPARE(direction(points.at(0), points.at(1)), aOut);
    if (points.size() >= 2 && !bOut.isNull())
        QCOMPARE(direction(points.last(), points.at(points.size() - 2)), bOut);
    // Bends lie on the grid when the ends and the blocks do.
    for (const QPointF &p : points)
        QVERIFY2(std::fmod(p.x(), Grid) == 0 && std::fmod(p.y(), Grid) == 0, qPrintable(shown));
}

void tst_BusRoute::outward()
{
    QCOMPARE(BusRoute::outward(Qt::AlignLeft), Left);
    QCOMPARE(BusRoute::outward(Qt::AlignRight), Right);
    QCOMPARE(BusRoute::outward(Qt::AlignTop), Up);
    QCOMPARE(BusRoute::outward(Qt::AlignBottom), Down);
    QCOMPARE(BusRoute::outward(Qt::AlignRight | Qt::AlignVCenter), Right);
}

// Places read from a stored scheme may be anything: an end that is not a
// number gets a plain line between the ends, a body that is not one is no
// obstacle, and neither reads outside the route's tables.
void tst_BusRoute::notFinite_data()
{
    QTest::addColumn<QVector<QRectF>>("bodies");
    QTest::addColumn<QPointF>("aPoint");
    QTest::addColumn<QPointF>("bPoint");
    QTest::addColumn<QPointF>("bOut");

    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const qreal inf = std::numeric_limits<qreal>::infinity();
    const QRectF server(0, 0, 120, 160);
    const QPointF a = pinOf(server, Right, 60).point;
    QTest::newRow("end not a number") << QVector<QRectF>{server} << a << QPointF(nan, 40) << QPointF();
    QTest::newRow("end endless") << QVector<QRectF>{server} << a << QPointF(300, inf) << Left;
    QTest::newRow("way out not a number")
        << QVector<QRectF>{server} << a << QPointF(300, 40) << QPointF(nan, 0);
    QTest::newRow("body not a number")
        << QVector<QRectF>{QRectF(nan, 0, 100, 100), QRectF(0, nan, inf, 1), server} << a << QPointF(-200, 60)
        << Right;
}

void tst_BusRoute::notFinite()
{
    QFETCH(QVector<QRectF>, bodies);
    QFETCH(QPointF, aPoint);
    QFETCH(QPointF, bPoint);
    QFETCH(QPointF, bOut);

    const QRectF server(0, 0, 120, 160);
    const QVector<QPointF> points = BusRoute::route({aPoint, Right}, {bPoint, bOut}, bodies, Grid);
    const QString shown = show(points);
    QVERIFY2(points.size() >= 2, qPrintable(shown));
    QCOMPARE(points.first(), aPoint);
    const bool finiteEnd = std::isfinite(bPoint.x()) && std::isfinite(bPoint.y());
    if (!finiteEnd)
        return;
    QCOMPARE(points.last(), bPoint);
    // The one real body is still gone round.
    if (std::isfinite(bOut.x())) {
        const QStringList faults = BusGeometry::faults(BusGeometry::segmentsOf(points),
                                                       {qMakePair(QStringLiteral("the server"), server)});
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; ")) + QLatin1Char(' ') + shown));
    }
}

QTEST_APPLESS_MAIN(tst_BusRoute)

#include "tst_busroute.moc"
