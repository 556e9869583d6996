// tql_script_run: runs a project folder's main script against a server data
// file and prints each script error as "file:line: text".

#include <common/testprocess.h>
#include <shared/tqlserverdata.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Starts the real program as a child process and checks its exit code and what it prints.
// initTestCase() finds the binary and saves a small server data file, which runs() passes on only
// for rows that ask for it. Exit code 0 stands for a clean run, 1 for a script error and 2 for
// arguments the program cannot use.
class TestScriptRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void badArguments();

private:
    QString m_program;
    QString m_data;
    QTemporaryDir m_dir;
};

void TestScriptRun::initTestCase()
{
    m_program = TestProcess::binary(QStringLiteral("tql_script_run"));
    QVERIFY2(!m_program.isEmpty(), "tql_script_run is not built");
    m_data = qEnvironmentVariable("TQL_TEST_SOURCE_DIR") + "/data";

    // The good project's script refers to Room1 by name, so without this file it ends in a
    // ReferenceError.
    TQL::ServerData data;
    TQL::Object room;
    room.addProperty("level", 5);
    data.root.addObject("Room1", room);
    QVERIFY(m_dir.isValid());
    QVERIFY(data.save(m_dir.filePath("house.dat")));
}

void TestScriptRun::runs_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("main");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::newRow("good") << "good"
                          << "main.qs" << true << 0 << "";
    QTest::newRow("good without data")
        << "good"
        << "main.qs" << false << 1 << "main.qs:3: ReferenceError: Room1 is not defined\n";
    // The error is reported with the included file's own name and line, not with the place in
    // main.qs that includes it.
    QTest::newRow("error in include")
        << "bad"
        << "main.qs" << false << 1 << "lib.qs:3: ReferenceError: missingFunction is not defined\n";
    QTest::newRow("missing include") << "bad"
                                     << "missing.qs" << false << 1
                                     << "missing.qs:0: URIError: Can`t find file \"nope\"\n";
}

void TestScriptRun::runs()
{
    QFETCH(QString, project);
    QFETCH(QString, main);
    QFETCH(bool, withData);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    QStringList arguments{m_data + "/" + project, main};
    if (withData)
        arguments << m_dir.filePath("house.dat");
    QProcess run;
    run.start(m_program, arguments);
    // This also fails when the program could not be started, so the exit code below comes from a
    // finished run.
    QVERIFY(run.waitForFinished(30000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    const QString err = QString::fromUtf8(run.readAllStandardError());
    QCOMPARE(run.exitCode(), exitCode);
    // Included files are named by the path they were found at.
    QString expected = output;
    // Only the row from the "bad" project starts with lib.qs, hence the fixed folder; its expected
    // text becomes the data folder followed by /bad/lib.qs:3: and the message.
    if (output.startsWith("lib.qs"))
        expected = m_data + "/bad/" + output;
    QCOMPARE(out, expected);
    // The script's own message is looked for on the error stream, since standard output has to be
    // empty in this row.
    if (project == "good" && withData)
        QVERIFY2(err.contains("started 10"), qPrintable(err));
}

void TestScriptRun::badArguments()
{
    QProcess run;
    // The main script's name is left out here; the next two runs name a script and then a data
    // file that cannot be found.
    run.start(m_program, {m_data + "/good"});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 2);

    // One QProcess can serve all three runs because each has finished before the next start.
    run.start(m_program, {m_data + "/good", "absent.qs"});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 2);

    run.start(m_program, {m_data + "/good", "main.qs", m_dir.filePath("absent.dat")});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 2);
}

QTEST_MAIN(TestScriptRun)
#include "tst_scriptrun.moc"
