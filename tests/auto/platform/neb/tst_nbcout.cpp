/*
 * Writes lines through NBCout into temporary files and compares the exact bytes that arrive. A
 * line is complete, newline included, once its NBCout object is destroyed, so the tests let the
 * object go before contentOf reads the file back. The debug switch and the JOURNAL_STREAM variable
 * belong to the whole process, so the tests that change them set them back. The last pair of tests
 * needs no file and checks how a Qt message type and category map to a priority.
 */
#include <QtTest>

#include <neb/nbcout.h>

#include <cstdio>
#include <sys/stat.h>

class tst_NBCout : public QObject
{
    Q_OBJECT
private slots:
    void lineForm();
    void debugSwitch();
    void journalPriority_data();
    void journalPriority();
    void qtMessagePriority_data();
    void qtMessagePriority();
};

static QByteArray contentOf(FILE *f)
{
    // The writer left the position behind its last byte, so without the rewind fread would start
    // there and return nothing.
    std::fflush(f);
    std::rewind(f);
    QByteArray out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, int(n));
    return out;
}

void tst_NBCout::lineForm()
{
    FILE *f = std::tmpfile();
    QVERIFY(f);
    {
        NBCout out(f);
        // Not a terminal: styles add nothing.
        out << NBCout::Bold << "Found package for" << 1 << QStringLiteral("x86_64") << NBCout::Default << "("
            << QString::fromUtf8("1.5 KB") << ")";
    }
    // The temporary is destroyed at the end of the statement, which completes this line before the
    // file is read. The bool comes out as a word, and items are parted by one space.
    NBCout(f) << "second" << true << 2.5;
    QCOMPARE(contentOf(f), QByteArray("Found package for 1 x86_64 ( 1.5 KB )\nsecond true 2.5\n"));
    std::fclose(f);
}

void tst_NBCout::debugSwitch()
{
    QVERIFY(NBCout::isDebugEnabled());
    NBCout::setDebugEnabled(false);
    QVERIFY(!NBCout::isDebugEnabled());
    FILE *f = std::tmpfile();
    QVERIFY(f);
    NBCout(f, NBCout::isDebugEnabled()) << "hidden";
    nbDebug() << "hidden too";
    // The switch is static and outlives this test, so it has to be on again at the end:
    // debugSwitch itself begins by expecting it on.
    NBCout::setDebugEnabled(true);
    NBCout(f, NBCout::isDebugEnabled()) << "shown";
    QCOMPARE(contentOf(f), QByteArray("shown\n"));
    std::fclose(f);
}

// The "device:inode" of a file, as systemd names its journal stream.
static QByteArray streamName(FILE *f)
{
    struct stat info
    {};
    // On failure the empty name turns "self" into an empty value, so journalPriority removes the
    // variable and the rows that expect a prefix fail.
    if (::fstat(fileno(f), &info) != 0)
        return QByteArray();
    // Device 5 and inode 42 give "5:42".
    return QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino));
}

