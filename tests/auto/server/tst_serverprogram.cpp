// The TQL_Server program itself, started by the test with its per-user
// files in a private folder: command line, password, configuration, the
// start-failure counter across crashes, the headless server that clients
// reach, and the server as systemd runs it (its lines' journal priorities,
// the state it tells the service manager). It listens on the server's
// fixed port (and the demo rows use the demo's fixed line), so it runs
// alone.

#include "serverprobe.h"
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <kel/qnbconfig.h>
#include <server/admin_password.h>
#include <shared/tqassembly.h>
#include <shared/tqbase.h>
#include <shared/tqlserverdata.h>
#include <shared/tqprotocol.h>
#include <shared/tqserver.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

using namespace TQProtocol;

namespace {

// What a one-shot run left behind: its exit code and its two output streams as text. The code
// keeps -1 when the program did not start, crashed, or had to be killed, so a comparison with 0 or
// 1 also fails in those cases.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

QString program()
{
    return TestProcess::binary(QStringLiteral("TQL_Server"));
}

// Runs a one-shot command to its end.
Result run(const QStringList &args, const QByteArray &input = QByteArray())
{
    TestProcess p;
    Result r;
    // Nothing ran, so the defaults go back: code -1 and two empty texts. The caller's first check
    // on the code then fails.
    if (!p.startAndWait(program(), args))
        return r;
    // The input goes in before the channel is closed, and the close is what gives the program its
    // end of input. With the default empty input it reads the end at once, which
    // passwordNotGiven() relies on.
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        p.killAndWait();
    // A program killed after the 60 s above ends by a signal, which QProcess reports as CrashExit.
    // It comes out as -1 and cannot be taken for an exit code of its own.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.output());
    r.err = QString::fromUtf8(p.errorOutput());
    return r;
}

// Starts a server that is left running, its standard error kept as it
// comes.
bool startServer(TestProcess &server, const QStringList &args = {QStringLiteral("--no-graphics")})
{
    return server.startAndWait(program(), args);
}

// Starts the server with its standard output and error as one stream, as
// systemd connects a service's to the journal, and JOURNAL_STREAM set: "own"
// names that stream (its device and inode, as systemd names it), anything
// else is taken as it stands (a stream that is not the server's).
bool startUnderJournal(TestProcess &server, const QString &stream, const QStringList &args)
{
    // Both outputs must share one pipe, because the shell command below takes the identity of
    // descriptor 2 alone. With separate pipes JOURNAL_STREAM would name standard error and not
    // standard output.
    server.setProcessChannelMode(QProcess::MergedChannels);
    // For "own" the shell works the name out itself: stat inherits the server's later descriptor
    // 2, and -L follows the /proc link to the pipe, giving its device and inode as "device:inode".
    // Descriptor 1 would not do, since inside $(...) it is the substitution's own pipe. Another
    // value is put in single quotes, so 1:1 becomes '1:1'.
    const QString naming = stream == QLatin1String("own")
                               ? QStringLiteral("$(stat -L -c %d:%i /proc/self/fd/2)")
                               : QLatin1Char('\'') + stream + QLatin1Char('\'');
    // The program is passed as $0 and its arguments as "$@", so spaces in them survive the shell.
    // The exec replaces the shell and keeps its process id, so signals and the exit code belong to
    // the server and not to a shell around it.
    return server.startAndWait(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("export JOURNAL_STREAM=%1; exec \"$0\" \"$@\"").arg(naming), program()}
            + args);
}

// The service manager's end of systemd's notification protocol: a datagram
// socket whose path a server started with notifyEnvironment() sends its
// state to.
class NotifySocket
{
public:
    // Binds the socket before a server is started. On a failure m_fd stays or becomes -1, so a
    // caller has to ask isValid() before using the object.
    explicit NotifySocket(const QString &path)
        : m_path(path)
    {
        // A socket file left at this path would make bind() fail with "address in use", even with
        // nobody listening on it.
        QFile::remove(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The path has to fit in sun_path with room for its ending zero, which the zeroed
        // structure supplies. A path exactly as long as the array is refused too.
        if (size_t(name.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Non-blocking, because received() reads until recv() fails: on a blocking socket that
        // last call would wait for a datagram that may not come. Close-on-exec keeps the
        // descriptor out of the programs started by the test.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Closing a bound socket leaves its file in place, so the file is removed here for the
        // next row, which uses the same path.
        QFile::remove(m_path);
    }
    bool isValid() const { return m_fd >= 0; }
    // A process environment set on a QProcess replaces the inherited one as a whole. It therefore
    // starts from the test's own environment, so that the server keeps the scratch folders'
    // locations, and adds NOTIFY_SOCKET to it.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), m_path);
        return environment;
    }
    // Every datagram so far, each as one text.
    QStringList received()
    {
        char buffer[4096];
        for (;;) {
            // One recv() on a datagram socket takes one message, so messages sent one after the
            // other do not run together. That lets a test look at how the first one begins.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            m_received << QString::fromUtf8(buffer, int(n));
        }
        // What was read earlier stays in the list, so a text found once is found again by later
        // calls, and first() remains the first message the server sent.
        return m_received;
    }
    // Whether a datagram holds text.
    bool has(const QString &text) { return !received().filter(text).isEmpty(); }

private:
    QString m_path;
    int m_fd = -1;
    QStringList m_received;
};

}  // namespace

// Each test function starts the built program as a separate process and judges it by exit code,
// output, files and network answers. The functions share one scratch folder, which init() clears
// of the server's files before each data row, so a row must prepare what it needs and may not
// count on an earlier one.
class tst_ServerProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void versions();
    void usage();
    void optionPriority_data();
    void optionPriority();
    void passwordGiven();
    void passwordFromStandardInput_data();
    void passwordFromStandardInput();
    void passwordFromTerminal();
    void passwordConfirmedOnATerminal_data();
    void passwordConfirmedOnATerminal();
    void passwordNotGiven();
    void passwordTypedTwice_data();
    void passwordTypedTwice();
    void emptyPassword();
    void configurationNotWritable();
    void headlessFreshStart();
    void versionsComeFirst();
    void failuresCountedAcrossCrashes_data();
    void failuresCountedAcrossCrashes();
    void counterNotWritable();
    void portTaken_data();
    void portTaken();
    void cloudName_data();
    void cloudName();
    void journalPriorities_data();
    void journalPriorities();
    void serviceManagerHearsTheState_data();
    void serviceManagerHearsTheState();

private:
    // Sets up what a row's start needs: "no project" (a fresh install),
    // "stand-by" (the counter at the limit) or "demo" (the demo package on
    // its line, with the simulator at the far end); the arguments for the
    // server.
    QStringList prepare(const QString &state);

