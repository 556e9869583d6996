// libtql_telegram loaded by the real TQL_Server (in a private network
// namespace) on a package built here, against a loopback HTTPS Bot API
// that the server's configuration names, with the test authority as its
// trusted CA file. Scripted chats are updates the service hands out: a chat
// logs in, walks the menu, runs a command's function, presses inline
// buttons (one with a function, one plain, one forged); a user name with
// markup, a group chat, and a restart after which the chat is still logged
// in. The token appears nowhere but in the requests.

#include "botapimock.h"
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <common/testfiles.h>

#include <QtTest>

#include <memory>

namespace {

// Shared by three places that must agree: the mock accepts it, the script starts the bot with it,
// and tokenWrittenNowhere searches for it. It needs its colon, because that test also searches for
// the part after it.
const QByteArray Token = "123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw";
// Too large for 32 bits as well as negative, so an id narrowed or rounded on its way through the
// script no longer matches.
const qint64 Group = -1001234567890;

// The script reports through console.log, and the "TG " lines are what serverLines picks out.
// lights/hall has a function while lights/porch has none, and evil is defined but attached to no
// button. lastMessage follows messageSent for any chat, so /rename edits whichever message went
// out last.
const char Script[] = R"js(
var lastMessage = 0;
Telegram.setPassword("secret");
Telegram.addCommand("lights/hall", "hallOn");
Telegram.addCommand("lights/porch");
Telegram.addSpecialCommand("/status", "status");
Telegram.addSpecialCommand("/rename", "rename");
function hallOn(chat) { console.log("TG hallOn " + chat); }
function status(chat) {
    console.log("TG status " + chat);
    Telegram.send(chat, "Lights", [["On", "Off"], {button: "All", data: "all", script: "allLights"}]);
}
function rename(chat) { Telegram.edit(chat, lastMessage, "Lights <i>renamed</i>", [{button: "Off", data: "off"}]); }
function allLights(chat, msg, data, text) { console.log("TG allLights " + chat + " " + msg + " " + data + " " + text); }
function evil(chat) { console.log("TG evil " + chat); }
Telegram.buttonPressed.connect(function(chat, msg, button, text) {
    console.log("TG pressed " + chat + " " + msg + " " + button + " " + text);
});
Telegram.receiveCommand.connect(function() { console.log("TG receiveCommand raised"); });
Telegram.newUser.connect(function(chat, name) { console.log("TG newUser " + chat + " " + name); });
Telegram.messageSent.connect(function(chat, msg, text) {
    lastMessage = msg;
    console.log("TG sent " + chat + " " + msg + " " + text);
});
Telegram.connected.connect(function() { console.log("TG connected"); });
function server_started() { Telegram.start("%TOKEN%"); }
)js";

}  // namespace

// Qt Test runs the slots in the order they are declared, and they build on each other: chat 4242
// logs in during loginAndMenu and is still used after the restart. Running a later slot alone, or
// reordering them, breaks its preconditions.
class tst_TelegramServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void startsAgainstTheService();
    void loginAndMenu();
    void inlineButtons();
    void namesEscaped();
    void groupChat();
    void loggedInAfterRestart();
    void tokenWrittenNowhere();

private:
    QList<QByteArray> serverLines(const QByteArray &text);
    // count is a total over the whole output gathered so far, not the number of new lines. After
    // the restart a second "TG connected" is therefore awaited with a count of 2.
    bool waitServer(const QByteArray &text, int count = 1, int timeoutMs = 10000);
    bool say(qint64 chat, qint64 from, const QString &name, const QString &text);
    bool press(qint64 chat, qint64 from, qint64 messageId, const QString &data);
    // The file that must exist after a stop and must not contain the secret part of the token.
    QString storePath() const { return m_rig->path(QStringLiteral("config/TQL/TQL_Server/tql_bot_users")); }

    TestCertificates m_certificates;
    std::unique_ptr<BotApiMock> m_mock;
    std::unique_ptr<ServerRig> m_rig;
    QString m_package;
    // Id of the last update pushed. It is raised before use, so the first update is 1, and it
    // keeps growing across the restart so that no id is used twice.
    qint64 m_update = 0;
    qint64 m_lightsMessage = 0;
};

