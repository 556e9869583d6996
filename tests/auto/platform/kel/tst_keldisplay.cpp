// Display measures and the high-DPI switch, which must be made before the
// application object exists (this test's main makes it first).

#include <kel/keldisplay.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace {

bool g_scalingBeforeApplication = false;

}  // namespace

class tst_KelDisplay : public QObject
{
    Q_OBJECT

private slots:
    void highDpiBeforeTheApplication()
    {
        QVERIFY(g_scalingBeforeApplication);
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps));
        // Later it sets the pixmap switch only, without Qt's warning.
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, false);
        enableHighDPI();
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps));
    }

    void measures()
    {
        QLabel label;
        QFont font = label.font();
        font.setPixelSize(20);
        label.setFont(font);
        QVERIFY(appScale(nullptr) > 0);
        QVERIFY(appScale(&label) > 0);
        QCOMPARE(fontHeight(&label), label.fontMetrics().height());
        QCOMPARE(preferredIconSize(1.5f, &label),
                 QSize(qRound(1.5 * fontHeight(&label)), qRound(1.5 * fontHeight(&label))));
        QCOMPARE(preferredIconSize(0, &label), QSize(1, 1));
        QVERIFY(fontHeight(nullptr) > 0);
    }
};

int main(int argc, char **argv)
{
    enableHighDPI();
    g_scalingBeforeApplication = QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    tst_KelDisplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keldisplay.moc"