    // Opens the file anew at each call, so it shows what a program that has just ended wrote
    // there. The text is the salted entry and not the pass phrase; compare it through
    // AdminPassword::matches().
    QString storedPassword() const { return QNBConfig(m_config).value(QStringLiteral("admin_passwd")); }

    // Declared first and so destroyed last: the folder outlives the members below, whose files and
    // line ends lie in it.
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    QString m_config;                     // the "server" file
    QString m_failures;                   // the "failures" file
    QString m_package;                    // the default project package
    // The line and the simulator are members because they have to go on after prepare() has
    // returned, for as long as the row's server runs. Members are destroyed in reverse order, so
    // the simulator goes before its line.
    PtyPair m_line;                       // the demo rows' line and simulator
    TestProcess m_device;
};

void tst_ServerProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(program()));
    // The programs started here inherit the locations.
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    // These paths spell out where the program looks inside the scratch home. If the program's
    // folder layout changes, init() has to follow as well, or rows will see each other's files.
    m_config = m_dir.filePath(QStringLiteral("config/TQL/TQL_Server/server"));
    m_failures = m_dir.filePath(QStringLiteral("data/TQL/TQL_Server/failures"));
    m_package = m_dir.filePath(QStringLiteral("data/TQL/TQL_Server/data.baf"));
}

// Qt Test calls this before each test function and each data row. Whole folders are removed and
// not just files, which also clears the folders that configurationNotWritable() and
// counterNotWritable() put where a file belongs. Folders that do not exist yet are no error.
void tst_ServerProgram::init()
{
    QDir(m_dir.filePath(QStringLiteral("config/TQL/TQL_Server"))).removeRecursively();
    QDir(m_dir.filePath(QStringLiteral("data/TQL/TQL_Server"))).removeRecursively();
}

void tst_ServerProgram::versions()
{
    // Compared as a whole, spaces included. The Qt version is the one the test itself runs with,
    // so test and server have to load the same Qt. The other numbers are written out, and they are
    // repeated in usage(), versionsComeFirst() and, for TQL, journalPriorities_data().
    const QString expected = QStringLiteral("Versions:\n  NEB 3.14.1\n   Qt %1\n  KEL 2.21.1\n  TQL 1.1.5\n"
                                            "  Ui sync 3\n  Network 1\n")
                                 .arg(QString::fromLatin1(qVersion()));
    for (const QString &option : {QStringLiteral("-v"), QStringLiteral("--version")}) {
        const Result r = run({option});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, expected);
    }
    // One-shot commands write nothing.
    QVERIFY(!QFile::exists(m_config));
}

void tst_ServerProgram::usage()
{
    // The complete help text, compared character by character on standard output: a new option or
    // a changed word in the program has to be entered here too.
    const QString expected =
        QStringLiteral("TQL Server\n"
                       "Versions:\n"
                       "  TQL: 1.1.5\n"
                       "  NEB: 3.14.1\n"
                       "  KEL: 2.21.1\n"
                       "\n"
                       "Usage: TQL_Server [-hnrc] [--no-graphics] [--reservation] [*.baf]\n"
                       "       TQL_Server --passwd\n"
                       "       TQL_Server --passwd <admin-passphrase>\n"
                       "\n"
                       "Details:\n"
                       "-h --help          - display this message and exit\n"
                       "-n --no-graphics   - start with hidden window (but also need some Gui QPA)\n"
                       "-r --reservation   - enable reservation mechanism\n"
                       "*.baf              - path to .baf file\n"
                       "-p --passwd        - set admin password and exit; without \"admin-passphrase\" (or with \"-\")\n"
                       "                     it is asked for without echo, or read as one line from standard input\n"
                       "-c --cloud         - show cloud name and exit\n");
    for (const QString &option : {QStringLiteral("-h"), QStringLiteral("--help")}) {
        const Result r = run({option});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, expected);
    }
}

void tst_ServerProgram::optionPriority_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstLine");
    // The options come in the order opposite to their priority, so a program that simply took the
    // first one would fail: "-h -v" must print the versions.
    QTest::newRow("version before help") << QStringList{"-h", "-v"} << "Versions:";
    QTest::newRow("compacted") << QStringList{"-hv"} << "Versions:";
    // The pass phrase "x" is complete here, so the command could be carried out. Help must win,
    // and the test's last check sees that no configuration was written.
    QTest::newRow("help before passwd") << QStringList{"--passwd", "x", "--help"} << "TQL Server";
    QTest::newRow("help before cloud") << QStringList{"-c", "-h"} << "TQL Server";
}

