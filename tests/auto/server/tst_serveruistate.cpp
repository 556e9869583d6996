// The saved widget state: its bytes, a save that cannot be completed
// (the old state stays), the fallback to "ui_state_new", damaged and foreign
// files, and the state of one loaded form put back on a fresh copy of it.

#include <server/server_uistate.h>

#include <common/messagecapture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The three widgets keep their state in different properties. The label starts as "idle", so that
// text on a fresh copy means that no state was applied. The spin box starts at 0 and goes up to
// 100, so the values 0 to 49 set in the tests are taken unclamped.
const QByteArray Form = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Plant</class>
 <widget class="QWidget" name="Plant">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QLabel" name="status"><property name="text"><string>idle</string></property></widget></item>
   <item><widget class="QLineEdit" name="note"/></item>
   <item><widget class="QSpinBox" name="level"><property name="maximum"><number>100</number></property></widget></item>
  </layout>
 </widget>
</ui>
)";

// The server's copy of the form with its mirror.
struct Copy
{
    // The loader lives only inside this constructor, so the mirror is assigned while both the
    // loader and the widgets it made are there.
    Copy()
    {
        TQLUiLoader loader;
        top.reset(loader.load(Form));
        mirror.assign(&loader, true);
    }
    // Searches below the top widget by type and object name. The result is null when either does
    // not fit, and the tests use it unchecked, so names must be those in Form.
    template <class W>
    W *find(const char *name) const
    {
        return top->findChild<W *>(QLatin1String(name));
    }
    // Declared before the mirror: members are destroyed in reverse order, so the mirror goes while
    // its widgets still exist.
    std::unique_ptr<QWidget> top;
    TQUISync mirror;
};

}  // namespace

// Each Copy stands for one run of the server or for one panel. Tests change widgets, let the
// mirror build a diff, and pass it on through the two state files. They then look at the raw bytes
// or at a fresh Copy.
class tst_ServerUiState : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so every case begins
    // without state files.
    void init();
    void defaultFilesInTheDataFolder();
    void unchangedFormIsTwelveBytes();
    void serverWithoutForm();
    void stateOfAFormComesBack();
    void valueChangedBackIsNotSaved();
    void changeNotYetTakenByADiffIsNotSaved();
    void fallbackToTheNewFile();
    void unusableFiles_data();
    void unusableFiles();
    void failedSaveKeepsTheOldState();
    void newFileThatCannotBeOpened();
    void laterSaveIsWrittenByItsThread();
    void slowDiskHoldsTheWriterNotTheCaller();

