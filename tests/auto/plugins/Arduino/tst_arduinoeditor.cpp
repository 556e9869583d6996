// The sketch editor window on a real X screen (Xvfb; offscreen without
// one): the sketch file and its template, builds through the stand-in IDE
// (output, outcome, a failed save, a build in progress), the serial monitor
// on a pty pair (hex and text both ways, CR and LF, a refused token), Burn
// around an open monitor port, Help's address and the session file.
#include <Arduino/arduinoeditor.h>
#include <Arduino/arduinoide.h>

#include <common/arduinoidetree.h>
#include <common/boxanswerer.h>
#include <common/deviceend.h>
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <common/xscreen.h>
#include <device_widget/devicewidget.h>
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>
#include <neb/nbbroadcast.h>

#include <QDesktopServices>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Handed to XSCREEN_TEST_MAIN at the end of the file. initTestCase() only prints it when it is not
// empty, so a run without an X screen goes on instead of failing.
QString g_screenError;

// Takes the place of the browser in help(). QDesktopServices calls the handler by its slot name,
// which is why this small class needs Q_OBJECT and why open() has to stay a slot taking a QUrl.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

}  // namespace

class tst_ArduinoEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchHome> m_home;
    // One folder serves the whole run, and sketches stay in it from test to test. Each test
    // therefore uses a sketch name of its own; a new test that reused one would start with the
    // text an earlier test saved.
    QTemporaryDir m_dir;
    QString m_ide;

    QString argsFile() const { return m_dir.filePath(QStringLiteral("args")); }
    std::unique_ptr<ArduinoEditor> editor(const QString &sketch)
    {
        // The first argument list is the one Compile runs and the second the one Burn runs. The
        // port "p" is only compared with the recorded arguments, so it need not name a real
        // device.
        auto w = std::make_unique<ArduinoEditor>();
        w->setIde(m_ide, {"--verify", sketch}, {"--port", "p", "--upload", sketch});
        w->load(sketch);
        w->show();
        return w;
    }
    // The device widget of w with the pty's near end open.
    bool openPort(ArduinoEditor &w, const QString &link)
    {
        // Asks again on each poll until the widget reports the port as open, because one call to
        // open() may not be enough. The result is false if that has not happened when the time
        // runs out.
        return waitUntil(
            [&] {
                if (!w.widgetDevice->isOpened())
                    w.widgetDevice->open(link);
                return w.widgetDevice->isOpened();
            },
            5000);
    }