void tst_ServerProgram::optionPriority()
{
    QFETCH(QStringList, args);
    QFETCH(QString, firstLine);
    const Result r = run(args);
    QCOMPARE(r.code, 0);
    // Section 0 to 0 is the text before the first line end, enough to tell the versions block from
    // the help text.
    QCOMPARE(r.out.section(QLatin1Char('\n'), 0, 0), firstLine);
    QVERIFY(!QFile::exists(m_config));
}

void tst_ServerProgram::passwordGiven()
{
    const QString phrase = QStringLiteral("given secret");
    const Result r = run({QStringLiteral("--passwd"), phrase});
    QCOMPARE(r.code, 0);
    // The hash computed here is what a client sends to log in. The stored entry is salted, so it
    // cannot be compared with the hash directly; matches() applies the entry's own salt.
    const NBByteArray hash = passwordHash(NBString(phrase));
    QVERIFY(AdminPassword::fromConfigText(storedPassword()).matches(hash));
    // Neither the pass phrase nor the hash tools send is kept or shown.
    const QString all = QString::fromUtf8(TestFiles::readFile(m_config)) + r.out + r.err;
    QVERIFY(!all.contains(phrase));
    QVERIFY(!all.contains(QString::fromLatin1(hash.toHex()), Qt::CaseInsensitive));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mask leaves the owner's bits out, so the result is empty just when group and others have
    // no access. Mode 0600 passes, while 0640 would leave ReadGroup in the result.
    QCOMPARE(QFile::permissions(m_config) & others, QFile::Permissions());

    // Again: the entry is replaced, with a new salt.
    const QString first = storedPassword();
    QCOMPARE(run({QStringLiteral("-p"), phrase}).code, 0);
    // The same pass phrase has to give a different entry. An equal text would mean that the salt
    // was reused or that the second command did not write at all.
    QVERIFY(storedPassword() != first);
    QVERIFY(AdminPassword::fromConfigText(storedPassword()).matches(hash));
    QCOMPARE(QString::fromUtf8(TestFiles::readFile(m_config)).count(QStringLiteral("admin_passwd")), 1);
}

void tst_ServerProgram::passwordFromStandardInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("phrase");
    // Input with two lines: the first is the pass phrase and the second must have no part in it.
    QTest::newRow("--passwd last") << QStringList{"--passwd"} << QByteArray("piped secret\nnot this\n")
                                   << "piped secret";
    // A line end of carriage return and line feed must be taken off whole. A carriage return left
    // on the phrase would give another hash, and the match would fail.
    QTest::newRow("-p last") << QStringList{"-p"} << QByteArray("piped secret\r\n") << "piped secret";
    // No line end at all, so the end of input has to complete the line. The letters outside ASCII
    // check that the bytes are read as UTF-8.
    QTest::newRow("dash") << QStringList{"--passwd", "-"} << QByteArray("ünïcode") << "ünïcode";
}

void tst_ServerProgram::passwordFromStandardInput()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, phrase);
    const Result r = run(args, input);
    QCOMPARE(r.code, 0);
    QVERIFY(AdminPassword::fromConfigText(storedPassword()).matches(passwordHash(NBString(phrase))));
    QVERIFY(!(r.out + r.err).contains(phrase));
}

void tst_ServerProgram::passwordFromTerminal()
{
    PtyTerminal terminal;
    QVERIFY2(terminal.open(), qPrintable(terminal.error()));

    TestProcess p;
    // Standard input alone is the terminal. Standard error stays a pipe, so the prompts are
    // awaited there and do not mix with what the terminal shows.
    p.setStandardInputFile(terminal.slavePath());
    QVERIFY(p.startAndWait(program(), {QStringLiteral("--passwd")}));
    // Typing waits for the prompt. Characters that reach a terminal before echo is switched off
    // are shown by the terminal itself, and the check on shown() below would then fail.
    QVERIFY(p.waitForErrorOutput("pass phrase: ", 30000));
    QVERIFY(terminal.typeAtPace("typed secret\n"));
    QVERIFY(p.waitForErrorOutput("Repeat the pass phrase: ", 30000));
    QVERIFY(terminal.typeAtPace("typed secret\n"));
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);

    // What the terminal showed: the line end, not the pass phrase.
    const QByteArray shown = terminal.shown();
    QVERIFY2(!shown.contains("typed"), shown.constData());
    // The echo is back for whoever uses the terminal next.
    termios settings;
    QVERIFY(terminal.settings(&settings));
    // Echo is a setting of the terminal and not of the process, so it outlasts the program.
    // Without being restored it would leave the user's shell typing blind.
    QVERIFY(settings.c_lflag & ECHO);
    QVERIFY(AdminPassword::fromConfigText(storedPassword())
                .matches(passwordHash(NBString(QStringLiteral("typed secret")))));
}

