// The colour button: the colour from code and from the dialog, and the
// dialog's alpha option.

#include <kel/colorbutton.h>

#include <QApplication>
#include <QColorDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Answers the next colour dialog: picks colour, or cancels when invalid;
// alpha tells whether it offered the alpha value.
void answerColorDialog(const QColor &colour, bool *alpha)
{
    // On the heap because this function returns before the first tick; the timer then runs inside
    // the dialog's own event loop, while the caller is still held in click().
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, colour, alpha] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        // No dialog is up yet: the timer keeps running and looks again 10 ms later.
        if (!dialog)
            return;
        *alpha = dialog->testOption(QColorDialog::ShowAlphaChannel);
        if (colour.isValid()) {
            dialog->setCurrentColor(colour);
            dialog->accept();
        } else {
            dialog->reject();
        }
        timer->stop();
        // Deleting the timer directly would destroy the sender, and this lambda with it, in the
        // middle of its own signal.
        timer->deleteLater();
    });
    timer->start();
}

}  // namespace

class tst_ColorButton : public QObject
{
    Q_OBJECT

private slots:
    void colourFromCode()
    {
        ColorButton button;
        QSignalSpy changed(&button, &ColorButton::colorChanged);
        button.setColor(QColor(10, 20, 30, 40));
        // Setting an equal colour again must stay silent, hence one signal for two calls.
        button.setColor(QColor(10, 20, 30, 40));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(button.property("color").value<QColor>(), QColor(10, 20, 30, 40));
        QVERIFY(button.sizeHint().width() >= 2 * button.sizeHint().height());
    }

    void colourFromTheDialog_data()
    {
        QTest::addColumn<bool>("useAlpha");
        QTest::addColumn<QColor>("picked");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("opaque") << false << QColor(1, 2, 3) << QColor(1, 2, 3);
        QTest::newRow("with alpha") << true << QColor(1, 2, 3, 4) << QColor(1, 2, 3, 4);
        // Black is the colour a new button starts with; cancelling must keep it and emit nothing.
        QTest::newRow("cancelled") << true << QColor() << QColor(Qt::black);
    }
    void colourFromTheDialog()
    {
        QFETCH(bool, useAlpha);
        QFETCH(QColor, picked);
        QFETCH(QColor, expected);
        ColorButton button;
        button.setUseAlphaChannel(useAlpha);
        QSignalSpy changed(&button, &ColorButton::colorChanged);
        // Starts as the opposite of the expected value, so the comparison fails if no dialog was
        // ever answered.
        bool alphaOffered = !useAlpha;
        // Must come before click(), since the checks after it rely on the dialog having closed by
        // then.
        answerColorDialog(picked, &alphaOffered);
        button.click();
        QCOMPARE(alphaOffered, useAlpha);
        QCOMPARE(button.color(), expected);
        QCOMPARE(changed.count(), picked.isValid() ? 1 : 0);
    }

    void swatchShowsAlpha()
    {
        const QImage opaque = ColorButton::swatch(Qt::red, QSize(20, 10)).toImage();
        const QImage clear = ColorButton::swatch(QColor(255, 0, 0, 0), QSize(20, 10)).toImage();
        QCOMPARE(opaque.pixelColor(5, 5), QColor(Qt::red));
        // At alpha 0 the red adds nothing, so the pixel shows what is painted beneath it.
        QVERIFY(clear.pixelColor(5, 5) != QColor(Qt::red));  // the checker shows
    }
};

QTEST_MAIN(tst_ColorButton)
#include "tst_colorbutton.moc"