void tst_TelegramServer::initTestCase()
{
    // A skip here skips all the test functions, not only this one.
    if (ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; the server needs it");
    if (!TestCertificates::available())
        QSKIP("the openssl command is not installed");
    QString error;
    QVERIFY2(m_certificates.make(&error), qPrintable(error));
    // The certificates must exist before the mock is made, and the mock before the configuration
    // is written, since that names the mock's address and the CA file.
    m_mock = std::make_unique<BotApiMock>(QStringList{QString::fromLatin1(Token)}, m_certificates);
    QVERIFY(m_mock->isListening());

    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    QVERIFY(TestFiles::writeFile(m_rig->path(QStringLiteral("config/TQL/TQL_Server/server")),
                                 "telegram_url = " + m_mock->apiRoot().toLatin1() + "\ntelegram_ca_file = "
                                     + m_certificates.caFile().toLocal8Bit() + "\n"));
    m_package = m_rig->path(QStringLiteral("telegram.baf"));
    // The script is copied so that the placeholder in server_started can be replaced by the token
    // before packing.
    QVERIFY(CounterProject::make(m_package, m_rig->path(QStringLiteral("project")),
                                 QStringLiteral("Telegram test"), QStringLiteral("telegram"), {}, {},
                                 QByteArray(Script).replace("%TOKEN%", Token)));
    QVERIFY2(m_rig->startServer(m_package, &error), qPrintable(error));
}

void tst_TelegramServer::cleanupTestCase()
{
    // Null when initTestCase skipped or failed before creating the rig; this slot runs even then.
    if (m_rig) {
        const bool clean = m_rig->stopServer();
        // The output is printed first because a failing QVERIFY2 returns from the function at
        // once.
        if (!clean)
            qWarning().noquote() << "server output:\n" << m_rig->serverOutput().right(4000);
        QVERIFY2(clean, "the server did not end on SIGTERM within 10 s");
    }
}

QList<QByteArray> tst_TelegramServer::serverLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    // Matching is by substring, and the line is cut to start at the match, which drops any log
    // prefix. Callers can then split a line into words at fixed positions.
    for (const QByteArray &line : m_rig->serverOutput().split('\n'))
        if (line.contains(text))
            lines.append(line.mid(line.indexOf(text)).trimmed());
    return lines;
}

bool tst_TelegramServer::waitServer(const QByteArray &text, int count, int timeoutMs)
{
    const bool seen = waitUntil([&] { return serverLines(text).size() >= count; }, timeoutMs);
    if (!seen)
        qWarning().noquote() << "server output:\n" << m_rig->serverOutput().right(3000);
    return seen;
}

bool tst_TelegramServer::say(qint64 chat, qint64 from, const QString &name, const QString &text)
{
    const qint64 id = ++m_update;
    m_mock->push(BotApiMock::message(id, chat, from, name, text));
    // An update is confirmed once the server polls with a higher offset: update 1 needs offset 2.
    // Waiting for a held poll as well means the server has come back for more, which is what lets
    // tests check that something did not happen.
    return waitUntil([&] { return m_mock->confirmed() > id && m_mock->pollHeld(); }, 10000);
}

bool tst_TelegramServer::press(qint64 chat, qint64 from, qint64 messageId, const QString &data)
{
    const qint64 id = ++m_update;
    // The callback id derives from the update id, so update 6 gives "cb6". The message text is
    // fixed to "Lights", which is why the script's handlers log that word.
    m_mock->push(BotApiMock::callback(id, QStringLiteral("cb%1").arg(id), chat, from, messageId,
                                      QStringLiteral("Lights"), data));
    return waitUntil([&] { return m_mock->confirmed() > id && m_mock->pollHeld(); }, 10000);
}

void tst_TelegramServer::startsAgainstTheService()
{
    QVERIFY(waitServer("TG connected"));
    QVERIFY(m_mock->waitForCalls(QStringLiteral("getUpdates"), 1));
    // The token is checked with getMe before polling begins. The wait above guarantees that a
    // getUpdates call exists for first() below.
    QCOMPARE(m_mock->methods().mid(0, 2), (QStringList{"getMe", "getUpdates"}));
    const HttpPeer::Request poll = m_mock->calls(QStringLiteral("getUpdates")).first();
    QCOMPARE(poll.field(QStringLiteral("offset")), QStringLiteral("0"));
    QCOMPARE(poll.field(QStringLiteral("timeout")), QStringLiteral("50"));
}