// On a terminal as a person runs it: the program says what it stored and
// where, in plain lines (no escape sequence where no style was asked for),
// with the warning first when run as root.
void tst_ServerProgram::passwordConfirmedOnATerminal_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("said");
    const QString stored = QStringLiteral("Administrator password stored in %1 - a running server takes it "
                                          "at its next start");
    // The %1 is filled with the configuration's path in the test, since m_config is not a fixed
    // location. An empty "typed" column means that the phrase is in the arguments and no prompt is
    // awaited.
    QTest::newRow("given") << QStringList{"--passwd", "given secret"} << QByteArray() << stored;
    QTest::newRow("typed") << QStringList{"--passwd"} << QByteArray("typed secret\n") << stored;
    QTest::newRow("empty") << QStringList{"--passwd", ""} << QByteArray()
                           << QStringLiteral("Empty pass phrase stored: administrator access stays closed");
}

void tst_ServerProgram::passwordConfirmedOnATerminal()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, typed);
    QFETCH(QString, said);
    PtyTerminal terminal;
    QVERIFY2(terminal.open(), qPrintable(terminal.error()));
    TestProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A terminal type that can show colours. With it, the lack of escape sequences below is the
    // program's own choice and not due to a terminal that has none.
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    p.setProcessEnvironment(env);
    p.setStandardInputFile(terminal.slavePath());
    // Standard output goes to the terminal this time, so shown() holds the program's messages,
    // while the prompts still go to the error pipe and stay out of the comparison.
    p.setStandardOutputFile(terminal.slavePath(), QIODevice::Append);
    QVERIFY(p.startAndWait(program(), args));
    if (!typed.isEmpty()) {
        QVERIFY(p.waitForErrorOutput("pass phrase: ", 30000));
        QVERIFY(terminal.typeAtPace(typed));
        QVERIFY(p.waitForErrorOutput("Repeat the pass phrase: ", 30000));
        QVERIFY(terminal.typeAtPace(typed));
    }
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray shown = terminal.shown();
    QVERIFY2(!shown.contains('\x1b'), shown.toHex(' ').constData());
    // A terminal normally turns a line feed into carriage return and line feed, hence the optional
    // \r. The line ends shown for the typed entries give empty parts, which are skipped, so that
    // just the program's own lines remain.
    QStringList lines =
        QString::fromUtf8(shown).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    // Run as root, the program puts a warning first. It is checked and taken off, so that the
    // comparison below can demand exactly one remaining line for every user.
    if (::getuid() == 0 && !lines.isEmpty())
        QCOMPARE(lines.takeFirst(), QStringLiteral("Attention, root user!"));
    QCOMPARE(lines, QStringList{said.arg(m_config)});
}

// Asked twice at a terminal, typed at a person's pace: two entries that
// differ, or a second one that never comes, store nothing and say so; the
// password stored before stays.
void tst_ServerProgram::passwordTypedTwice_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");  // empty: the terminal ends (Ctrl+D) instead
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");  // on standard error; empty: stored
    QTest::newRow("the same twice") << QByteArray("new secret\n") << QByteArray("new secret\n") << 0 << "";
    // The same letters with two of them swapped: the lengths are equal, so just a comparison of
    // the contents finds the difference.
    QTest::newRow("a typing mistake") << QByteArray("new secret\n") << QByteArray("new secert\n") << 1
                                      << "Error: the two pass phrases differ - nothing stored";
    // An empty line is an entry that differs, while the end of input in the next row is no entry
    // at all. The two have messages of their own.
    QTest::newRow("the second one empty") << QByteArray("new secret\n") << QByteArray("\n") << 1
                                          << "Error: the two pass phrases differ - nothing stored";
    QTest::newRow("not repeated") << QByteArray("new secret\n") << QByteArray() << 1
                                  << "Error: the pass phrase was not repeated - nothing stored";
}

void tst_ServerProgram::passwordTypedTwice()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, code);
    QFETCH(QString, said);
    // A password is stored first, so that a refused change can be told from an empty
    // configuration.
    QCOMPARE(run({QStringLiteral("--passwd"), QStringLiteral("old secret")}).code, 0);
    const QString before = storedPassword();
    PtyTerminal terminal;
    QVERIFY2(terminal.open(), qPrintable(terminal.error()));
    TestProcess p;
    p.setStandardInputFile(terminal.slavePath());
    QVERIFY(p.startAndWait(program(), {QStringLiteral("--passwd")}));
    QVERIFY(p.waitForErrorOutput("Administrator pass phrase: ", 30000));
    QTest::qWait(1500);  // a person reads the prompt first
    QVERIFY(terminal.typeAtPace(first));
    QVERIFY(p.waitForErrorOutput("Repeat the pass phrase: ", 30000));
    QTest::qWait(1500);
    // Ctrl+D at the start of a line: the terminal's end of input.
    QVERIFY(terminal.typeAtPace(second.isEmpty() ? QByteArray("\x04") : second));
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), code);
    const QString err = QString::fromUtf8(p.errorOutput());
    // The line feed belongs to the typing and not to the pass phrase, so it is taken off before
    // hashing.
    const QString phrase = QString::fromUtf8(first.trimmed());
    if (said.isEmpty()) {
        QVERIFY(AdminPassword::fromConfigText(storedPassword()).matches(passwordHash(NBString(phrase))));
    } else {
        QVERIFY2(err.contains(said), qPrintable(err));
        // Comparing the entry's text is stricter than matching the old phrase: every write takes a
        // new salt, so even storing "old secret" again would show here.
        QCOMPARE(storedPassword(), before);
    }
    // Neither entry shows anywhere.
    const QByteArray shown = terminal.shown();
    QVERIFY2(!shown.contains("secret") && !shown.contains("secert"), shown.constData());
    QVERIFY(!err.contains(QStringLiteral("secret")) && !err.contains(QStringLiteral("secert")));
    termios settings;
    QVERIFY(terminal.settings(&settings));
    QVERIFY(settings.c_lflag & ECHO);
}

