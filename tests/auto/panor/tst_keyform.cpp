#include <panor/keyform.h>

#include <widgets/tqlbutton.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class tst_KeyForm : public QObject
{
    Q_OBJECT

private slots:
    void commit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::newRow("button") << "abc 123 " << false;
        QTest::newRow("enter") << " key" << true;
        // Nothing is sent: an empty key would only count as a wrong guess.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("empty, enter") << "" << true;
    }
    void commit()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        KeyForm form;
        form.show();
        QSignalSpy probes(&form, &KeyForm::keyProbe);
        auto *line = form.findChild<QLineEdit *>("lineKey");
        QTest::keyClicks(line, typed);
        if (enter)
            QTest::keyClick(line, Qt::Key_Return);
        else
            QTest::mouseClick(form.findChild<TQLButton *>("buttonCommit"), Qt::LeftButton);
        if (typed.isEmpty()) {
            QCOMPARE(probes.count(), 0);
            QCOMPARE(form.message(), KeyForm::emptyText());
            QVERIFY(form.findChild<QLabel *>("labelMessage")->isVisible());
            return;
        }
        QCOMPARE(probes.count(), 1);
        QCOMPARE(probes.at(0).at(0).toString(), typed);
        QCOMPARE(form.message(), QString());
    }

    void fieldIsMaskedAndLimited()
    {
        KeyForm form;
        QCOMPARE(form.findChild<QLineEdit *>("lineKey")->echoMode(), QLineEdit::Password);
        QTest::keyClicks(form.findChild<QLineEdit *>("lineKey"), QString(40, 'k'));
        QCOMPARE(form.findChild<QLineEdit *>("lineKey")->text().size(), 32);
        QVERIFY(form.findChild<TQLButton *>("buttonCommit"));
        QVERIFY(!form.findChild<TQLButton *>("buttonCommit")->icon().isNull());
    }

    // The lines under the field and the button come and go (a notice about
    // once a second while a full server makes room): the field and the
    // button stay where the operator aims, whatever the lines say, at
    // whatever size and font.
    void linesMoveNothing_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("pointSize");  // 0: the default font
        const QString notice =
            QStringLiteral("Connection to 192.168.100.200 closed: the server is full; connecting again ...");
        QTest::newRow("nothing") << QString() << QString() << 0;
        QTest::newRow("notice") << QString() << notice << 0;
        QTest::newRow("message") << KeyForm::refusedText() << QString() << 0;
        QTest::newRow("both") << KeyForm::emptyText() << notice << 0;
        QTest::newRow("a notice longer than its room") << QString() << notice.repeated(4) << 0;
        QTest::newRow("both, large font") << KeyForm::refusedText() << notice << 20;
    }
    void linesMoveNothing()
    {
        QFETCH(QString, message);
        QFETCH(QString, notice);
        QFETCH(int, pointSize);
        KeyForm form;
        if (pointSize > 0) {
            QFont font = form.font();
            font.setPointSize(pointSize);
            form.setFont(font);
        }
        // Room around the box, which the window centres in it.
        form.resize(form.sizeHint().expandedTo(QSize(639, 431)) + QSize(200, 200));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *line = form.findChild<QLineEdit *>("lineKey");
        auto *button = form.findChild<TQLButton *>("buttonCommit");
        const auto where = [&] {
            return qMakePair(QRect(line->mapTo(&form, QPoint()), line->size()),
                             QRect(button->mapTo(&form, QPoint()), button->size()));
        };
        const auto before = where();
        form.setMessage(message);
        form.setNotice(notice);
        QCoreApplication::processEvents();
        QCOMPARE(where(), before);
        // Room for its lines in the font it has.
        for (const char *name : {"labelMessage", "labelNotice"}) {
            auto *label = form.findChild<QLabel *>(name);
            QVERIFY2(label->height() >= QFontMetrics(label->font()).lineSpacing() * KeyForm::LineRoom, name);
        }
        form.setMessage(QString());
        form.setNotice(QString());
        QCoreApplication::processEvents();
        QCOMPARE(where(), before);
    }
};

QTEST_MAIN(tst_KeyForm)
#include "tst_keyform.moc"