void tst_TelegramServer::loginAndMenu()
{
    QVERIFY(say(4242, 4242, "Ann", "hi"));
    QCOMPARE(m_mock->texts(4242), QStringList{"Введите пароль"});
    QVERIFY(say(4242, 4242, "Ann", "secret"));
    QVERIFY(waitServer("TG newUser 4242 Ann"));
    // Four texts are the password prompt plus the three checked below; their order is left open.
    QVERIFY(waitUntil([this] { return m_mock->texts(4242).size() == 4; }, 10000));
    QVERIFY(m_mock->texts(4242).contains("Hello Ann! I am @lampbot."));
    QVERIFY(m_mock->texts(4242).contains("Добро пожаловать!"));
    QVERIFY(m_mock->texts(4242).contains("Новый пользователь: Ann"));
    QVERIFY(say(4242, 4242, "Ann", "lights"));
    QCOMPARE(m_mock->texts(4242).last(), QStringLiteral("Принято"));
    // Compared as raw text, so key order counts here. The path "lights/hall" is split at the
    // slash, leaving "hall" as a button of the submenu.
    QCOMPARE(m_mock->calls("sendMessage").last().field("reply_markup"),
             QStringLiteral(R"({"keyboard":[[{"text":"hall"},{"text":"porch"}],[{"text":"назад"}]]})"));
    // "hall" alone works because the previous message moved this chat into the lights menu.
    QVERIFY(say(4242, 4242, "Ann", "hall"));
    QVERIFY(waitServer("TG hallOn 4242"));
    // A command with its own function does not raise the general signal too.
    QVERIFY(serverLines("TG receiveCommand raised").isEmpty());
}

void tst_TelegramServer::inlineButtons()
{
    QVERIFY(say(4242, 4242, "Ann", "/status"));
    QVERIFY(waitServer("TG status 4242"));
    // The message id reaches the test only through messageSent, so wait until the newest sent line
    // is the one for "Lights".
    QVERIFY(waitUntil(
        [this] {
            const QList<QByteArray> lines = serverLines("TG sent 4242 ");
            return !lines.isEmpty() && lines.last().endsWith(" Lights");
        },
        10000));
    const HttpPeer::Request sent = m_mock->calls("sendMessage").last();
    QCOMPARE(sent.field("text"), QStringLiteral("Lights"));
    // Parsed before comparing, so key order does not matter. A plain string button uses its text
    // as data, while one with a function carries data and function name joined by "(@)".
    QCOMPARE(QJsonDocument::fromJson(sent.fields.value("reply_markup")),
             QJsonDocument::fromJson(R"({"inline_keyboard":[[{"text":"On","callback_data":"On"},)"
                                     R"({"text":"Off","callback_data":"Off"}],)"
                                     R"([{"text":"All","callback_data":"all(@)allLights"}]]})"));
    // "TG sent 4242 100 Lights" splits into five words, with the message id at index 3 and the
    // text at index 4.
    const QList<QByteArray> words = serverLines("TG sent 4242 ").last().split(' ');
    QCOMPARE(words.value(4), QByteArray("Lights"));
    m_lightsMessage = words.value(3).toLongLong();
    // Also catches a word that is not a number, which toLongLong turns into 0.
    QVERIFY(m_lightsMessage >= 100);
    const QByteArray id = QByteArray::number(m_lightsMessage);

    QVERIFY(press(4242, 4242, m_lightsMessage, "all(@)allLights"));
    QVERIFY(waitServer("TG allLights 4242 " + id + " all Lights"));
    QVERIFY(press(4242, 4242, m_lightsMessage, "On"));
    QVERIFY(waitServer("TG pressed 4242 " + id + " On Lights"));
    // Data naming a function no button carries only raise buttonPressed.
    QVERIFY(press(4242, 4242, m_lightsMessage, "x(@)evil"));
    // The data arrives whole, not split at "(@)". Waiting for this line first gives the absence
    // check below its meaning.
    QVERIFY(waitServer("TG pressed 4242 " + id + " x(@)evil Lights"));
    QVERIFY(serverLines("TG evil").isEmpty());
    QCOMPARE(serverLines("TG allLights").size(), 1);
    QCOMPARE(m_mock->calls("answerCallbackQuery").size(), 3);

    // The script edits the message it sent.
    QVERIFY(say(4242, 4242, "Ann", "/rename"));
    QVERIFY(m_mock->waitForCalls("editMessageText", 1));
    const HttpPeer::Request edit = m_mock->calls("editMessageText").first();
    QCOMPARE(edit.field("chat_id"), QStringLiteral("4242"));
    // Holds because the presses sent no message of their own, so lastMessage is still the Lights
    // message.
    QCOMPARE(edit.field("message_id"), QString::fromLatin1(id));
    QCOMPARE(edit.field("text"), QStringLiteral("Lights <i>renamed</i>"));
    QCOMPARE(QJsonDocument::fromJson(edit.fields.value("reply_markup")),
             QJsonDocument::fromJson(R"({"inline_keyboard":[[{"text":"Off","callback_data":"off"}]]})"));
}

