/*
 * Checks helpers for per-user paths, unique object names, text conversions and loading
 * translations. The first slot moves the home folder to a scratch one and sets the application's
 * names, on which the expected paths depend. Table-driven tests take their rows from the slot with
 * the same name and a _data ending. Loaded translations belong to the whole application, so the
 * tests that load them also unload them before they end.
 */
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
    void qtTranslations();
    void translations_data();
    void translations();

private:
    QString m_userHome;  // the home of whoever runs the test
    // Being a member, it lives as long as the test object and so spans all the test functions.
    ScratchHome m_home;
};

// The real home has to be read before the scratch one is applied, or userPath() would compare the
// scratch home with itself. QStandardPaths builds the application's folders from the two names set
// here.
void tst_KelUtils::initTestCase()
{
    m_userHome = QDir::homePath();
    QVERIFY(m_home.apply());
    QCoreApplication::setOrganizationName("tql-test");
    QCoreApplication::setApplicationName("tst_kelutils");
}

void tst_KelUtils::userPath()
{
    // Kind 0 is the configuration folder and kind 1 the data folder.
    const QString config = KEL::userPath(0, "server");
    const QString data = KEL::userPath(1, "failures");
    QCOMPARE(QFileInfo(config).fileName(), QStringLiteral("server"));
    QCOMPARE(QFileInfo(config).absolutePath(),
             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    QCOMPARE(QFileInfo(data).absolutePath(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QVERIFY(QFileInfo(config).absolutePath() != QFileInfo(data).absolutePath());
    // The test only asks for the paths and creates neither folder itself.
    QVERIFY(QDir(QFileInfo(config).absolutePath()).exists());
    QVERIFY(QDir(QFileInfo(data).absolutePath()).exists());
    QVERIFY(!config.startsWith(m_userHome + "/.config/tql-test"));  // the scratch home
    // Without a name the result is the folder itself.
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
    // A number already at the end is counted on, not extended: pin_2 becomes pin_3 and not
    // pin_2_2.
    QTest::newRow("numbered base") << "pin_2" << QStringList({"pin", "pin_2"}) << "pin_3";
    QTest::newRow("empty list") << "object" << QStringList() << "object";
}

void tst_KelUtils::uniqueName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, result);
    // The leading colons are needed because the slot of the same name hides the free function.
    QCOMPARE(::uniqueName(name, taken), result);
}

// Qt's own texts in a language, and back, also where the programs have no
// translation of it.
void tst_KelUtils::qtTranslations()
{
    const QString cancel = QStringLiteral("Cancel");
    // Looks the text up anew at each call, since the answer changes with the translations loaded.
    const auto text = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    QCOMPARE(text(), cancel);
    QTemporaryDir none;
    QVERIFY(none.isValid());
    // The folder is empty, so the result is 0 even where Qt's own German texts get loaded: the
    // count leaves those out.
    QCOMPARE(KEL::loadTranslations("de", none.path()), 0);
    if (text() == cancel) {
        // QSKIP leaves the function at once, so unloading has to come first.
        KEL::unloadTranslations();
        QSKIP("Qt's German translation is not installed (qttranslations5-l10n)");
    }
    QCOMPARE(text(), QStringLiteral("Abbrechen"));
    KEL::loadTranslations("de", none.path());  // replaces, does not stack
    KEL::unloadTranslations();
    // One unload after two loads is enough to get the English text back.
    QCOMPARE(text(), cancel);
    KEL::unloadTranslations();  // nothing left to unload
    QCOMPARE(KEL::loadTranslations("xx", none.path()), 0);
    QCOMPARE(text(), cancel);
    KEL::unloadTranslations();
}

void tst_KelUtils::conversions()
{
    QCOMPARE(QString2int(" 42 "), 42);
    QCOMPARE(QString2int("-7"), -7);
    // The 0x prefix selects base 16: 1 * 16 + 15 = 31.
    QCOMPARE(QString2int("0x1F"), 31);
    QCOMPARE(QString2int("abc"), 0);
    QCOMPARE(QString2int(""), 0);
    QCOMPARE(QString2QPointF("1.5; -2"), QPointF(1.5, -2));
    // One unreadable coordinate voids the pair: the result is (0, 0) and not (0, 1).
    QCOMPARE(QString2QPointF("x;1"), QPointF());
    QCOMPARE(QString2QPointF(""), QPointF());
    // Six significant digits are kept, so 0.1234567 is rounded to 0.123457.
    QCOMPARE(QPointF2QString(QPointF(0.1234567, 20)), QStringLiteral("0.123457;20"));
}

void tst_KelUtils::translations_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("header");
    const QString status = QStringLiteral("No package on server");
    const QString header = QStringLiteral("Send speed");
    QTest::newRow("German: both components") << "de" << 2 << "Kein Paket auf dem Server"
                                             << "Sendegeschwindigkeit";
    QTest::newRow("Austrian German falls back to German") << "de_AT" << 2 << "Kein Paket auf dem Server"
                                                          << "Sendegeschwindigkeit";
    // Only the header is translated here, so the status keeps its source text.
    QTest::newRow("French: one component") << "fr" << 1 << status << "Vitesse d'envoi";
    QTest::newRow("Italian: none, texts as written") << "it" << 0 << status << header;
}

void tst_KelUtils::translations()
{
    QFETCH(QString, language);
    QFETCH(int, files);
    QFETCH(QString, status);
    QFETCH(QString, header);
    const auto translated = [](const char *context, const char *text) {
        return QCoreApplication::translate(context, text);
    };
    QCOMPARE(KEL::loadTranslations(language, QStringLiteral(TEST_TRANSLATIONS)), files);
    QCOMPARE(translated("RemoteClient", "No package on server"), status);
    QCOMPARE(translated("DevicesList", "Send speed"), header);
    // Another context keeps its text.
    QCOMPARE(translated("ClientsList", "Send speed"), QStringLiteral("Send speed"));
    KEL::unloadTranslations();
    QCOMPARE(translated("RemoteClient", "No package on server"), QStringLiteral("No package on server"));
    QCOMPARE(translated("DevicesList", "Send speed"), QStringLiteral("Send speed"));
    // The install's folder is the one beside the programs' folder.
    QCOMPARE(KEL::translationsPath(),
             QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../translations")));
}

// A QCoreApplication is enough, as nothing here opens a window.
QTEST_GUILESS_MAIN(tst_KelUtils)
#include "tst_kelutils.moc"