private slots:
    void initTestCase()
    {
        // The scratch home is set up before any editor exists, because editors keep a session file
        // under the user's path. It is held in a member so that it lasts until the last test is
        // done.
        m_home = std::make_unique<ScratchHome>();
        QVERIFY(m_home->apply());
        QVERIFY(m_dir.isValid());
        NBBroadcast::setLoopbackOnlyDefault(true);
        QVERIFY(ArduinoIdeTree::make(m_dir.filePath(QStringLiteral("ide")), QStringLiteral(TQL_FAKE_IDE)));
        m_ide = ArduinoIdeTree::programPath(m_dir.filePath(QStringLiteral("ide")));
        ArduinoIde::trust(m_ide);
        // Set once for the run: the IDE processes inherit the variable, and each one overwrites
        // the same file.
        qputenv("TQL_FAKE_IDE_ARGS", QFile::encodeName(argsFile()));
        if (!g_screenError.isEmpty())
            qInfo().noquote() << "without an X screen:" << g_screenError;
    }

    void missingSketchGetsTheTemplate()
    {
        const QString path = m_dir.filePath(QStringLiteral("new/new.ino"));
        // Only the folder is made. Loading must create the sketch as an empty file while the
        // template exists just in the document; the template reaches the disk when saveSketch() is
        // called.
        QDir().mkpath(m_dir.filePath(QStringLiteral("new")));
        auto w = editor(path);
        QVERIFY(QFile::exists(path));
        QCOMPARE(TestFiles::readFile(path), QByteArray());
        QCOMPARE(w->codeEdit->document()->toPlainText(), ArduinoEditor::newSketch());
        QCOMPARE(ArduinoEditor::newSketch().count(QLatin1Char('\n')), 11);
        QVERIFY(w->saveSketch());
        QCOMPARE(TestFiles::readFile(path), ArduinoEditor::newSketch().toUtf8());
    }

    void sketchTextUpToAZero()
    {
        const QString path = m_dir.filePath(QStringLiteral("zero.ino"));
        // The length is given because the text holds a zero byte: 15 characters, the zero and 7
        // more make 23. Without it the array would end at the zero and the test would prove
        // nothing.
        QVERIFY(TestFiles::writeFile(path, QByteArray("void setup() {}\0garbage", 23)));
        auto w = editor(path);
        QCOMPARE(w->codeEdit->document()->toPlainText(), QStringLiteral("void setup() {}"));
    }

    // A sketch the user may not write still shows; saving it fails with a
    // message, and a build then starts no IDE.
    void readOnlySketch()
    {
        const QString path = m_dir.filePath(QStringLiteral("locked.ino"));
        QVERIFY(TestFiles::writeFile(path, "void loop() {}\n"));
        QFile::setPermissions(path, QFile::ReadOwner);
        // Permission bits do not stop a superuser from writing. In that case the failed save
        // cannot be brought about, so the test is skipped.
        if (QFileInfo(path).isWritable())
            QSKIP("running as a user who may write any file");
        auto w = editor(path);
        QCOMPARE(w->codeEdit->document()->toPlainText(), QStringLiteral("void loop() {}\n"));
        BoxAnswerer answerer;
        QFile::remove(argsFile());
        // Both signs are checked: the return value says that nothing was started, and the missing
        // arguments file confirms it from the IDE's side. The old text in the sketch shows that
        // the failed save did not damage it.
        QCOMPARE(w->execArduino({"--verify"}), ArduinoIde::NotStarted);
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(!QFile::exists(argsFile()));
        QCOMPARE(TestFiles::readFile(path), QByteArray("void loop() {}\n"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    // A sketch that cannot be written starts no IDE.
    void unwritableSketch()
    {
        // The parent folders are left out on purpose, so neither loading nor saving can create the
        // file. The editor still has to open and show the template.
        const QString path = m_dir.filePath(QStringLiteral("no/such/folder/x.ino"));
        auto w = editor(path);
        QCOMPARE(w->codeEdit->document()->toPlainText(), ArduinoEditor::newSketch());
        // Made after the editor, so it counts only the message that the Compile action brings up.
        BoxAnswerer answerer;
        QFile::remove(argsFile());
        w->actionCompile->trigger();
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(!QFile::exists(argsFile()));
        QVERIFY(!QFile::exists(path));
    }

    void compile_data()
    {
        QTest::addColumn<QByteArray>("exit");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("fails") << QByteArray("1") << true << "Failed (exit code 1)";
        QTest::newRow("done") << QByteArray("0") << true << "Done";
        // No program reads the exit code in this row, as the path given to setIde() names nothing
        // that exists.
        QTest::newRow("no IDE") << QByteArray("0") << false << "Could not start the IDE";
    }
    void compile()
    {
        QFETCH(QByteArray, exit);
        QFETCH(bool, present);
        const QString path = m_dir.filePath(QStringLiteral("blink.ino"));
        auto w = editor(path);
        w->codeEdit->document()->setPlainText(QStringLiteral("void loop() { /* edited */ }\n"));
        if (!present)
            w->setIde(m_dir.filePath(QStringLiteral("nothing")), {"--verify", path}, {});
        qputenv("TQL_FAKE_IDE_EXIT", exit);
        QFile::remove(argsFile());
        // The output is read straight after this call with no waiting, so the test relies on
        // trigger() returning only when the build has ended.
        w->actionCompile->trigger();
        const QString output = w->textDebug->toPlainText();
        QFETCH(QString, outcome);
        // The outcome must be the very last line with no line feed after it; a trailing one would
        // make the last part of the split empty.
        QCOMPARE(output.split(QLatin1Char('\n')).last(), outcome);
        // The edited text is on disk in all three rows, even where the IDE cannot start: saving
        // comes before the start.
        QCOMPARE(TestFiles::readFile(path), QByteArray("void loop() { /* edited */ }\n"));
        if (present) {
            QVERIFY(output.contains(QLatin1String("fake ide: building 2 arguments")));
            QVERIFY(output.contains(QLatin1String("fake ide: warning from the compiler")));
            QCOMPARE(ArduinoIdeTree::recordedArguments(argsFile()), (QStringList{"--verify", path}));
        }
        qunsetenv("TQL_FAKE_IDE_EXIT");
    }

    // While a build runs, neither another build nor closing happens.
    void buildInProgress()
    {
        const QString path = m_dir.filePath(QStringLiteral("slow.ino"));
        auto w = editor(path);
        qputenv("TQL_FAKE_IDE_DELAY_MS", "400");
        // Both flags begin with the value that fails the checks below, so the test also fails if
        // the timer never fires.
        bool closed = true;
        bool compileEnabled = true;
        // Fires about 100 ms into a build that takes at least 400 ms. This works only because
        // execArduino() keeps handling events while it waits for the IDE.
        QTimer::singleShot(100, w.get(), [&] {
            compileEnabled = w->actionCompile->isEnabled();
            closed = w->close();
        });
        // Returns the IDE's exit code, which is 0 here because TQL_FAKE_IDE_EXIT is not set.
        QCOMPARE(w->execArduino({"--verify"}), 0);
        qunsetenv("TQL_FAKE_IDE_DELAY_MS");
        QVERIFY(!closed);
        QVERIFY(!compileEnabled);
        QVERIFY(w->isVisible());
        // The action must come back once the build is over, or the user could build only once per
        // window.
        QVERIFY(w->actionCompile->isEnabled());
    }

    void sendBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<bool>("cr");
        QTest::addColumn<bool>("lf");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("bad");
        // Tokens may be parted by several blanks or tabs, may carry a 0x prefix and may have a
        // single digit: 0x0D, 0a, FF and 1 become the bytes 0d 0a ff 01.
        QTest::newRow("hex tokens") << " 0x0D 0a\tFF  1 " << true << false << false
                                    << QByteArray("\x0d\x0a\xff\x01") << "";
        QTest::newRow("hex with LF") << " 0x0D 0a\tFF  1 " << true << false << true
                                     << QByteArray("\x0d\x0a\xff\x01\x0a") << "";
        QTest::newRow("text with CR LF") << "AT" << false << true << true << QByteArray("AT\r\n") << "";
        // The degree sign is U+00B0 and takes two bytes in UTF-8, so two characters become three
        // bytes.
        QTest::newRow("utf-8") << "t°" << false << false << false << QByteArray("t\xc2\xb0") << "";
        // One bad token refuses the whole line: neither the valid 01 before it nor the line feed
        // asked for may appear in the bytes.
        QTest::newRow("no hex number") << "01 0g 02" << true << false << true << QByteArray() << "0g";
        // Hexadecimal 100 is 256, one more than a byte can hold.
        QTest::newRow("above a byte") << "100" << true << false << false << QByteArray() << "100";
        QTest::newRow("bare prefix") << "0x" << true << false << false << QByteArray() << "0x";
        // Empty text is no error: the call succeeds with no bytes, and in the next row with just
        // the line end asked for.
        QTest::newRow("empty") << "" << false << false << false << QByteArray() << "";
        QTest::newRow("empty, CR") << "" << true << true << false << QByteArray("\r") << "";
    }
    void sendBytes()
    {
        QFETCH(QString, text);
        QFETCH(bool, hex);
        QFETCH(bool, cr);
        QFETCH(bool, lf);
        QFETCH(QString, bad);
        QByteArray bytes;
        QString refused;
        // The call must return true exactly when no bad token is expected.
        QCOMPARE(ArduinoEditor::sendBytes(text, hex, cr, lf, &bytes, &refused), bad.isEmpty());
        QTEST(bytes, "bytes");
        QCOMPARE(refused, bad);
    }

    // The monitor on a real line: what is sent reaches the far end, what
    // the far end writes shows, in hex or as text; a refused line sends
    // nothing.
    void serialMonitor()
    {
        // The editor opens the pair's link as its serial port while the test reads and writes at
        // the second end, playing the device.
        PtyPair pty;
        const QString link = m_dir.filePath(QStringLiteral("ttyACM_sketch"));
        QVERIFY2(pty.start(link), qPrintable(pty.error()));
        qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(link));
        DeviceEnd end;
        QVERIFY(end.open(pty.second()));
        auto w = editor(m_dir.filePath(QStringLiteral("monitor.ino")));
        QVERIFY(openPort(*w, link));

        w->buttonHex->setChecked(true);
        w->buttonLF->setChecked(true);
        w->comboSend->setEditText(QStringLiteral("0x0D 0a\tFF  1"));
        QTest::keyClick(w->comboSend->lineEdit(), Qt::Key_Return);
        // Four tokens and the line feed from the LF button make the five bytes waited for.
        QCOMPARE(end.read(5, 5000).toHex(' '), QByteArray("0d 0a ff 01 0a"));
        // The history keeps the line as it was typed, tab and double blank included, not the bytes
        // made from it.
        QCOMPARE(w->comboSend->itemText(0), QStringLiteral("0x0D 0a\tFF  1"));

        BoxAnswerer answerer;
        end.clear();
        // The first token is valid, yet it must not be sent: the far end listens for 300 ms and
        // has to receive nothing.
        w->comboSend->setEditText(QStringLiteral("01 zz"));
        QTest::keyClick(w->comboSend->lineEdit(), Qt::Key_Return);
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(answerer.texts.first().contains(QLatin1String("\"zz\"")));
        QCOMPARE(end.read(1, 300), QByteArray());

        w->checkReadHex->setChecked(true);
        QVERIFY(end.write(QByteArray("\x41\x0a")));
        // The received line feed is shown as the number 0a. The line break after it ends the piece
        // of data and does not come from that byte, as the "hex with zero" row of
        // receivedText_data() shows.
        QVERIFY(waitUntil([&] { return w->textSerial->toPlainText() == QLatin1String("41 0a\n"); }, 5000));
        // Emptied so that the next comparison can again be with the whole text.
        w->buttonReadClear->click();
        QVERIFY(w->textSerial->toPlainText().isEmpty());
        w->checkReadHex->setChecked(false);
        QVERIFY(end.write(QByteArray("OK\n")));
        QVERIFY(waitUntil([&] { return w->textSerial->toPlainText() == QLatin1String("OK\n"); }, 5000));

        // Burn gives the port to the upload and takes it back.
        QSignalSpy closed(w->widgetDevice, &DeviceWidget::closed);
        QSignalSpy opened(w->widgetDevice, &DeviceWidget::opened);
        QFile::remove(argsFile());
        w->actionBurn->trigger();
        // The second recorded argument is the "p" from editor(), which shows that Burn used the
        // upload list. value() gives an empty string if nothing was recorded, so the test fails
        // without reading past the list.
        QCOMPARE(ArduinoIdeTree::recordedArguments(argsFile()).value(1), QStringLiteral("p"));
        // The port may come back some time after trigger() returns, so the test waits for both the
        // state and the signal.
        QVERIFY(waitUntil([&] { return w->widgetDevice->isOpened() && !opened.isEmpty(); }, 5000));
        QCOMPARE(closed.size(), 1);
        // A port that reports itself open is not enough: new data has to arrive and show in the
        // window too.
        QVERIFY(end.write(QByteArray("again")));
        QVERIFY(
            waitUntil([&] { return w->textSerial->toPlainText().endsWith(QLatin1String("again")); }, 5000));

        w->widgetDevice->close();
        QVERIFY(waitUntil([&] { return !w->widgetDevice->isOpened(); }, 5000));
        // The spy still holds the reopening from the first upload, which would otherwise count as
        // a new one.
        opened.clear();
        w->actionBurn->trigger();
        // A port that was closed before Burn must stay closed. The wait is expected to run out,
        // which is why its result is negated.
        QVERIFY(!waitUntil([&] { return !opened.isEmpty() || w->widgetDevice->isOpened(); }, 300));
        qunsetenv("TQL_EXTRA_SERIAL_PORTS");
    }

    void receivedText_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("text");
        QTest::newRow("hex") << QByteArray("\x41\x0a") << true << "41 0a\n";
        QTest::newRow("hex CR LF") << QByteArray("\x0d\x0a") << true << "0d 0a\n";
        // The length is needed because the first byte is zero. In hex a zero is shown like any
        // other byte, while in the text row below it ends the text and "cd" is dropped.
        QTest::newRow("hex with zero") << QByteArray("\x00\xff", 2) << true << "00 ff\n";
        QTest::newRow("text up to a zero") << QByteArray("ab\0cd", 5) << false << "ab";
    }
    void receivedText()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, hex);
        QTEST(ArduinoEditor::receivedText(data, hex), "text");
    }

    void referenceUrl_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<QString>("url");
        QTest::newRow("member") << "https://ref.test/en/Reference/" << QStringList{"Serial", "print"}
                                << "https://ref.test/en/Reference/Serial/print";
        QTest::newRow("no scope") << "http://ref.test/en/Reference/" << QStringList{}
                                  << "http://ref.test/en/Reference/";
        // Question marks and hash signs are encoded so that they stay part of the path, and the
        // words "." and ".." are left out so that they cannot change the folder.
        QTest::newRow("odd words") << "https://ref.test/en/Reference/" << QStringList{"a?b#c", "..", "x", "."}
                                   << "https://ref.test/en/Reference/a%3Fb%23c/x";
        // A base that is neither http nor https gives an empty address, whatever the scope.
        QTest::newRow("file base") << "file:///etc/" << QStringList{"passwd"} << "";
        QTest::newRow("no scheme") << "/en/Reference/" << QStringList{"x"} << "";
    }
    void referenceUrl()
    {
        QFETCH(QString, root);
        QFETCH(QStringList, scope);
        // Fully encoded, so that %3F and %23 can be seen in the result.
        QTEST(ArduinoEditor::referenceUrl(root, scope).toString(QUrl::FullyEncoded), "url");
    }

    void help()
    {
        UrlCatcher catcher;
        // Only https is caught, so the test depends on the default reference address using that
        // scheme.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        auto w = editor(m_dir.filePath(QStringLiteral("help.ino")));
        w->codeEdit->document()->setPlainText(QStringLiteral("Serial.pri"));
        QTextCursor cursor(w->codeEdit->document());
        cursor.movePosition(QTextCursor::End);
        // The cursor above is a separate object; moving it has no effect on the editor until it is
        // set here. Help then finds it at the end of "Serial.pri".
        w->codeEdit->setTextCursor(cursor);
        w->actionHelp->trigger();
        QCOMPARE(catcher.urls.size(), 1);
        QVERIFY(
            catcher.urls.first().toString().startsWith(QLatin1String(ArduinoEditor::DefaultReferenceRoot)));
        // The catcher is a local object, so it must be unregistered before it goes away.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    // The session keeps the font, the buttons and the send history (three
    // entries in one value); closing with unsaved text asks, and Discard
    // loses the text.
    void sessionAndClosing()
    {
        const QString sessionPath = KEL::userPath(0, QStringLiteral("session_TQ_Arduino.conf"));
        // Editors from earlier tests may have left a session behind, and this test must start
        // without one.
        QFile::remove(sessionPath);
        const QString path = m_dir.filePath(QStringLiteral("session.ino"));
        {
            // Lives in a block of its own so that it is gone before the second editor reads the
            // session.
            auto w = editor(path);
            QFont font(QStringLiteral("DejaVu Sans"), 13);
            w->codeEdit->setEditorFont(font);
            w->buttonCR->setChecked(true);
            w->comboSend->clear();
            w->comboSend->addItems({"third", "second", "first"});
            w->codeEdit->document()->setPlainText(QStringLiteral("unsaved"));
            QSignalSpy closed(w.get(), &ArduinoEditor::closed);
            // Cancel must keep the window open. The same answerer is then switched to Discard,
            // which lets it close.
            BoxAnswerer answerer(QMessageBox::Cancel);
            QVERIFY(!w->close());
            QCOMPARE(answerer.texts.size(), 1);
            answerer.setAnswer(QMessageBox::Discard);
            QVERIFY(w->close());
            // wait() counts only signals sent after it is called, so closed() is expected from the
            // event loop and not from within close().
            QVERIFY(closed.wait(5000));
        }
        // Loading created the file empty, and Discard must leave it so.
        QCOMPARE(TestFiles::readFile(path), QByteArray());
        QNBConfig stored(sessionPath);
        // The font is stored as a single string and the history as a list, whose entries are
        // joined by %|% in the raw value.
        QCOMPARE(stored.getValue(QStringLiteral("editor_font")).type(), QStringLiteral("s"));
        QCOMPARE(stored.getValue(QStringLiteral("sended")).type(), QStringLiteral("l"));
        QCOMPARE(stored.value(QStringLiteral("sended")), QStringLiteral("third%|%second%|%first"));
        auto w = editor(path);
        QCOMPARE(w->codeEdit->editorFont().pointSize(), 13);
        QVERIFY(w->buttonCR->isChecked());
        QStringList history;
        for (int i = 0; i < w->comboSend->count(); ++i)
            history << w->comboSend->itemText(i);
        QCOMPARE(history, (QStringList{"third", "second", "first"}));
    }

    // The history kept is bounded.
    void historyIsBounded()
    {
        auto w = editor(m_dir.filePath(QStringLiteral("history.ino")));
        // All the lines differ, so the count is held down by the limit and not by the merging of
        // equal entries. The test opens no port: a line enters the history without one.
        for (int i = 0; i < ArduinoEditor::MaxHistory + 20; ++i) {
            w->comboSend->setEditText(QStringLiteral("line %1").arg(i));
            QTest::keyClick(w->comboSend->lineEdit(), Qt::Key_Return);
        }
        QCOMPARE(w->comboSend->count(), ArduinoEditor::MaxHistory);
    }
};

XSCREEN_TEST_MAIN(tst_ArduinoEditor, 1024, 768, g_screenError)

#include "tst_arduinoeditor.moc"
