// Geometry and text helpers of the 3D library: boxes and their union, the
// TAB-separated numbers and colours of model files, the texture file
// lookup, the zero-ended text reader, the projection, vector helpers and
// image quarter turns. Pure CPU: no GL context.

#include <glstage/glutils.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace {

// The tolerance is an absolute distance, so it suits vectors of about unit size, where the
// trigonometry of a rotation leaves small rounding errors.
bool fuzzy(const QVector3D &a, const QVector3D &b, float eps = 1e-5f)
{
    return (a - b).length() <= eps;
}

// Creates the file, or empties an existing one, and puts one byte in it. False if the open or the
// write fails, so callers can stop before a lookup misleads them.
bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

}  // namespace

// QTest runs the private slots in order. A slot ending in _data fills a table first, and the slot
// of the same name without the suffix then runs once per row.
class tst_GLGeometry : public QObject
{
    Q_OBJECT

private slots:
    void boxOfPoints()
    {
        // The points are not sorted: the smallest x comes from the first and the smallest y from
        // the second, so the box has to take the minimum per axis, (1, 0, 3).
        const Box3D box({QVector3D(1, 2, 3), QVector3D(4, 0, 5)});
        QCOMPARE(box.x, 1.f);
        QCOMPARE(box.y, 0.f);
        QCOMPARE(box.z, 3.f);
        // Width is the extent along y (2 - 0), length the one along x (4 - 1) and height the one
        // along z (5 - 3).
        QCOMPARE(box.width, 2.f);
        QCOMPARE(box.length, 3.f);
        QCOMPARE(box.height, 2.f);
        const QVector<QVector3D> corners = box.corners();
        QCOMPARE(corners.size(), 8);
        // The order of the corners is part of the contract: index 1 differs from index 0 in y,
        // index 2 differs in z, and index 7 has the maximum on each axis.
        QCOMPARE(corners.at(0), QVector3D(1, 0, 3));
        QCOMPARE(corners.at(1), QVector3D(1, 2, 3));
        QCOMPARE(corners.at(2), QVector3D(1, 0, 5));
        QCOMPARE(corners.at(7), QVector3D(4, 2, 5));
        QVERIFY(Box3D(QVector<QVector3D>()).isEmpty());
    }