void tst_ServerProgram::passwordNotGiven()
{
    const Result r = run({QStringLiteral("--passwd")});  // standard input closed at once
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("no pass phrase read")));
    QVERIFY(storedPassword().isEmpty());
}

void tst_ServerProgram::emptyPassword()
{
    const Result r = run({QStringLiteral("--passwd"), QString()});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QLatin1String("administrator access stays closed")));
    // An empty pass phrase given on purpose is stored: the entry has text, yet it counts as not
    // set. This differs from passwordNotGiven(), where nothing was read, nothing is stored and the
    // exit code is 1.
    QVERIFY(!storedPassword().isEmpty());
    QVERIFY(!AdminPassword::fromConfigText(storedPassword()).isSet());
}

void tst_ServerProgram::configurationNotWritable()
{
    // A folder at the file's place makes opening it for writing fail for root as well, whom
    // missing write permission would not stop.
    QVERIFY(QDir().mkpath(m_config));  // a folder where the file should be
    const Result r = run({QStringLiteral("--passwd"), QStringLiteral("secret")});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("not stored")));

    // The same obstacle for a normal start: the server has to end by itself with code 1, and name
    // the file, instead of running without a configuration.
    TestProcess server;
    QVERIFY(startServer(server));
    QVERIFY(server.waitForFinished(30000));
    QCOMPARE(server.exitCode(), 1);
    QVERIFY(QString::fromUtf8(server.errorOutput())
                .contains(QStringLiteral("[ServerStarter] Error: can`t open \"%1\", exit").arg(m_config)));
}

void tst_ServerProgram::headlessFreshStart()
{
    if (ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    TestProcess server;
    QVERIFY(startServer(server));
    // This line is the signal that the start is complete. The files and the port are looked at
    // after it, since before it they might not be there yet.
    QVERIFY(server.waitForErrorOutput("Server started as main", 30000));
    // The defaults a first start writes, compared as the whole file. An entry for the
    // administrator password must not be among them, which is why the notice below is expected.
    const QString expected = QStringLiteral("baf_path = %1\nmax_failures = 3\nlog_add_time = 0\n"
                                            "log_add_dev = 1\nlog_io = 1\nreservation = 0\nmax_log_kb = 65\n")
                                 .arg(m_package);
    QCOMPARE(QString::fromUtf8(TestFiles::readFile(m_config)), expected);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(m_config) & others, QFile::Permissions());
    // The counter is raised at the start and not at a failure, so a server that dies without
    // warning has already been counted. An orderly stop sets it back to 0, see
    // failuresCountedAcrossCrashes().
    QCOMPARE(TestFiles::readFile(m_failures), QByteArray("1"));
    QCOMPARE(server.errorOutput().count("Administrator password not set"), 1);

    ServerProbe panel;
    QVERIFY(panel.connect());
    panel.identify(TQServer::RoleGui);
    // The keep-alive is answered in kind, which shows that the identification before it was
    // accepted: a panel needs no key on a fresh install.
    panel.send(DataPacket::KeepAlive);
    QCOMPARE(panel.next(), packetId(DataPacket::KeepAlive));
    ServerProbe admin;
    QVERIFY(admin.connect());
    // The hash of an empty text must not open an installation that has no password. The refusal is
    // the first packet to arrive, then the connection is closed, and the server itself keeps
    // running.
    admin.identify(TQServer::RoleAdmin, passwordHash(NBString()));
    QCOMPARE(admin.next(), packetId(AdminPacket::AdminPasswordRefused));
    QVERIFY(admin.waitLost());
    QCOMPARE(server.state(), QProcess::Running);
}

