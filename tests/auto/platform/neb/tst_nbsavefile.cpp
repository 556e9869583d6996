#include <neb/nbsavefile.h>

#include <common/testfiles.h>

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

// A write that does not reach the disk whole must leave the old file.
class tst_NBSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void commit_data();
    void commit();
};

void tst_NBSaveFile::commit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("committed");
    // The first row is the case Qt's own commit gets wrong: all of it sits
    // in the buffer until the final flush.
    QTest::newRow("within the buffer, beyond the limit") << 2000 << 1000 << false;
    QTest::newRow("beyond the buffer and the limit") << 100000 << 50000 << false;
    QTest::newRow("within the limit") << 2000 << 4000 << true;
}

void tst_NBSaveFile::commit()
{
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(bool, committed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    const QByteArray old("the old contents");
    QVERIFY(TestFiles::writeFile(path, old));
    {
        TestFiles::FileSizeLimit limited{rlim_t(limit)};
        QVERIFY(limited.ok());
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A write past the buffer goes to the disk at once and comes back
        // short; what sits in the buffer fails only at the commit.
        const bool written = file.write(QByteArray(size, 'x')) == size;
        QCOMPARE(written && NBSaveFile::commit(file), committed);
    }
    QFile read(path);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), committed ? QByteArray(size, 'x') : old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("data.bin")});
}

QTEST_GUILESS_MAIN(tst_NBSaveFile)
#include "tst_nbsavefile.moc"