void tst_NBCout::journalPriority_data()
{
    QTest::addColumn<QByteArray>("journal");  // JOURNAL_STREAM: "self" names the target
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("priority");  // the statement's own, NBCout::Priority
    QTest::addColumn<QByteArray>("written");
    // newRow data must have the exact type of its column, so the enumerator is stored as int here
    // and cast in the rows below.
    const int none = NBCout::NoPriority;
    QTest::newRow("error by its words")
        << QByteArray("self") << "[ServerStarter] Error: too many failures" << none
        << QByteArray("<3>[ServerStarter] Error: too many failures\n");
    QTest::newRow("warning by its words") << QByteArray("self") << "[ServerStarter] Warning: x" << none
                                          << QByteArray("<4>[ServerStarter] Warning: x\n");
    QTest::newRow("words without a class") << QByteArray("self") << "Error: no pass phrase read" << none
                                           << QByteArray("<3>Error: no pass phrase read\n");
    QTest::newRow("the words win over the statement's")
        << QByteArray("self") << "[X] Error: y" << int(NBCout::Warning) << QByteArray("<3>[X] Error: y\n");
    QTest::newRow("plain line: info")
        << QByteArray("self") << "write fails 0" << none << QByteArray("<6>write fails 0\n");
    QTest::newRow("the statement's priority")
        << QByteArray("self") << "snd: <bus1> - 2 bytes (a202)" << int(NBCout::Debug)
        << QByteArray("<7>snd: <bus1> - 2 bytes (a202)\n");
    QTest::newRow("Error later in the line: info")
        << QByteArray("self") << "[X] read Error: none" << none << QByteArray("<6>[X] read Error: none\n");
    QTest::newRow("unclosed bracket: info")
        << QByteArray("self") << "[X Error: y" << none << QByteArray("<6>[X Error: y\n");
    // The first line decides for the whole text: b and c have no class of their own and still get
    // 3, not the 6 of a plain line.
    QTest::newRow("every line of several")
        << QByteArray("self") << "[X] Error: a\nb\nc" << none << QByteArray("<3>[X] Error: a\n<3>b\n<3>c\n");
    // Standard error redirected away from the journal, or no systemd.
    QTest::newRow("another stream: as it stands")
        << QByteArray("1:1") << "[X] Error: y" << none << QByteArray("[X] Error: y\n");
    QTest::newRow("damaged name: as it stands")
        << QByteArray("self:") << "[X] Error: y" << none << QByteArray("[X] Error: y\n");
    QTest::newRow("no journal: as it stands")
        << QByteArray() << "[X] Error: y" << int(NBCout::Debug) << QByteArray("[X] Error: y\n");
}

// Under systemd the journal takes each line's priority from its "<N>".
void tst_NBCout::journalPriority()
{
    QFETCH(QByteArray, journal);
    QFETCH(QString, text);
    QFETCH(int, priority);
    QFETCH(QByteArray, written);
    FILE *f = std::tmpfile();
    QVERIFY(f);
    journal.replace("self", streamName(f));
    if (journal.isEmpty())
        qunsetenv("JOURNAL_STREAM");
    else
        qputenv("JOURNAL_STREAM", journal);
    // The expected text also tells whether the row names the journal: it begins with the prefix
    // exactly where isJournal must be true.
    QCOMPARE(NBCout::isJournal(f), written.startsWith('<'));
    NBCout(f).withPriority(NBCout::Priority(priority)) << text;
    qunsetenv("JOURNAL_STREAM");
    QCOMPARE(contentOf(f), written);
    std::fclose(f);
}

void tst_NBCout::qtMessagePriority_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<int>("priority");
    QTest::newRow("qDebug") << int(QtDebugMsg) << QByteArray("default") << int(NBCout::Info);
    QTest::newRow("qInfo") << int(QtInfoMsg) << QByteArray("default") << int(NBCout::Info);
    QTest::newRow("qWarning") << int(QtWarningMsg) << QByteArray("default") << int(NBCout::Warning);
    QTest::newRow("qCritical") << int(QtCriticalMsg) << QByteArray("default") << int(NBCout::Error);
    QTest::newRow("qFatal") << int(QtFatalMsg) << QByteArray() << int(NBCout::Critical);
    QTest::newRow("debug lines") << int(QtDebugMsg) << QByteArray("tql.debug") << int(NBCout::Debug);
    QTest::newRow("warning lines") << int(QtDebugMsg) << QByteArray("tql.warning") << int(NBCout::Warning);
    QTest::newRow("error lines") << int(QtDebugMsg) << QByteArray("tql.error") << int(NBCout::Error);
    QTest::newRow("script console") << int(QtDebugMsg) << QByteArray("qml") << int(NBCout::Info);
}

void tst_NBCout::qtMessagePriority()
{
    QFETCH(int, type);
    QFETCH(QByteArray, category);
    QFETCH(int, priority);
    // constData of a null QByteArray points to an empty string, so the qFatal row needs the
    // explicit nullptr to test a message without a category.
    QCOMPARE(int(NBCout::priorityOf(QtMsgType(type), category.isNull() ? nullptr : category.constData())),
             priority);
}

QTEST_APPLESS_MAIN(tst_NBCout)
#include "tst_nbcout.moc"
