/*
 * Checks how NBPassPhrases reads pass phrases from a file of "key = value" lines and falls back to
 * built-in ones for keys the file does not give. Most tests write their own file with write(),
 * announce the warnings they expect, and then build a reader on that path. The last test instead
 * goes through the environment variable and the shared instance().
 */
#include <QtTest>

#include <common/scratchhome.h>
#include <neb/nbpassphrases.h>

class tst_NBPassPhrases : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void defaultsWithoutFile();
    void overrideFile();
    void openFileWarns();
    void damagedLines();
    void oversizedFileIgnored();
    void fileLocation();

private:
    // The default mode is for the owner alone, so that only openFileWarns(), which passes a wider
    // one, meets the warning about open files.
    QString write(const QString &name, const QByteArray &content,
                  QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner);
    QTemporaryDir m_dir;
    ScratchHome m_home;
};

void tst_NBPassPhrases::initTestCase()
{
    // QtTest runs this function first and skips the tests if a check in it fails, so none runs
    // without the scratch home.
    QVERIFY(m_home.apply());
    QVERIFY(m_dir.isValid());
}

QString tst_NBPassPhrases::write(const QString &name, const QByteArray &content, QFile::Permissions perms)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(content);
    f.close();
    // Set explicitly because the mode a new file gets depends on the umask, and the reader looks
    // at the mode.
    f.setPermissions(perms);
    return path;
}

void tst_NBPassPhrases::defaultsWithoutFile()
{
    NBPassPhrases p(m_dir.filePath("missing.conf"));
    QCOMPARE(p.packagePhrase(), QString("QXW_packfile"));
    QCOMPARE(p.streamPhrase(), QString("GUL_zvy"));
    QCOMPARE(p.discoveryPhrase(), QString("VOX_brdkq"));
    QCOMPARE(p.cachePhrase(), QString("JOX_tibbu"));
    QCOMPARE(p.defaultedKeys(), NBPassPhrases::keys());
}

void tst_NBPassPhrases::overrideFile()
{
    const QString path = write("keys.conf", "# site keys\n"
                                            "\n"
                                            "stream_phrase = site stream phrase\n"
                                            "  discovery_phrase=disc=overy  \n"
                                            "; comment\n"
                                            "package_phrase = päck\r\n");
    NBPassPhrases p(path);
    QCOMPARE(p.streamPhrase(), QString("site stream phrase"));
    // The line is split at its first equals sign, so the second one belongs to the value; the
    // blanks around key and value are trimmed.
    QCOMPARE(p.discoveryPhrase(), QString("disc=overy"));
    QCOMPARE(p.packagePhrase(), QString::fromUtf8("päck"));
    QCOMPARE(p.cachePhrase(), QString("JOX_tibbu"));
    QCOMPARE(p.defaultedKeys(), QStringList{"cache_phrase"});
}

void tst_NBPassPhrases::openFileWarns()
{
    const QString path = write("open.conf", "stream_phrase = shared\n",
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("open to group or others \\(mode 644\\)"));
    NBPassPhrases p(path);
    QCOMPARE(p.streamPhrase(), QString("shared"));  // still used
}

void tst_NBPassPhrases::damagedLines()
{
    const QString path = write("damaged.conf", "no equals sign here\n"
                                               "colour = blue\n"
                                               "cache_phrase =\n"
                                               "stream_phrase = ok\n");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("line 1 is not"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("line 2: unknown key colour"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("line 3: cache_phrase is empty"));
    NBPassPhrases p(path);
    QCOMPARE(p.cachePhrase(), QString("JOX_tibbu"));
    QCOMPARE(p.streamPhrase(), QString("ok"));
}

void tst_NBPassPhrases::oversizedFileIgnored()
{
    // The valid first line is followed by 71680 bytes of filler. The default phrase below shows
    // that the whole file is ignored, not read up to a limit.
    const QString path = write("huge.conf", "stream_phrase = x\n" + QByteArray(70 * 1024, '#'));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is larger than"));
    NBPassPhrases p(path);
    QCOMPARE(p.streamPhrase(), QString("GUL_zvy"));
}

void tst_NBPassPhrases::fileLocation()
{
    const QString path = write("env.conf", "discovery_phrase = from env\n");
    // Set before instance() is called, which no earlier test does, so the shared object finds this
    // file.
    qputenv("TQL_KEYS_FILE", QFile::encodeName(path));
    QCOMPARE(NBPassPhrases::filePath(), path);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("built-in defaults in use for package_phrase, "
                                                          "stream_phrase, cache_phrase"));
    QCOMPARE(NBPassPhrases::instance().discoveryPhrase(), QString("from env"));
    // With the variable gone filePath() gives the standard place, which shows that it looks the
    // variable up again on each call.
    qunsetenv("TQL_KEYS_FILE");
    QCOMPARE(NBPassPhrases::filePath(),
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/TQL/keys.conf");
}

QTEST_GUILESS_MAIN(tst_NBPassPhrases)
#include "tst_nbpassphrases.moc"