    void boxUnion()
    {
        // A box of one point is empty: the union replaces it.
        Box3D point({QVector3D(9, 9, 9)});
        // One point gives a box with no extent on any axis, which counts as empty although it has
        // a position.
        QVERIFY(point.isEmpty());
        const Box3D unit({QVector3D(0, 0, 0), QVector3D(1, 1, 1)});
        point |= unit;
        // Had the point at 9 been kept, the length would be 9 instead of 1.
        QCOMPARE(point.x, 0.f);
        QCOMPARE(point.length, 1.f);
        // A zero-size box still pulls the union out to its point.
        Box3D grown = unit;
        // The union is not symmetric: an empty box on the left is replaced, while one on the right
        // still counts. Here each extent grows from 1 to 5.
        grown |= Box3D({QVector3D(5, 5, 5)});
        QCOMPARE(grown.x, 0.f);
        QCOMPARE(grown.length, 5.f);
        QCOMPARE(grown.width, 5.f);
        QCOMPARE(grown.height, 5.f);
    }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // Channels are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 127.
        QTest::newRow("orange") << "1\t0.5\t0" << QColor(255, 127, 0);
        QTest::newRow("spaces around") << "  1\t0.5\t0  " << QColor(255, 127, 0);
        // A channel outside 0 to 1 makes the whole colour invalid; it is not clamped.
        QTest::newRow("above one") << "1.5\t0\t0" << QColor();
        QTest::newRow("below zero") << "0\t-0.1\t0" << QColor();
        // 0.2 is read for red, green and blue alike, and 0.2 * 255 is 51.
        QTest::newRow("no tab: each field the whole text") << "0.2" << QColor(51, 51, 51);
        // Text that is no number reads as 0, so the result is a valid black and not the invalid
        // colour of the range errors.
        QTest::newRow("not a number") << "x\ty\tz" << QColor(0, 0, 0);
    }

    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(colorFromString(text), colour);
    }

    // Each row gives one text and what the float and the integer reader must make of it.
    void vectors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector3D>("floats");
        QTest::addColumn<QVector3D>("ints");
        QTest::newRow("integers") << "1\t2\t3" << QVector3D(1, 2, 3) << QVector3D(1, 2, 3);
        QTest::newRow("float, exponent, text")
            << "0.5\t1e2\tx" << QVector3D(0.5f, 100, 0) << QVector3D(0, 0, 0);
        // The integer reader refuses 1.5 and yields 0; it does not cut it to 1.
        QTest::newRow("fraction is not an int")
            << "1.5\t2\t-3" << QVector3D(1.5f, 2, -3) << QVector3D(0, 2, -3);
        // The third field is everything after the second tab, "3\t4", which is no number and so
        // reads as 0.
        QTest::newRow("rest holds more tabs") << "1\t2\t3\t4" << QVector3D(1, 2, 0) << QVector3D(1, 2, 0);
        QTest::newRow("empty") << "" << QVector3D() << QVector3D();
    }

    void vectors()
    {
        QFETCH(QString, text);
        QFETCH(QVector3D, floats);
        QFETCH(QVector3D, ints);
        const Vector3d d(text);
        QCOMPARE(QVector3D(d.p0, d.p1, d.p2), floats);
        const Vector3i i(text);
        QCOMPARE(QVector3D(float(i.p0), float(i.p1), float(i.p2)), ints);
    }

    void findFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found");  // relative to the folder "tex", empty for none
        // The folder part is dropped, whichever slash it uses, and the rest is matched without
        // regard to case. The result carries the name as it is on disk.
        QTest::newRow("other case, backslash") << "maps\\Brick.PNG"
                                               << "brick.png";
        QTest::newRow("upper case extension") << "Wood.JPG"
                                              << "wood.jpg";
        QTest::newRow("missing") << "stone.png"
                                 << "";
        // Names from model files are literal: no globbing.
        QTest::newRow("star") << "*.png"
                              << "";
        QTest::newRow("question mark") << "bri?k.png"
                                       << "";
        QTest::newRow("bracket") << "[bw]rick.png"
                                 << "";
        // The star matches only itself here, so the file with a star in its name is found, again
        // in any case.
        QTest::newRow("literal star file") << "A*B.PNG"
                                           << "a*b.png";
        // Nothing follows the slash, so there is no file name to look for.
        QTest::newRow("folder only") << "maps/"
                                     << "";
    }

    void findFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, found);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tex")));
        const QString tex = dir.filePath(QStringLiteral("tex"));
        for (const char *file : {"brick.png", "wood.jpg", "a*b.png"})
            QVERIFY(touch(tex + QLatin1Char('/') + QLatin1String(file)));
        // A miss must give an empty string, not the path of the folder.
        const QString expected =
            found.isEmpty() ? QString() : QFileInfo(tex + QLatin1Char('/') + found).absoluteFilePath();
        // The leading colons are needed: inside the class the plain name means this test slot,
        // which hides the library function.
        QCOMPARE(::findFile(name, {QStringLiteral("."), tex}), expected);
    }

    // A path that exists as given is returned with its case kept, even with no folders to search.
    void findFileAsWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Stone.PNG"));
        QVERIFY(touch(path));
        QCOMPARE(::findFile(path, {}), QFileInfo(path).absoluteFilePath());
    }

    void charsUntilNull_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("left");
        // The size is passed because a plain literal would end at the zero byte. The reader
        // consumes the zero too, so only the C is left.
        QTest::newRow("zero ends") << QByteArray("AB\0C", 4) << "AB" << 1;
        QTest::newRow("end of stream ends") << QByteArray("XYZ") << "XYZ" << 0;
        // The byte 0xe4 becomes the character with the same code; read as UTF-8 it would be
        // malformed.
        QTest::newRow("latin-1") << QByteArray("\xe4\0", 2) << QString(QChar(0xe4)) << 0;
        QTest::newRow("empty") << QByteArray() << "" << 0;
    }

    void charsUntilNull()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(int, left);
        QDataStream s(bytes);
        QCOMPARE(readCharsUntilNull(s), text);
        QCOMPARE(int(s.device()->bytesAvailable()), left);
    }

    void perspective()
    {
        const QMatrix4x4 m = glMatrixPerspective(90, 2, 1, 100);
        // Row by row: the cotangent of half of 90 degrees is 1, divided by the aspect ratio 2 for
        // x, which gives 0.5. The third row lies just short of the -1 and -2 that an infinite far
        // plane with near distance 1 gives.
        const QMatrix4x4 expected(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.99999976f, -1.9999998f, 0, 0, -1, 0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                QVERIFY2(qAbs(m(r, c) - expected(r, c)) < 1e-6f,
                         qPrintable(QStringLiteral("%1,%2").arg(r).arg(c)));
        // The far plane is at infinity: the far distance changes nothing.
        QCOMPARE(glMatrixPerspective(90, 2, 1, 5), m);
    }

    void vectorHelpers()
    {
        // Angles are in degrees, and a positive turn about Z takes X to Y.
        QVERIFY(fuzzy(rotateVector(QVector3D(1, 0, 0), QVector3D(0, 0, 90)), QVector3D(0, 1, 0)));
        // X first, then Z: (0, 1, 0) about X by 90 is (0, 0, 1), which Z leaves.
        QVERIFY(fuzzy(rotateVector(QVector3D(0, 1, 0), QVector3D(90, 0, 90)), QVector3D(0, 0, 1)));
        QVector3D v(3, 4, 0);
        // The amount is added to the length, 5 + 5 = 10, whereas setVectorLength below replaces
        // the length; both double this vector.
        lengthenVector(v, 5);
        QCOMPARE(v, QVector3D(6, 8, 0));
        v = QVector3D(3, 4, 0);
        setVectorLength(v, 10);
        QCOMPARE(v, QVector3D(6, 8, 0));
        // A zero vector has no direction to stretch, so it must stay zero and not turn into NaN
        // through a division by its length.
        QVector3D zero;
        setVectorLength(zero, 10);
        lengthenVector(zero, 1);
        QCOMPARE(zero, QVector3D());
        v = QVector3D(3, 4, 0);
        // 5 - 10 leaves a length of -5, that is, length 5 the other way.
        lengthenVector(v, -10);  // beyond its length: reversed
        QVERIFY(fuzzy(v, QVector3D(-3, -4, 0)));
    }

    void orthogonal()
    {
        // Repeated so that a result which differs from call to call has to meet the conditions
        // each time.
        for (int i = 0; i < 200; ++i) {
            const QVector3D o = orthToVector(QVector3D(0, 0, 2), 1);
            QCOMPARE(o.z(), 0.f);
            QVERIFY(qAbs(o.x()) <= 1.f && qAbs(o.y()) <= 1.f);
            const QVector3D p = orthToVector(QVector3D(1, 2, 3), 0.5f);
            QVERIFY(qAbs(QVector3D::dotProduct(p, QVector3D(1, 2, 3))) < 1e-4f);
        }
        // Nothing is orthogonal to a zero vector in a useful sense, so the answer is zero.
        QCOMPARE(orthToVector(QVector3D(), 1), QVector3D());
    }

    void quarterTurns()
    {
        // 3 x 2 with a distinct colour per pixel.
        QImage source(3, 2, QImage::Format_ARGB32);
        // Unequal steps for x and y give the six pixels six different colours, so a swapped or
        // mirrored pixel is noticed.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                source.setPixel(x, y, qRgba(x * 50, y * 100, 7, 255));
        const QImage left = rotateQImageLeft(source);
        const QImage right = rotateQImageRight(source);
        QCOMPARE(left.size(), QSize(2, 3));
        QCOMPARE(right.size(), QSize(2, 3));
        QCOMPARE(left.format(), source.format());
        for (int v = 0; v < 2; ++v)
            for (int u = 0; u < 3; ++u) {
                // The source's top left pixel ends at the top right in the left turn and at the
                // bottom left in the right turn. Width and height swap, hence 2 - 1 - v for a
                // column and 3 - 1 - u for a row.
                QCOMPARE(left.pixel(2 - 1 - v, u), source.pixel(u, v));
                QCOMPARE(right.pixel(v, 3 - 1 - u), source.pixel(u, v));
            }
    }
};

// A core application is enough, since QImage and QColor work without a display.
QTEST_GUILESS_MAIN(tst_GLGeometry)
#include "tst_glgeometry.moc"
