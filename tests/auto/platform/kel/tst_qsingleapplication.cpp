// One instance per user and key: the message form, its framing and limits,
// and two real processes (this test program started again as the first
// and the later instance).

#include <kel/qsingleapplication.h>

#include <common/scratchhome.h>
#include <common/testprocess.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cstdio>
#include <unistd.h>

namespace {

const char RoleVariable[] = "TQL_SINGLE_ROLE";
const char Key[] = "tst-key";

QByteArray frame(const QByteArray &message)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(message.size()), bytes.data());
    return bytes + message;
}

// The program as an instance: prints "first" or "later"; the first prints
// each argument list it receives as one line and waits to be ended; a
// later one sends its own arguments and ends with 0.
int runInstance(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QSingleApplication single(QString::fromLatin1(Key));
    if (!single.isFirst()) {
        printf("later\n");
        fflush(stdout);
        return single.sendMessage(QSingleApplication::encodeArguments(app.arguments())) ? 0 : 3;
    }
    QObject::connect(&single, &QSingleApplication::messageReceived, [](const QByteArray &message) {
        QStringList arguments;
        if (QSingleApplication::decodeArguments(message, &arguments))
            printf("received %s\n", qPrintable(arguments.join(QLatin1Char('|'))));
        else
            printf("undecodable\n");
        fflush(stdout);
    });
    printf("first\n");
    fflush(stdout);
    return app.exec();
}

}  // namespace

class tst_QSingleApplication : public QObject
{
    Q_OBJECT

    ScratchHome m_home;

    // Starts an instance; its first line says which it is.
    static bool start(TestProcess &process, const QProcessEnvironment &env, const QByteArray &role,
                      const QStringList &arguments = {})
    {
        process.setProcessEnvironment(env);
        return process.startAndWait(QCoreApplication::applicationFilePath(), arguments)
               && process.waitForLine(role, 20000) > 0;
    }

private slots:
    void initTestCase() { QVERIFY(m_home.apply()); }