private:
    // Needs m_dir, so it can be used only after init() has run.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Makes a new object on each call, so a save and the load after it share nothing but the files
    // on disk.
    ServerUiState files() const { return ServerUiState(path("ui_state"), path("ui_state_new")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ServerUiState::init()
{
    // The new folder is made before the assignment deletes the previous one with its files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_ServerUiState::defaultFilesInTheDataFolder()
{
    ScratchHome home;
    // Comes before the state is constructed, so that its default paths and the folder expected
    // below are both resolved under the scratch home.
    QVERIFY(home.apply());
    const ServerUiState state;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCOMPARE(state.stateFile(), QDir(folder).filePath("ui_state"));
    QCOMPARE(state.stateFileNew(), QDir(folder).filePath("ui_state_new"));
}

void tst_ServerUiState::unchangedFormIsTwelveBytes()
{
    Copy server;
    // The incremental diff is taken first and dropped; the full diff that is saved then has no
    // change to carry.
    server.mirror.buildDiff(false);
    QVERIFY(files().save(server.mirror.buildDiff(true)));
    // Three big-endian words: version 3, a length of 4, and the four zero bytes of a diff without
    // changes. 4 + 4 + 4 gives the twelve bytes.
    QCOMPARE(TestFiles::readFile(path("ui_state")), QByteArray::fromHex("000000030000000400000000"));
    // The file under the new name must be gone after a good save, since a later load would fall
    // back to it.
    QVERIFY(!QFile::exists(path("ui_state_new")));
    // load() gives the diff without the eight bytes of version and length.
    QVERIFY(files().load() == QByteArray(4, '\0'));
}

void tst_ServerUiState::serverWithoutForm()
{
    TQUISync mirror;
    // A mirror without a form gives a null array, which differs from the four zero bytes of an
    // unchanged form.
    QVERIFY(mirror.buildDiff(true).isNull());
    QVERIFY(files().save(mirror.buildDiff(true)));
    // A null array is stored as length ffffffff with nothing behind it, so the file ends after
    // eight bytes.
    QCOMPARE(TestFiles::readFile(path("ui_state")), QByteArray::fromHex("00000003ffffffff"));
    QVERIFY(files().load().isEmpty());
    // The save itself succeeds, but there is nothing to put back, and restore() says so with
    // false.
    QVERIFY(!files().restore(mirror));
}

void tst_ServerUiState::stateOfAFormComesBack()
{
    {
        // This copy lives only in the inner block, so the file is all that reaches the next one.
        Copy server;
        server.find<QLabel>("status")->setText("running");
        server.find<QSpinBox>("level")->setValue(42);
        // The full diff holds only changes that an incremental diff has already taken, so this
        // call has to come before the save.
        server.mirror.buildDiff(false);
        QVERIFY(files().save(server.mirror.buildDiff(true)));
    }
    // A new run loads the form afresh and puts the state back.
    Copy next;
    QCOMPARE(next.find<QLabel>("status")->text(), QStringLiteral("idle"));
    // Connected before the restore, so that an event sent during it is counted too.
    QSignalSpy events(&next.mirror, &TQUISync::objectEvent);
    QVERIFY(files().restore(next.mirror));
    QCOMPARE(next.find<QLabel>("status")->text(), QStringLiteral("running"));
    QCOMPARE(next.find<QSpinBox>("level")->value(), 42);
    QCOMPARE(next.find<QLineEdit>("note")->text(), QString());
    // Nothing is echoed to panels as an operator's action...
    QTest::qWait(250);
    // The event loop has run by now, so an event that was queued or delayed would have been
    // counted as well.
    QCOMPARE(events.count(), 0);
    // ...they get the values as property changes with the next diff.
    const QByteArray diff = next.mirror.buildDiff(false);
    // Four bytes are the size of a diff without changes, so anything longer carries properties.
    QVERIFY(diff.size() > 4);
    // The panel gets only the incremental diff and never sees the state file.
    Copy panel;
    panel.mirror.applyDiff(diff);
    QCOMPARE(panel.find<QLabel>("status")->text(), QStringLiteral("running"));
    QCOMPARE(panel.find<QSpinBox>("level")->value(), 42);
}

void tst_ServerUiState::valueChangedBackIsNotSaved()
{
    Copy server;
    server.find<QLabel>("status")->setText("running");
    // Makes the mirror take "running". Without this call it would never have known the value, and
    // the change back would prove nothing.
    server.mirror.buildDiff(false);
    server.find<QLabel>("status")->setText("idle");
    server.mirror.buildDiff(false);
    QVERIFY(files().save(server.mirror.buildDiff(true)));
    // The full diff compares with the values the form was loaded with, not with the history of
    // changes: back at "idle", the file is again the twelve bytes of an unchanged form.
    QCOMPARE(TestFiles::readFile(path("ui_state")), QByteArray::fromHex("000000030000000400000000"));
}

void tst_ServerUiState::changeNotYetTakenByADiffIsNotSaved()
{
    Copy server;
    server.find<QLabel>("status")->setText("running");
    QVERIFY(files().save(server.mirror.buildDiff(true)));
    // Eight bytes of header and an empty diff of four: "running" is on the widget but not yet in
    // the mirror's state.
    QCOMPARE(TestFiles::readFile(path("ui_state")).size(), 12);
    // The next incremental diff takes it; the next save has it.
    server.mirror.buildDiff(false);
    QVERIFY(files().save(server.mirror.buildDiff(true)));
    QVERIFY(TestFiles::readFile(path("ui_state")).size() > 12);
}

void tst_ServerUiState::fallbackToTheNewFile()
{
    Copy server;
    server.find<QLabel>("status")->setText("from the new file");
    server.mirror.buildDiff(false);
    // Written directly instead of by save(), which would leave the state under the final name.
    QVERIFY(TestFiles::writeFile(path("ui_state_new"), ServerUiState::encode(server.mirror.buildDiff(true))));
    QVERIFY(!QFile::exists(path("ui_state")));
    Copy next;
    QVERIFY(files().restore(next.mirror));
    QCOMPARE(next.find<QLabel>("status")->text(), QStringLiteral("from the new file"));

    // With both present, "ui_state" counts.
    server.find<QLabel>("status")->setText("saved");
    server.mirror.buildDiff(false);
    QVERIFY(TestFiles::writeFile(path("ui_state"), ServerUiState::encode(server.mirror.buildDiff(true))));
    // A fresh copy again, because the one before already shows the text from the new file.
    Copy third;
    QVERIFY(files().restore(third.mirror));
    QCOMPARE(third.find<QLabel>("status")->text(), QStringLiteral("saved"));
}

// All rows are made from one good state by spoiling one part each. An empty message means that the
// file must be passed over without a log line about it.
void tst_ServerUiState::unusableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    Copy server;
    server.find<QLabel>("status")->setText("running");
    server.mirror.buildDiff(false);
    const QByteArray good = ServerUiState::encode(server.mirror.buildDiff(true));

    // One byte short of the eight that version and length need.
    QTest::newRow("7 bytes") << good.left(7) << QString();
    QTest::newRow("version 2") << (QByteArray::fromHex("00000002") + good.mid(4))
                               << "Saved UI state with wrong version, ignore";
    // Bytes 4 to 7 are the length. 7ffffff0 is about 2 GiB and still positive as a signed number,
    // so only a comparison with the real file size exposes it.
    QTest::newRow("length beyond the file")
        << (good.left(4) + QByteArray::fromHex("7ffffff0") + good.mid(8)) << "damaged state";
    // The length word stays as it was and now promises three bytes more than the file has.
    QTest::newRow("cut short") << good.left(good.size() - 3) << "damaged state";
    QByteArray garbage = good;
    // Starts at 8 to leave version and length valid, so the file is read in full and only the diff
    // inside is broken.
    for (int i = 8; i < garbage.size(); ++i)
        garbage[i] = char(0xA5);
    QTest::newRow("damaged diff") << garbage << "damaged state diff";
}

void tst_ServerUiState::unusableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QVERIFY(TestFiles::writeFile(path("ui_state"), bytes));
    MessageCapture log;
    Copy next;
    // The outcome is judged by the label and the log, not by the return value.
    files().restore(next.mirror);
    QCOMPARE(next.find<QLabel>("status")->text(), QStringLiteral("idle"));
    if (message.isEmpty())
        QVERIFY2(log.matching("state").isEmpty(), qPrintable(log.lines().join('\n')));
    else
        QVERIFY2(!log.matching(message).isEmpty(), qPrintable(log.lines().join('\n')));
}

void tst_ServerUiState::failedSaveKeepsTheOldState()
{
    Copy server;
    server.find<QLabel>("status")->setText("kept");
    server.mirror.buildDiff(false);
    QVERIFY(files().save(server.mirror.buildDiff(true)));
    const QByteArray before = TestFiles::readFile(path("ui_state"));

    server.find<QLabel>("status")->setText(QString(4000, QLatin1Char('x')));
    server.mirror.buildDiff(false);
    const QByteArray bigger = server.mirror.buildDiff(true);
    // Starts as true, so the check below cannot pass unless save() really returned false.
    bool saved = true;
    {
        // Room for the old state and 16 bytes more, while the new one has a text of 4000
        // characters: the write begins and breaks off. The block ends the limit before the checks.
        TestFiles::FileSizeLimit disk(before.size() + 16);
        QVERIFY(disk.ok());
        saved = files().save(bigger);
    }
    QVERIFY(!saved);
    QCOMPARE(TestFiles::readFile(path("ui_state")), before);
    QVERIFY2(!QFile::exists(path("ui_state_new")), "a partial file must not stay behind");
    Copy next;
    QVERIFY(files().restore(next.mirror));
    QCOMPARE(next.find<QLabel>("status")->text(), QStringLiteral("kept"));
}

void tst_ServerUiState::newFileThatCannotBeOpened()
{
    Copy server;
    server.mirror.buildDiff(false);
    QVERIFY(files().save(server.mirror.buildDiff(true)));
    const QByteArray before = TestFiles::readFile(path("ui_state"));
    // Opening a folder for writing fails whatever the user's rights are, so the save stops before
    // it has written a byte.
    QVERIFY(QDir(m_dir->path()).mkdir("ui_state_new"));  // not a file: cannot be written
    server.find<QLabel>("status")->setText("lost");
    server.mirror.buildDiff(false);
    MessageCapture log;
    QVERIFY(!files().save(server.mirror.buildDiff(true)));
    QCOMPARE(TestFiles::readFile(path("ui_state")), before);
    QVERIFY(!log.matching("[ServerUiState::save] Error").isEmpty());
}

void tst_ServerUiState::laterSaveIsWrittenByItsThread()
{
    Copy server;
    QByteArray last;
    {
        ServerUiState state(path("ui_state"), path("ui_state_new"));
        server.find<QLabel>("status")->setText("first");
        server.mirror.buildDiff(false);
        const QByteArray first = server.mirror.buildDiff(true);
        state.saveLater(first);
        // The write happens on another thread, so the file is polled until it has the first state.
        QTRY_COMPARE(TestFiles::readFile(path("ui_state")), ServerUiState::encode(first));
        // States handed over one after the other: the last one is on the
        // disk once the state is gone (a stop writes what waits).
        for (int i = 0; i < 50; ++i) {
            server.find<QSpinBox>("level")->setValue(i);
            server.mirror.buildDiff(false);
            last = server.mirror.buildDiff(true);
            state.saveLater(last);
        }
    }
    // Compared once, without waiting: the destructor must have finished the write by now.
    QCOMPARE(TestFiles::readFile(path("ui_state")), ServerUiState::encode(last));
    QVERIFY(!QFile::exists(path("ui_state_new")));
    Copy next;
    QVERIFY(files().restore(next.mirror));
    // The loop's last value; any state left over from earlier in the loop would show a smaller
    // number.
    QCOMPARE(next.find<QSpinBox>("level")->value(), 49);
}

void tst_ServerUiState::slowDiskHoldsTheWriterNotTheCaller()
{
    // A disk that does not take the bytes: "ui_state_new" is a pipe that
    // nobody reads, so the writer waits in its write until the test reads.
    const QByteArray pipePath = QFile::encodeName(path("ui_state_new"));
    QCOMPARE(::mkfifo(pipePath.constData(), 0600), 0);
    // Opened before the writer comes: a non-blocking open for reading returns at once, while an
    // open for writing would wait for a reader. Holding this end also keeps the writer from
    // failing with a broken pipe.
    const int reader = ::open(pipePath.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    QVERIFY(capacity > 0);
    // Gives the number of unread bytes in the pipe, or -1 on an error, which can never equal the
    // capacity.
    const auto waiting = [reader] {
        int n = 0;
        return ::ioctl(reader, FIONREAD, &n) == 0 ? n : -1;
    };

    Copy server;
    // Four times what the pipe holds, for example 262144 characters for 65536 bytes, so the write
    // cannot end until the test reads.
    server.find<QLabel>("status")->setText(QString(4 * capacity, QLatin1Char('x')));
    server.mirror.buildDiff(false);
    const QByteArray stuck = server.mirror.buildDiff(true);
    server.find<QLabel>("status")->setText("after the slow write");
    server.mirror.buildDiff(false);
    const QByteArray next = server.mirror.buildDiff(true);

    MessageCapture log;
    {
        ServerUiState state(path("ui_state"), path("ui_state_new"));
        state.saveLater(stuck);
        // The pipe is full: the writer is held in its write...
        QTRY_COMPARE(waiting(), capacity);
        // ...and the caller hands over the next state and goes on.
        state.saveLater(next);
        // The first state is still on its way into the pipe, so nothing may have appeared under
        // the final name.
        QVERIFY(!QFile::exists(path("ui_state")));

        // The disk takes the bytes; a pipe cannot be synced, so that save
        // fails as a disk that broke would, and the next state is written.
        const int expected = ServerUiState::encode(stuck).size();
        int taken = 0;
        QByteArray buffer(capacity, '\0');
        // Empties the pipe and adds to the running total. The loop ends when read() gives 0 or -1,
        // which on this non-blocking end also means "nothing there just now", so the function is
        // called until the whole first state has come.
        const auto drained = [&] {
            for (ssize_t n; (n = ::read(reader, buffer.data(), size_t(buffer.size()))) > 0;)
                taken += int(n);
            return taken >= expected;
        };
        QTRY_VERIFY(drained());
        // Equality matters: more bytes would mean that part of the next state went into the pipe
        // too.
        QCOMPARE(taken, expected);
        QTRY_COMPARE(TestFiles::readFile(path("ui_state")), ServerUiState::encode(next));
    }
    ::close(reader);
    // Read after the state object is gone, when its thread can add no more lines.
    QVERIFY(!log.matching("[ServerUiState::save] Error: can`t write").isEmpty());
    Copy restored;
    QVERIFY(files().restore(restored.mirror));
    QCOMPARE(restored.find<QLabel>("status")->text(), QStringLiteral("after the slow write"));
}

QTEST_MAIN(tst_ServerUiState)
#include "tst_serveruistate.moc"
