#include <QtTest>

#include <common/scratchhome.h>
#include <kel/kelutils.h>

class tst_KelUtils : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void userPath();
    void uniqueName_data();
    void uniqueName();
    void conversions();
    void translations();

private:
    QString m_userHome;  // the home of whoever runs the test
    ScratchHome m_home;
};

void tst_KelUtils::initTestCase()
{
    m_userHome = QDir::homePath();
    QVERIFY(m_home.apply());
    QCoreApplication::setOrganizationName("tql-test");
    QCoreApplication::setApplicationName("tst_kelutils");
}

void tst_KelUtils::userPath()
{
    const QString config = KEL::userPath(0, "server");
    const QString data = KEL::userPath(1, "failures");
    QCOMPARE(QFileInfo(config).fileName(), QStringLiteral("server"));
    QCOMPARE(QFileInfo(config).absolutePath(),
             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    QCOMPARE(QFileInfo(data).absolutePath(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QVERIFY(QFileInfo(config).absolutePath() != QFileInfo(data).absolutePath());
    QVERIFY(QDir(QFileInfo(config).absolutePath()).exists());
    QVERIFY(QDir(QFileInfo(data).absolutePath()).exists());
    QVERIFY(!config.startsWith(m_userHome + "/.config/tql-test"));  // the scratch home
    QCOMPARE(KEL::userPath(1), QFileInfo(data).absolutePath());
}

void tst_KelUtils::uniqueName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("result");
    QTest::newRow("free") << "pin" << QStringList({"other"}) << "pin";
    QTest::newRow("taken") << "pin" << QStringList({"pin"}) << "pin_2";
    QTest::newRow("next free") << "pin" << QStringList({"pin", "pin_2"}) << "pin_3";
    QTest::newRow("numbered base") << "pin_2" << QStringList({"pin", "pin_2"}) << "pin_3";
    QTest::newRow("empty list") << "object" << QStringList() << "object";
}

void tst_KelUtils::uniqueName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, result);
    QCOMPARE(::uniqueName(name, taken), result);
}

// Qt's own texts in a language, and back.
void tst_KelUtils::translations()
{
    const QString cancel = QStringLiteral("Cancel");
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    if (!KEL::loadTranslations("de"))
        QSKIP("Qt's German translation is not installed (qttranslations5-l10n)");
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    QVERIFY(KEL::loadTranslations("de"));  // replaces, does not stack
    KEL::unloadTranslations();
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    KEL::unloadTranslations();  // nothing left to unload
    QVERIFY(!KEL::loadTranslations("xx"));
}

void tst_KelUtils::conversions()
{
    QCOMPARE(QString2int(" 42 "), 42);
    QCOMPARE(QString2int("-7"), -7);
    QCOMPARE(QString2int("0x1F"), 31);
    QCOMPARE(QString2int("abc"), 0);
    QCOMPARE(QString2int(""), 0);
    QCOMPARE(QString2QPointF("1.5; -2"), QPointF(1.5, -2));
    QCOMPARE(QString2QPointF("x;1"), QPointF());
    QCOMPARE(QString2QPointF(""), QPointF());
    QCOMPARE(QPointF2QString(QPointF(0.1234567, 20)), QStringLiteral("0.123457;20"));
}

QTEST_GUILESS_MAIN(tst_KelUtils)
#include "tst_kelutils.moc"