// What a normal start prints, standard output and error as one stream:
// the versions block first, notices such as the built-in key phrases' after.
void tst_ServerProgram::versionsComeFirst()
{
    if (ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    TestProcess server;
    // One pipe for both outputs keeps the order in which the lines were written. Two pipes would
    // give no way to tell which of two lines came first.
    server.setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY(startServer(server));
    QVERIFY(server.waitForOutput("Server started as main", 30000));
    QStringList lines;
    for (const TestProcess::Line &line : server.lines())
        lines << QString::fromUtf8(line.text);
    QVERIFY2(!lines.isEmpty(), "no output");
    QCOMPARE(lines.first(), QStringLiteral("Versions:"));
    QCOMPARE(lines.mid(1, 6), (QStringList{"  NEB 3.14.1", QStringLiteral("   Qt %1").arg(qVersion()),
                                           "  KEL 2.21.1", "  TQL 1.1.5", "  Ui sync 3", "  Network 1"}));
    // The scratch home has no key file: the notice is there, after the block.
    int notice = -1;
    // The loop ends at the first match because notice is then no longer negative. Without a match
    // it stays -1 and fails the check below.
    for (int i = 0; i < lines.size() && notice < 0; ++i)
        if (lines.at(i).contains(QLatin1String("[NBPassPhrases::instance] built-in defaults in use")))
            notice = i;
    // The versions block takes the indexes 0 to 6, the title and six lines, so the notice may
    // stand at 7 at the earliest.
    QVERIFY2(notice > 6, qPrintable(lines.mid(0, 12).join(QLatin1Char('\n'))));
}

void tst_ServerProgram::failuresCountedAcrossCrashes_data()
{
    QTest::addColumn<bool>("crash");
    QTest::newRow("killed") << true;
    // A service manager's stop (systemctl restart): no failure.
    QTest::newRow("stopped by SIGTERM") << false;
}

void tst_ServerProgram::failuresCountedAcrossCrashes()
{
    QFETCH(bool, crash);
    if (ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    // Three starts in a row on the same files. Killed, they leave the counter at 1, 2 and 3.
    // Stopped by SIGTERM, each sets it back to 0, so each start reads 1 again.
    for (int start = 1; start <= 3; ++start) {
        TestProcess server;
        QVERIFY(startServer(server));
        QVERIFY(server.waitForErrorOutput("Server started as main", 30000));
        QCOMPARE(TestFiles::readFile(m_failures), QByteArray::number(crash ? start : 1));
        QVERIFY(!server.errorOutput().contains("standby"));
        if (crash) {
            // SIGKILL cannot be caught, so the server has no chance to reset its counter. This
            // stands for a crash.
            server.killAndWait();
        } else {
            ::kill(pid_t(server.processId()), SIGTERM);
            QVERIFY(server.waitForExit(30000));
            QVERIFY2(server.exitStatus() == QProcess::NormalExit && server.exitCode() == 0,
                     server.errorOutput().right(3000).constData());
            QCOMPARE(TestFiles::readFile(m_failures), QByteArray("0"));
        }
    }
    // The counterpart of the stand-by check below: after three orderly stops a fourth start is a
    // normal one.
    if (!crash) {
        TestProcess server;
        QVERIFY(startServer(server));
        QVERIFY(server.waitForErrorOutput("Server started as main", 30000));
        QVERIFY(!server.errorOutput().contains("standby"));
        // Not stand-by: it looks for its package (none here, a fresh one).
        QVERIFY(server.errorOutput().contains("[ServerStarter] No project yet: " + m_package.toUtf8()));
        return;
    }
    // The fourth start finds the limit: it stays up without a project.
    TestProcess standby;
    QVERIFY(startServer(standby));
    QVERIFY(standby.waitForErrorOutput("Server started as main", 30000));
    // The counter stands at 3, which is the max_failures of the default configuration. This start
    // therefore loads no project and leaves the counter at 3 instead of raising it to 4.
    QVERIFY(standby.errorOutput().contains("[ServerStarter] Error: too many failures, standby ..."));
    QVERIFY(!standby.errorOutput().contains("loadBAF"));
    QCOMPARE(TestFiles::readFile(m_failures), QByteArray("3"));
    // Stand-by still serves the port: a panel can connect and gets its keep-alive answered.
    ServerProbe client;
    QVERIFY(client.connect());
    client.identify(TQServer::RoleGui);
    client.send(DataPacket::KeepAlive);
    QCOMPARE(client.next(), packetId(DataPacket::KeepAlive));
}

void tst_ServerProgram::counterNotWritable()
{
    QVERIFY(QDir().mkpath(m_failures));  // a folder where the counter should be
    TestProcess server;
    QVERIFY(startServer(server));
    QVERIFY(server.waitForFinished(30000));
    QCOMPARE(server.exitCode(), 1);
    QVERIFY(QString::fromUtf8(server.errorOutput())
                .contains(QStringLiteral("[ServerStarter] Error: can`t open \"%1\", exit").arg(m_failures)));
}

void tst_ServerProgram::portTaken_data()
{
    QTest::addColumn<bool>("relay");  // the project reaches its panels through a relay too
    QTest::newRow("no relay: nothing to serve") << false;
    QTest::newRow("relay: serves through it") << true;
}

void tst_ServerProgram::portTaken()
{
    QFETCH(bool, relay);
    // The test holds the server's port itself for the rest of the function, since the object
    // closes it when it is destroyed. If listen() fails, somebody else has the port and the
    // message would not be the test's doing.
    QTcpServer holder;
    if (!holder.listen(QHostAddress::Any, TQNetworkTypes::DefaultTcpPort))
        QSKIP("port 13361 is taken by another program");
    QTemporaryDir work;
    TQL::ServerData data;
    // A relay that is not there: the server keeps trying it.
    data.projectProperties =
        PropertyStorage(QVariantMap{{"cloud_enabled", relay}, {"cloud_address", "127.0.0.1:1"}});
    const QString dat = work.filePath(QStringLiteral("project.dat"));
    QVERIFY(data.save(dat));
    // Packed to the default place, where the server finds it without an argument. init() removed
    // the folder, so it has to be made first.
    QVERIFY(QDir().mkpath(QFileInfo(m_package).path()));
    TQAssembly assembly;
    QVERIFY(assembly.pack(m_package, {dat}, {}));

    TestProcess server;
    QVERIFY(startServer(server));
    if (relay) {
        QVERIFY(server.waitForErrorOutput("Server started as main", 30000));
        QVERIFY(server.errorOutput().contains(" - Can`t listen on port 13361"));
        // The wait is meant to run out: the server has to be still there 1.5 s after its failed
        // listen, as the relay gives it a way to reach panels.
        QVERIFY(!server.waitForExit(1500));
        QCOMPARE(server.state(), QProcess::Running);
        return;
    }
    // With neither port nor relay the server has to give up by itself. A server that stays up
    // would fail here after 10 s.
    QVERIFY(server.waitForExit(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 1);
    QVERIFY2(server.errorOutput().contains("port 13361 is taken and no cloud relay is set up"),
             server.errorOutput().right(2000).constData());
}

void tst_ServerProgram::cloudName_data()
{
    QTest::addColumn<QList<QVariantMap>>("datFiles");  // project properties per ".dat", in package order
    QTest::addColumn<QString>("address");              // empty: cloud disabled
    const QVariantMap on{{"cloud_enabled", true}, {"cloud_address", "relay.example:13600"}};
    const QVariantMap off{{"cloud_enabled", false}, {"cloud_address", "relay.example:13600"}};
    const QVariantMap onEmpty{{"cloud_enabled", true}, {"cloud_address", ""}};
    // A null QString stands for a disabled cloud, and the "" of the last row for an enabled one
    // whose address is empty. The test tells them apart with isNull(), so the two must not be
    // swapped.
    QTest::newRow("no package") << QList<QVariantMap>() << QString();
    QTest::newRow("enabled") << QList<QVariantMap>{on} << "relay.example:13600";
    QTest::newRow("disabled") << QList<QVariantMap>{off} << QString();
    // The second file has the cloud enabled, so a program that went through all of them would
    // print a name here.
    QTest::newRow("only the first .dat counts") << QList<QVariantMap>{off, on} << QString();
    QTest::newRow("empty relay address") << QList<QVariantMap>{onEmpty} << "";
}

void tst_ServerProgram::cloudName()
{
    QFETCH(QList<QVariantMap>, datFiles);
    QFETCH(QString, address);
    // With no files listed nothing is packed, and the command runs without a package, which has to
    // read as disabled and still end with code 0.
    if (!datFiles.isEmpty()) {
        QTemporaryDir work;
        QStringList files;
        for (int i = 0; i < datFiles.size(); ++i) {
            TQL::ServerData data;
            data.projectProperties = PropertyStorage(datFiles.at(i));
            files << work.filePath(QStringLiteral("project%1.dat").arg(i));
            QVERIFY(data.save(files.last()));
        }
        QVERIFY(QDir().mkpath(QFileInfo(m_package).path()));
        TQAssembly assembly;
        QVERIFY(assembly.pack(m_package, files, {}));
    }
    const Result r = run({QStringLiteral("--cloud")});
    QCOMPARE(r.code, 0);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (::getuid() == 0)
        QCOMPARE(lines.takeFirst(), QStringLiteral("Attention, root user!"));
    if (address.isNull()) {
        QCOMPARE(lines, QStringList{QStringLiteral("Cloud disabled in project!")});
        return;
    }
    // The name is the relay's address, an at sign and this computer's own name. In the link it is
    // percent-encoded, which turns the colon before the port into %3A and the at sign into %40.
    const QString name = address + QLatin1Char('@') + getThisCloudName();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), name);
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("/panor/?address=")
                                  + QString::fromLatin1(QUrl::toPercentEncoding(name))),
             qPrintable(lines.at(1)));
    // With an empty address the name begins with the at sign, so the link's value has to begin
    // with %40.
    if (address.isEmpty())
        QVERIFY(lines.at(1).contains(QLatin1String("?address=%40")));
    // The unpacked project does not stay behind.
    const QStringList left = QDir(m_dir.filePath(QStringLiteral("tmp")))
                                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

