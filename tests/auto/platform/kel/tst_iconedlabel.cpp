// The label with an icon: the room the icon takes on its side.

#include <kel/iconedlabel.h>

#include <QTest>

class tst_IconedLabel : public QObject
{
    Q_OBJECT

private slots:
    void iconRoom()
    {
        IconedLabel label;
        label.setText("text");
        QCOMPARE(label.contentsMargins(), QMargins());
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::green);
        label.setIcon(QIcon(pixmap));
        label.setIconSize(QSize(20, 20));
        QCOMPARE(label.contentsMargins().left(), 24);
        label.setDirection(IconedLabel::TopToBottom);
        QCOMPARE(label.contentsMargins(), QMargins(0, 24, 0, 0));
        QVERIFY(label.setProperty("direction", 0));
        QCOMPARE(label.direction(), IconedLabel::LeftToRight);

        // Without text the icon fills the label, centred.
        label.setText(QString());
        label.setDirection(IconedLabel::TopToBottom);
        label.resize(100, 100);
        label.setIconSize(QSize(100, 100));
        const QImage shown = label.grab().toImage();
        QCOMPARE(shown.pixelColor(50, 50), QColor(Qt::green));
    }
};

QTEST_MAIN(tst_IconedLabel)
#include "tst_iconedlabel.moc"
