// The image view keeps the image as given and draws it fitted or at its
// own size.

#include <kel/image_view.h>

#include <QTest>

class tst_ImageView : public QObject
{
    Q_OBJECT

private slots:
    void fittedAndNatural()
    {
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.setPixelColor(399, 100, Qt::red);
        ImageView view;
        view.resize(102, 102);
        view.setImage(image, true);
        QCOMPARE(view.image(), image);  // not the scaled copy
        QImage shown = view.grab().toImage();
        // Fitted: scaled to the width, centred, the rest left blank.
        const QRect inner = view.contentsRect();
        QCOMPARE(shown.pixelColor(inner.center()), QColor(Qt::blue));
        QVERIFY(shown.pixelColor(inner.left() + 2, inner.top() + 2) != QColor(Qt::blue));

        view.setImage(image, false);
        shown = view.grab().toImage();
        QCOMPARE(shown.pixelColor(inner.left() + 2, inner.top() + 2), QColor(Qt::blue));
        QVERIFY(!view.isFitted());

        view.clear();
        QVERIFY(view.image().isNull());
    }
};

QTEST_MAIN(tst_ImageView)
#include "tst_imageview.moc"