// An empty list means that the preparation failed. A successful one holds at least --no-graphics,
// so callers can test it with isEmpty(). The state "no project" needs nothing more, because init()
// has already cleared the folders.
QStringList tst_ServerProgram::prepare(const QString &state)
{
    QStringList args{QStringLiteral("--no-graphics")};
    if (state == QLatin1String("stand-by")) {
        // 3 is the default max_failures, so the next start finds the limit reached without three
        // servers having to be killed first.
        if (!QDir().mkpath(QFileInfo(m_failures).path()) || !TestFiles::writeFile(m_failures, "3"))
            return QStringList();
    } else if (state == QLatin1String("demo")) {
        const QString demo = QStringLiteral(TQL_DEMO_DIR);
        QDir().mkpath(demo + QStringLiteral("/run"));
        const QString deviceEnd = m_dir.filePath(QStringLiteral("tty-device"));
        // What an earlier demo row left is taken down first, the simulator before the line it has
        // open. The server's end has a fixed path in the demo folder and is removed so that the
        // new line can take it.
        m_device.killAndWait();
        m_line.stop();
        QFile::remove(demo + QStringLiteral("/run/tty-server"));
        if (!m_line.start(demo + QStringLiteral("/run/tty-server"), deviceEnd)) {
            qWarning().noquote() << m_line.error();
            return QStringList();
        }
        // The simulator has to be up before the server is started, so that the first polls find a
        // device that answers.
        if (!m_device.startAndWait(QStringLiteral(TQL_DEMO_DEVICE_PROGRAM), {deviceEnd}, 30000))
            return QStringList();
        // The demo package is named on the command line, so it is used in place of the default
        // package, which does not exist in the scratch folder.
        args << demo + QStringLiteral("/demo.baf");
    }
    return args;
}