void tst_TelegramServer::namesEscaped()
{
    QVERIFY(say(5353, 5353, "<b>&", "secret"));
    QVERIFY(waitServer("TG newUser 5353 <b>&"));
    // Three texts, not four: this chat opened with the password and was never prompted.
    QVERIFY(waitUntil([this] { return m_mock->texts(5353).size() == 3; }, 10000));
    QVERIFY(m_mock->texts(5353).contains("Hello &lt;b&gt;&amp;! I am @lampbot."));
    // The notice about a new user also goes to the chat that logged in earlier, with the name
    // escaped there too. The script, by contrast, got the raw name.
    QVERIFY(waitUntil([this] { return m_mock->texts(4242).contains("Новый пользователь: &lt;b&gt;&amp;"); },
                      10000));
}

void tst_TelegramServer::groupChat()
{
    // Group chats have negative ids, which scripts get and give back
    // exactly; the chat belongs to the member who logged in.
    QVERIFY(say(Group, 11, "Gus", "secret"));
    QVERIFY(waitServer("TG newUser " + QByteArray::number(Group) + " Gus"));
    QVERIFY(say(Group, 11, "Gus", "/status"));
    QVERIFY(waitServer("TG status " + QByteArray::number(Group)));
    // The reply must have arrived before answers is taken, or a late one would look like an answer
    // to Bob.
    QVERIFY(waitUntil([this] { return m_mock->texts(Group).contains("Lights"); }, 10000));
    const int answers = m_mock->texts(Group).size();
    QVERIFY(say(Group, 22, "Bob", "/status"));
    // Bob shares the chat but has not logged in, so his command neither runs nor earns a reply,
    // not even a password prompt.
    QCOMPARE(serverLines("TG status " + QByteArray::number(Group)).size(), 1);
    QCOMPARE(m_mock->texts(Group).size(), answers);
}

void tst_TelegramServer::loggedInAfterRestart()
{
    QVERIFY(m_mock->pollHeld());
    QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
    QVERIFY(QFile::exists(storePath()));
    // Taken before the restart, because the mock lives on and keeps its earlier messages. An
    // unchanged count later shows that no new password was asked for.
    const int prompts = m_mock->texts(4242).count("Введите пароль");
    QString error;
    QVERIFY2(m_rig->startServer(m_package, &error), qPrintable(error));
    QVERIFY(waitServer("TG connected", 2));
    QVERIFY(waitUntil([this] { return m_mock->pollHeld(); }, 10000));
    QVERIFY(say(4242, 4242, "Ann", "lights"));
    QCOMPARE(m_mock->texts(4242).last(), QStringLiteral("Принято"));
    QCOMPARE(m_mock->texts(4242).count("Введите пароль"), prompts);
    QVERIFY(say(4242, 4242, "Ann", "hall"));
    // One run from loginAndMenu plus this one.
    QVERIFY(waitServer("TG hallOn 4242", 2));
}

void tst_TelegramServer::tokenWrittenNowhere()
{
    // Shows that the token was really in use, without which the absence checks below would prove
    // nothing.
    QVERIFY(m_mock->calls("getMe").first().path().contains(Token));
    QVERIFY(!m_rig->serverOutput().contains(Token));
    // Searched without the digits before the colon, so a log line that shows only the secret part
    // is caught too.
    QVERIFY(!m_rig->serverOutput().contains(Token.mid(Token.indexOf(':') + 1)));
    QFile store(storePath());
    QVERIFY(store.open(QIODevice::ReadOnly));
    const QByteArray bytes = store.readAll();
    // An empty store would pass the next check trivially.
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.contains(Token.mid(Token.indexOf(':') + 1)));
}

// The .moc include that follows is needed because a class with Q_OBJECT is declared in this source
// file rather than in a header.
TQL_NETNS_TEST_MAIN(tst_TelegramServer)
#include "tst_telegramserver.moc"
