/*
 * Checks how a machine id is found, stored and turned into a key. loadMachineId tries a list of
 * system files in order and turns to a fallback file when none holds a valid id, creating or
 * replacing that file as needed. The tests feed it files in a temporary directory, while
 * machineKey and machineID run on the real lookup after initTestCase has applied the scratch home.
 */
#include <QtTest>

#include <common/scratchhome.h>
#include <neb/nbsysteminfo.h>

#include <sys/stat.h>

class tst_NBSystemInfo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stableAcrossCalls();
    void systemFileWins();
    void damagedSystemFileSkipped();
    void fallbackCreatedOwnerOnlyAndReused();
    void damagedFallbackReplaced();
    void keyDependsOnId();

private:
    QString write(const QString &name, const QByteArray &content);
    QTemporaryDir m_dir;
    ScratchHome m_home;
};

void tst_NBSystemInfo::initTestCase()
{
    QVERIFY(m_home.apply());
    QVERIFY(m_dir.isValid());
}

// Returns a null string if the file cannot be opened. The file is closed, and so flushed, when f
// goes out of scope, before the caller reads it.
QString tst_NBSystemInfo::write(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(content);
    return path;
}

void tst_NBSystemInfo::stableAcrossCalls()
{
    const QString key = NBSystemInfo::machineKey();
    QCOMPARE(key.size(), 32);
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(key).hasMatch());
    QCOMPARE(NBSystemInfo::machineKey(), key);
    QCOMPARE(NBSystemInfo::machineID(), NBSystemInfo::machineID());
    QVERIFY(!NBSystemInfo::osVersion().isEmpty());
    QCOMPARE(NBSystemInfo::hostName(), QSysInfo::machineHostName());
}

void tst_NBSystemInfo::systemFileWins()
{
    // Upper-case digits and a trailing newline are accepted, but the id comes back as 32
    // lower-case digits.
    const QString sys = write("sys-id", "0123456789ABCDEF0123456789abcdef\n");
    const QString fallback = m_dir.filePath("unused/machine-id");
    QCOMPARE(NBSystemInfo::loadMachineId({sys}, fallback), QString("0123456789abcdef0123456789abcdef"));
    QVERIFY(!QFile::exists(fallback));
}

void tst_NBSystemInfo::damagedSystemFileSkipped()
{
    const QString empty = write("empty-id", "");
    const QString garbage = write("garbage-id", "not an id at all\n");
    const QString good = write("good-id", "ffffffffffffffffffffffffffffffff");
    // The good file stands last, so a missing, an empty and a malformed one must each be passed
    // over without ending the search.
    QCOMPARE(NBSystemInfo::loadMachineId({m_dir.filePath("missing"), empty, garbage, good},
                                         m_dir.filePath("unused2/machine-id")),
             QString(32, 'f'));
}

void tst_NBSystemInfo::fallbackCreatedOwnerOnlyAndReused()
{
    // The directories data/TQL do not exist yet; the call has to make them.
    const QString fallback = m_dir.filePath("data/TQL/machine-id");
    const QString id = NBSystemInfo::loadMachineId({m_dir.filePath("missing")}, fallback);
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
    struct stat st
    {};
    QCOMPARE(::stat(QFile::encodeName(fallback).constData(), &st), 0);
    // The mask drops the file type bits. A file created with 0666 under a umask of 022 would show
    // 0644 and fail.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // With no system files listed, the id can come only from the fallback, so it must match what
    // was stored.
    QCOMPARE(NBSystemInfo::loadMachineId({}, fallback), id);
    // No temporary files are left beside it.
    QCOMPARE(QDir(m_dir.filePath("data/TQL")).entryList(QDir::Files), QStringList{"machine-id"});
}

void tst_NBSystemInfo::damagedFallbackReplaced()
{
    const QString fallback = write("broken-fallback", "xyz");
    // The test fails if this warning does not come, so replacing a damaged id may not happen
    // silently.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("holds no machine id"));
    const QString id = NBSystemInfo::loadMachineId({}, fallback);
    QCOMPARE(id.size(), 32);
    QCOMPARE(NBSystemInfo::loadMachineId({}, fallback), id);
}

void tst_NBSystemInfo::keyDependsOnId()
{
    const QByteArray a = NBSystemInfo::machineDigest(QString(32, 'a'));
    QCOMPARE(a.size(), 32);
    QCOMPARE(NBSystemInfo::machineDigest(QString(32, 'a')), a);
    QVERIFY(NBSystemInfo::machineDigest(QString(32, 'b')) != a);
    // The key is not the raw id.
    QVERIFY(!a.toHex().contains(QByteArray(32, 'a')));
}

QTEST_GUILESS_MAIN(tst_NBSystemInfo)
#include "tst_nbsysteminfo.moc"