void tst_ServerProgram::journalPriorities_data()
{
    QTest::addColumn<QString>("state");      // see prepare()
    QTest::addColumn<QString>("stream");     // JOURNAL_STREAM, see startUnderJournal
    QTest::addColumn<QString>("awaited");    // the line to wait for
    QTest::addColumn<QStringList>("lines");  // lines that begin so
    const QString started = QStringLiteral(" - Server started as main");
    // The number in angle brackets is the syslog level the journal reads: 3 error, 4 warning, 6
    // information, 7 debug. The built-in key phrases are a warning, while a missing project on a
    // fresh install is plain information.
    QTest::newRow("fresh install: no project")
        << "no project"
        << "own" << started
        << QStringList{"<6>Versions:", "<6>  TQL 1.1.5", "<6>[ServerStarter] No project yet: ",
                       "<4>[NBPassPhrases::instance] built-in defaults in use", "<6>log: "};
    QTest::newRow("stand-by: an error")
        << "stand-by"
        << "own" << started << QStringList{"<3>[ServerStarter] Error: too many failures, standby ..."};
    // A polled bus writes a frame every tick: stored, but below info.
    QTest::newRow("demo: frames at debug")
        << "demo"
        << "own"
        << "rcv: " << QStringList{"<6>[ServerCore] loadBAF", "<7>snd: <", "<7>rcv: <", "<6>log: "};
    // Standard output and error sent elsewhere than the journal named:
    // every line as it stands.
    QTest::newRow("another stream: no prefixes")
        << "demo"
        << "1:1"
        << "rcv: " << QStringList{"Versions:", "[ServerCore] loadBAF", "snd: <", "rcv: <"};
}

// The real server under a JOURNAL_STREAM: every line, the versions block
// included, with its priority, and the texts unchanged behind it.
void tst_ServerProgram::journalPriorities()
{
    QFETCH(QString, state);
    QFETCH(QString, stream);
    QFETCH(QString, awaited);
    QFETCH(QStringList, lines);
    if (ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    const QStringList args = prepare(state);
    QVERIFY(!args.isEmpty());
    TestProcess server;
    QVERIFY(startUnderJournal(server, stream, args));
    QVERIFY2(server.waitForOutput(awaited.toUtf8(), 30000), server.output().right(3000).constData());
    // The server is stopped before its lines are read, so the checks below also cover what it
    // prints while it shuts down.
    QVERIFY(server.stop());
    QCOMPARE(server.exitCode(), 0);
    QStringList out;
    for (const TestProcess::Line &line : server.lines())
        out << QString::fromUtf8(line.text);
    for (const QString &begin : lines) {
        const bool found = std::any_of(out.cbegin(), out.cend(),
                                       [&begin](const QString &line) { return line.startsWith(begin); });
        QVERIFY2(found, qPrintable(begin + QStringLiteral(" not among:\n") + out.join(QLatin1Char('\n'))));
    }
    static const QRegularExpression prefix(QStringLiteral("^<[0-7]>"));
    const bool own = stream == QLatin1String("own");
    // Works in both directions: under its own stream a single line without a prefix fails, and
    // under another stream a single line with one fails.
    for (const QString &line : qAsConst(out))
        QVERIFY2(prefix.match(line).hasMatch() == own, qPrintable(line));
    // A fresh install's first start reports no fault.
    if (state == QLatin1String("no project"))
        QVERIFY2(out.filter(QRegularExpression(QStringLiteral("^<[0-3]>"))).isEmpty(),
                 qPrintable(out.join(QLatin1Char('\n'))));
    // Applies to each row: neither a missing package nor the demo's may lead to a message from the
    // unpacking code.
    QVERIFY(out.filter(QStringLiteral("TQAssembly::unpack_")).isEmpty());
}

void tst_ServerProgram::serviceManagerHearsTheState_data()
{
    QTest::addColumn<QString>("state");  // see prepare()
    QTest::addColumn<QString>("status");
    QTest::newRow("fresh install: no project") << "no project"
                                               << "STATUS=No project: %1 does not exist; upload one";
    QTest::newRow("stand-by and why")
        << "stand-by"
        << "STATUS=Stand-by, no project loaded: 3 starts in a row ended within 10 s";
    QTest::newRow("the project and the role") << "demo"
                                              << "STATUS=Main server, project \"TQL demo\"";
}

// What `systemctl status` shows: the server says it serves (READY=1) with
// what it runs, the role once it has one, and that it stops.
void tst_ServerProgram::serviceManagerHearsTheState()
{
    QFETCH(QString, state);
    QFETCH(QString, status);
    if (ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    // Made before the server, so the socket is bound when the first message is sent. Being
    // declared first, it also outlives the server.
    NotifySocket manager(m_dir.filePath(QStringLiteral("notify")));
    QVERIFY(manager.isValid());
    const QStringList args = prepare(state);
    QVERIFY(!args.isEmpty());
    TestProcess server;
    server.setProcessEnvironment(manager.environment());
    QVERIFY(startServer(server, args));
    // Just the fresh-install row has a place for the package's path. Calling arg() on a text
    // without one would print a Qt warning.
    if (status.contains(QLatin1String("%1")))
        status = status.arg(m_package);
    // The wait repeats has(), which fetches new messages each time, because the status with the
    // role may come later than the first message.
    QVERIFY2(server.waitFor([&] { return manager.has(status); }, 30000),
             qPrintable(manager.received().join(QLatin1Char('\n')) + QLatin1Char('\n')
                        + server.errorOutput().right(2000)));
    // Readiness and status have to arrive in one message, and as the first one, so that the
    // service manager does not see a ready service without a status.
    QVERIFY(manager.received().first().startsWith(QStringLiteral("READY=1\nSTATUS=")));
    QVERIFY(!manager.has(QStringLiteral("STOPPING=1")));
    QVERIFY(server.stop());
    QCOMPARE(server.exitCode(), 0);
    // Messages stay queued in the manager's socket after their sender has ended, so the last one
    // can still be read once the server is gone.
    QTRY_VERIFY(manager.has(QStringLiteral("STOPPING=1")));
}

QTEST_MAIN(tst_ServerProgram)
#include "tst_serverprogram.moc"