    // The second start hands its arguments over and ends with 0; after the
    // first was killed, a new start is first again.
    void twoProcesses()
    {
        QProcessEnvironment env = m_home.environment();
        env.insert(RoleVariable, "instance");
        TestProcess first;
        QVERIFY(start(first, env, "first"));

        TestProcess later;
        QVERIFY(start(later, env, "later", {"x.abc", "-a", "5"}));
        QVERIFY(later.waitForExit(20000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);

        QVERIFY(first.waitForLine("received", 20000) > 0);
        QByteArray line;
        for (const TestProcess::Line &l : first.lines())
            if (l.text.startsWith("received "))
                line = l.text.mid(9);
        QCOMPARE(QString::fromLocal8Bit(line).split('|'),
                 QStringList({QCoreApplication::applicationFilePath(), "x.abc", "-a", "5"}));

        // Killed, the owner leaves its lock and socket behind.
        QVERIFY(first.killAndWait(20000) > 0);
        TestProcess again;
        QVERIFY(start(again, env, "first"));
    }

    void placeAndAccess()
    {
        QSingleApplication single("place");
        QVERIFY(single.isFirst());
        const QFileInfo socket(single.serverPath());
        QCOMPARE(socket.absolutePath(), QFileInfo(m_home.path("runtime")).absoluteFilePath());
        QVERIFY(socket.fileName().contains(QString::number(getuid())));
        // Long paths (as this scratch folder's) go by a hash: a local
        // socket's path has room for about a hundred bytes.
        QVERIFY(single.serverPath().toLocal8Bit().size() <= 100);
        QVERIFY(socket.exists());
        // Only the user may connect.
        QCOMPARE(socket.permissions()
                     & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());
        // The same key in the same process is held.
        QSingleApplication second("place");
        QVERIFY(!second.isFirst());
        QSignalSpy received(&single, &QSingleApplication::messageReceived);
        QVERIFY(second.sendMessage(QSingleApplication::encodeArguments({"prog", "file"})));
        QVERIFY(received.wait(10000));
        QStringList arguments;
        QVERIFY(QSingleApplication::decodeArguments(received.at(0).at(0).toByteArray(), &arguments));
        QCOMPARE(arguments, QStringList({"prog", "file"}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("first instance"));
        QVERIFY(!single.sendMessage("x"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("over the limit"));
        QVERIFY(!second.sendMessage(QByteArray(QSingleApplication::MaxMessage + 1, 'x')));
    }

    // Bytes from a local process that are no proper message are dropped.
    void oversizedAndBrokenSenders()
    {
        QSingleApplication single("limits");
        QSignalSpy received(&single, &QSingleApplication::messageReceived);
        QLocalSocket big;
        big.connectToServer(single.serverPath());
        QVERIFY(big.waitForConnected(5000));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("over the limit"));
        QByteArray header(4, '\0');
        qToBigEndian<quint32>(quint32(QSingleApplication::MaxMessage + 1), header.data());
        big.write(header + QByteArray(1000, 'x'));
        big.flush();
        QTRY_COMPARE_WITH_TIMEOUT(big.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(received.count(), 0);

        // A message in pieces arrives whole.
        QLocalSocket slow;
        slow.connectToServer(single.serverPath());
        QVERIFY(slow.waitForConnected(5000));
        const QByteArray message = frame(QSingleApplication::encodeArguments({"a", "b"}));
        slow.write(message.left(3));
        slow.flush();
        QTest::qWait(50);
        slow.write(message.mid(3));
        slow.flush();
        QVERIFY(received.wait(10000));
        QCOMPARE(received.at(0).at(0).toByteArray(), QSingleApplication::encodeArguments({"a", "b"}));
    }

    void decodeArguments_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("arguments");
        const QStringList list{"prog", "x.abc", "-a", "5"};
        QTest::newRow("list") << QSingleApplication::encodeArguments(list) << true << list;
        QTest::newRow("empty list") << QSingleApplication::encodeArguments({}) << true << QStringList();
        QTest::newRow("no bytes") << QByteArray() << false << QStringList();
        QTest::newRow("forged count") << QByteArray::fromHex("7fffffff") << false << QStringList();
        QTest::newRow("text past the end")
            << QByteArray::fromHex("0000000100000010004100") << false << QStringList();
        QTest::newRow("bytes after the list")
            << QSingleApplication::encodeArguments({"a"}) + "x" << false << QStringList();
        QTest::newRow("odd text length")
            << QByteArray::fromHex("00000001000000030041") << false << QStringList();
    }
    void decodeArguments()
    {
        QFETCH(QByteArray, message);
        QStringList arguments{"left over"};
        QTEST(QSingleApplication::decodeArguments(message, &arguments), "valid");
        QTEST(arguments, "arguments");
    }

    // The list form is Qt's data stream of version 19.
    void argumentForm()
    {
        const QByteArray bytes = QSingleApplication::encodeArguments({"A"});
        QCOMPARE(bytes, QByteArray::fromHex("00000001000000020041"));
    }

    void takeFrame()
    {
        QByteArray buffer = frame("one") + frame("") + frame("two").left(5);
        QByteArray message;
        bool tooLong = true;
        QVERIFY(QSingleApplication::takeFrame(buffer, &message, &tooLong));
        QCOMPARE(message, QByteArray("one"));
        QVERIFY(!tooLong);
        QVERIFY(QSingleApplication::takeFrame(buffer, &message, &tooLong));
        QCOMPARE(message, QByteArray());
        QVERIFY(!QSingleApplication::takeFrame(buffer, &message, &tooLong));
        QVERIFY(!tooLong);
        QCOMPARE(buffer.size(), 5);
        buffer = QByteArray::fromHex("ffffffff");
        QVERIFY(!QSingleApplication::takeFrame(buffer, &message, &tooLong));
        QVERIFY(tooLong);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(RoleVariable))
        return runInstance(argc, argv);
    QCoreApplication app(argc, argv);
    tst_QSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qsingleapplication.moc"
