// The bot base and the product bot over the real client against a loopback
// HTTPS Bot API: login texts, who counts as logged in, the limit on wrong
// passwords, broadcasts, the menu and its keyboards, slash commands, button
// presses, and the user store (its form, older and damaged stores).

#include "botapimock.h"
#include <Telegram/telegramconstants.h>
#include <Telegram/tqlbot.h>
#include <common/messagecapture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <kel/chunkstream.h>

#include <QtTest>

#include <memory>

namespace {

// The mock accepts this token and start() hands it to the bot. cleanup() then searches the
// captured log for it, so a message that prints the token fails whichever test caused it.
const QString Token = QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw");
const QString Password = QStringLiteral("secret");
const QString Prompt = QStringLiteral("Введите пароль");
const QString Taken = QStringLiteral("Принято");
const QString Welcome = QStringLiteral("Добро пожаловать!");

using User = TelegramBotBase::User;
using Users = TelegramBotBase::Users;

// The reply_markup field exactly as the bot sent it, so tests compare the JSON text itself, key
// order included. A request without the field gives an empty string.
QString markup(const HttpPeer::Request &r)
{
    return QString::fromUtf8(r.fields.value(QStringLiteral("reply_markup")));
}

// "a b | c" for a keyboard of two rows.
QString layout(const TQLBot::Buttons &buttons)
{
    // A button with data is written as "text/data", one without data as its text alone, so a
    // single string checks captions, data and the division into rows.
    QStringList rows;
    for (const auto &row : buttons) {
        QStringList texts;
        for (const auto &button : row)
            texts << button.text + (button.data.isEmpty() ? QString() : QLatin1Char('/') + button.data);
        rows << texts.join(' ');
    }
    return rows.join(QLatin1String(" | "));
}

// Builds the bytes of one chunk record, with the chunks in the order given. olderStore() uses it
// to write user records that the present encoder does not produce.
QByteArray record(const QList<QPair<quint32, QByteArray>> &chunks)
{
    ChunkStream r(2);
    for (const auto &c : chunks)
        r.addRaw(c.first, c.second);
    return r.data();
}

// Builds a whole store file: a chunk record like that of record(), but streamed through
// QDataStream, which is the outer form decodeUsers() reads. Damaged payloads can be put inside a
// sound wrapper this way.
QByteArray store(const QList<QPair<quint32, QByteArray>> &chunks)
{
    ChunkStream s(2);
    for (const auto &c : chunks)
        s.addRaw(c.first, c.second);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << s;
    return bytes;
}

}  // namespace

// Each test makes its bot with makeBot(), starts it with start() and then talks to it through
// say() and press(). The bot is a local of the test, so it is destroyed before cleanup() takes the
// mock away.
class tst_TQLBot : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase() once, but init() and cleanup() around every test function and
    // every data row, so no row sees the users, calls or log lines of another.
    void initTestCase();
    void init();
    void cleanup();

    void loginTexts_data();
    void loginTexts();
    void broadcasts();
    void namesAsStored_data();
    void namesAsStored();
    void keyboardLayout_data();
    void keyboardLayout();
    void buttonsOfTexts();
    void menuWalk();
    void cancelCommand();
    void specialCommands();
    void groupChatBelongsToItsUser();
    void wrongPasswordsLimited();
    void buttonPresses();
    void chatDeletedByService();
    void userStoreAcrossRestarts();
    void storeForm();
    void olderStore();
    void damagedStore_data();
    void damagedStore();

private:
    // The bot reads the user store in its constructor, so a test that needs a certain store has to
    // write the file before calling this.
    template <class Bot>
    std::unique_ptr<Bot> makeBot();
    bool start(TelegramBotBase &bot);
    // A text from a chat, and the bot's handling of it (the poll after it).
    bool say(qint64 chat, qint64 from, const QString &name, const QString &text);
    // Presses an inline button under message messageId and waits until the bot has handled it, as
    // say() does for a text.
    bool press(qint64 chat, qint64 from, qint64 messageId, const QString &data);
    // Waits until at least count texts have reached the chat, counted from the start of the test
    // and not from this call. Needed for broadcasts and for sends made outside say(), which may
    // still be under way.
    bool waitTexts(qint64 chat, int count) const
    {
        return waitUntil([&] { return m_mock->texts(chat).size() >= count; }, 10000);
    }
    // Logs Ann (chat and user 4242) in.
    bool logIn(TQLBot &bot, qint64 chat = 4242, qint64 from = 4242,
               const QString &name = QStringLiteral("Ann"));

    ScratchHome m_home;
    TestCertificates m_certificates;
    std::unique_ptr<BotApiMock> m_mock;
    std::unique_ptr<MessageCapture> m_log;
    // Id of the last update pushed to the mock. say() and press() share it, so ids rise by one
    // over both kinds; buttonPresses() derives a callback id from it.
    qint64 m_update = 0;
};

// The scratch home is applied first, before init() asks for the store path and removes the file
// there. A skip here skips every test of the class, since none can run without certificates for
// the HTTPS mock.
void tst_TQLBot::initTestCase()
{
    QVERIFY(m_home.apply());
    if (!TestCertificates::available())
        QSKIP("the openssl command is not installed");
    QString error;
    QVERIFY2(m_certificates.make(&error), qPrintable(error));
}

void tst_TQLBot::init()
{
    // A store left by the previous test would log its users in again as soon as the next bot is
    // constructed. The result is ignored because the file is often not there.
    QFile::remove(TQLBot::storePath());
    m_log = std::make_unique<MessageCapture>();
    m_mock = std::make_unique<BotApiMock>(QStringList{Token}, m_certificates);
    QVERIFY(m_mock->isListening());
    // The new mock has seen no updates, so the numbering starts again with it.
    m_update = 0;
}

void tst_TQLBot::cleanup()
{
    // The mock goes first, so that anything logged while it shuts down is still captured when the
    // log is searched for the token.
    m_mock.reset();
    QVERIFY(m_log->matching(Token).isEmpty());
    m_log.reset();
}

template <class Bot>
std::unique_ptr<Bot> tst_TQLBot::makeBot()
{
    auto bot = std::make_unique<Bot>();
    // Sends the API calls to the loopback mock, and makes the client accept the certificate
    // authority generated for this run. Both have to be set before start(), which makes the first
    // request.
    bot->api()->setApiRoot(m_mock->apiRoot());
    bot->api()->setCaCertificates({m_certificates.caCertificate()});
    return bot;
}

bool tst_TQLBot::start(TelegramBotBase &bot)
{
    // The spy is connected before start() so that the signal cannot be missed. Waiting for a held
    // poll as well means that the bot is already listening when the first say() pushes its update.
    QSignalSpy ok(bot.api(), &TelegramBotAPI::botOK);
    bot.start(Token);
    return ok.wait(10000) && waitUntil([this] { return m_mock->pollHeld(); }, 10000);
}

bool tst_TQLBot::say(qint64 chat, qint64 from, const QString &name, const QString &text)
{
    // An update is confirmed by a poll that asks for a higher id. For the first message id is 1,
    // so the wait ends once confirmed() is 2 or more and the next poll is held. By then the bot
    // has handled the text, and tests can check its signals and answers straight away.
    const qint64 id = ++m_update;
    m_mock->push(BotApiMock::message(id, chat, from, name, text));
    return waitUntil([&] { return m_mock->confirmed() > id && m_mock->pollHeld(); }, 10000);
}

bool tst_TQLBot::press(qint64 chat, qint64 from, qint64 messageId, const QString &data)
{
    // The callback id is made from the update id, "cb3" for the third update, so a test can tell
    // which press an answer belongs to.
    const qint64 id = ++m_update;
    m_mock->push(BotApiMock::callback(id, QStringLiteral("cb%1").arg(id), chat, from, messageId,
                                      QStringLiteral("Lights"), data));
    return waitUntil([&] { return m_mock->confirmed() > id && m_mock->pollHeld(); }, 10000);
}

bool tst_TQLBot::logIn(TQLBot &bot, qint64 chat, qint64 from, const QString &name)
{
    // Sets the password on every call, so tests that log in through this helper need not set one.
    // The bot must already be started.
    bot.setPassword(Password);
    // Texts already in the chat are counted first, so the wait is for three new ones. It covers
    // this chat alone: a broadcast about the newcomer may still be on its way to other chats, and
    // tests that count there must wait for it themselves.
    const int before = m_mock->texts(chat).size();
    // The welcome, the greeting and the broadcast that reaches the chat too.
    return say(chat, from, name, Password) && waitTexts(chat, before + 3)
           && bot.isLoggedIn(quint64(chat), quint64(from));
}

// Each row sends its messages in turn from one chat and lists all the texts that must come back.
// The base bot logs in on "/start"; the product bot takes any text before the login as a password
// attempt, "/start" included.
void tst_TQLBot::loginTexts_data()
{
    QTest::addColumn<bool>("product");
    QTest::addColumn<QString>("password");  // "-": disabled
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("texts");  // in any order: broadcasts go beside the chain
    QTest::addColumn<bool>("loggedIn");
    const QString hello = QStringLiteral("Hello Ann! I am @lampbot.");
    const QString broadcast = QStringLiteral("Новый пользователь: Ann");
    QTest::newRow("base: /start") << false << "" << QStringList{"/start"} << QStringList{hello} << true;
    QTest::newRow("base: another text")
        << false << "" << QStringList{"hi"} << QStringList{"Please send me /start"} << false;
    QTest::newRow("base: /help before the login is a login attempt")
        << false << "" << QStringList{"/help"} << QStringList{"Please send me /start"} << false;
    QTest::newRow("base: /help") << false << "" << QStringList{"/start", "/help"}
                                 << QStringList{hello, "Sorry, /help not implemented in @lampbot."} << true;
    QTest::newRow("base: ping") << false << "" << QStringList{"/start", "PING"} << QStringList{hello, "pong"}
                                << true;
    QTest::newRow("product: another text")
        << true << Password << QStringList{"hi"} << QStringList{Prompt} << false;
    QTest::newRow("product: the password")
        << true << Password << QStringList{Password} << QStringList{hello, Welcome, broadcast} << true;
    QTest::newRow("product: wrong, then right") << true << Password << QStringList{"/start", Password}
                                                << QStringList{Prompt, hello, Welcome, broadcast} << true;
    // Two messages but one prompt: the empty text matches the empty password, yet it neither logs
    // the chat in nor gets an answer.
    QTest::newRow("product: an empty password admits nobody")
        << true << "" << QStringList{"hi", ""} << QStringList{Prompt} << false;
    // With the password disabled any first text logs the chat in. The greeting and the welcome
    // come, but no broadcast about a new user.
    QTest::newRow("product: password disabled")
        << true << "-" << QStringList{"hi"} << QStringList{hello, Welcome} << true;
    QTest::newRow("product: /help") << true << Password << QStringList{Password, "/help"}
                                    << QStringList{hello, Welcome, broadcast, "TQL telegram bot"} << true;
}

void tst_TQLBot::loginTexts()
{
    QFETCH(bool, product);
    QFETCH(QString, password);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, texts);
    QFETCH(bool, loggedIn);
    // Held through the base class so that the checks below are the same for both bots. The
    // password calls exist only in TQLBot, so they are made before the pointer is moved.
    std::unique_ptr<TelegramBotBase> bot;
    if (product) {
        auto tql = makeBot<TQLBot>();
        if (password == QLatin1String("-"))
            tql->disablePassword();
        else
            tql->setPassword(password);
        bot = std::move(tql);
    } else {
        bot = makeBot<TelegramBotBase>();
    }
    QVERIFY(start(*bot));
    for (const QString &text : messages)
        QVERIFY(say(4242, 4242, QStringLiteral("Ann"), text));
    // waitTexts() returns as soon as enough texts have come; the comparison of the sorted lists
    // then shows a wrong text or one too many.
    QVERIFY(waitTexts(4242, texts.size()));
    QStringList got = m_mock->texts(4242);
    got.sort();
    texts.sort();
    QCOMPARE(got, texts);
    QCOMPARE(bot->isLoggedIn(4242, 4242), loggedIn);
    // The user table has an entry for every chat that wrote, logged in or not, so its size is 1
    // even in rows where the login fails.
    QCOMPARE(bot->users().size(), 1);
    QCOMPARE(bot->users().first().name, QStringLiteral("Ann"));
    // Disabling the password must leave exactly one warning in the log, and no other setting may
    // leave it.
    QCOMPARE(m_log->matching(QStringLiteral("password is disabled")).size(),
             password == QLatin1String("-") ? 1 : 0);
    // Answers to one's own texts remove the reply keyboard (there is no menu).
    for (const HttpPeer::Request &r : m_mock->calls(QStringLiteral("sendMessage")))
        QCOMPARE(markup(r), QStringLiteral(R"({"remove_keyboard":true})"));
}

void tst_TQLBot::broadcasts()
{
    auto bot = makeBot<TQLBot>();
    QSignalSpy sent(bot.get(), &TQLBot::messageSended);
    QVERIFY(start(*bot));
    QVERIFY(logIn(*bot, 4242, 4242, QStringLiteral("Ann")));
    // Cid writes but never gives the password. He stands for a chat that is in the user table and
    // still must get no broadcast.
    QVERIFY(say(5353, 5353, QStringLiteral("Cid"), QStringLiteral("hi")));
    QVERIFY(logIn(*bot, 6464, 6464, QStringLiteral("Bob")));
    // Bob's arrival reaches every logged-in chat, Bob's own included.
    QVERIFY(waitTexts(4242, 4));
    QCOMPARE(m_mock->texts(4242).last(), QStringLiteral("Новый пользователь: Bob"));
    QCOMPARE(m_mock->texts(5353), QStringList{Prompt});
    // Taken before the broadcast, because ordinary answers have already raised messageSended. The
    // final check waits 300 ms for a further signal and passes only if none comes.
    const int tracked = sent.count();
    // The text arrives with its tags as written: unlike user names, what the caller passes is not
    // escaped.
    bot->sendMessageAll(QStringLiteral("Gate <b>open</b>"));
    QVERIFY(waitTexts(4242, 5));
    QVERIFY(waitTexts(6464, 4));
    QCOMPARE(m_mock->texts(4242).last(), QStringLiteral("Gate <b>open</b>"));
    QCOMPARE(m_mock->texts(6464).last(), QStringLiteral("Gate <b>open</b>"));
    QCOMPARE(m_mock->texts(5353), QStringList{Prompt});
    // Broadcasts go beside the chain: nobody reads their answers.
    QVERIFY(!waitUntil([&] { return sent.count() > tracked; }, 300));
}

// Names are escaped when they are put into a message and nowhere else. "<b>&" is shown as
// "&lt;b&gt;&amp;", while the signal and the user table keep the four characters as sent.
void tst_TQLBot::namesAsStored_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hello");
    QTest::addColumn<QString>("broadcast");
    QTest::newRow("markup in the name") << "<b>&"
                                        << "Hello &lt;b&gt;&amp;! I am @lampbot."
                                        << "Новый пользователь: &lt;b&gt;&amp;";
    QTest::newRow("Cyrillic") << "Анна"
                              << "Hello Анна! I am @lampbot."
                              << "Новый пользователь: Анна";
}

void tst_TQLBot::namesAsStored()
{
    QFETCH(QString, name);
    QFETCH(QString, hello);
    QFETCH(QString, broadcast);
    auto bot = makeBot<TQLBot>();
    QSignalSpy users(bot.get(), &TQLBot::newUserConnected);
    QVERIFY(start(*bot));
    QVERIFY(logIn(*bot, 4242, 4242, name));
    QStringList got = m_mock->texts(4242);
    // The broadcast goes beside the chain and may arrive before or after the other two texts, so
    // both lists are sorted before they are compared.
    got.sort();
    QStringList expected{hello, Welcome, broadcast};
    expected.sort();
    QCOMPARE(got, expected);
    QCOMPARE(users.count(), 1);
    // The signal carries the chat id and the raw name, so its receivers must escape the name
    // themselves if they put it into markup.
    QCOMPARE(users.first(), (QList<QVariant>{quint64(4242), name}));
    QCOMPARE(bot->users().value(4242).name, name);
}

// Rows are filled from the front and the last one takes the rest. The width is 1 for up to two
// children, 2 for three to six, 3 for seven to nine and 4 for ten, so these menus never take more
// than three rows.
void tst_TQLBot::keyboardLayout_data()
{
    QTest::addColumn<int>("children");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("1") << 1 << QList<int>{1};
    QTest::newRow("2") << 2 << QList<int>{1, 1};
    QTest::newRow("3") << 3 << QList<int>{2, 1};
    QTest::newRow("4") << 4 << QList<int>{2, 2};
    QTest::newRow("5") << 5 << QList<int>{2, 2, 1};
    QTest::newRow("6") << 6 << QList<int>{2, 2, 2};
    QTest::newRow("7") << 7 << QList<int>{3, 3, 1};
    QTest::newRow("8") << 8 << QList<int>{3, 3, 2};
    QTest::newRow("9") << 9 << QList<int>{3, 3, 3};
    QTest::newRow("10") << 10 << QList<int>{4, 4, 2};
    QTest::newRow("none") << 0 << QList<int>{};
}

void tst_TQLBot::keyboardLayout()
{
    QFETCH(int, children);
    QFETCH(QList<int>, rows);
    TQLBot::Command command;
    // With at most ten children the names run from "c0" to "c9", so their sorted order is also
    // their numeric order.
    for (int i = 0; i < children; ++i)
        command.children.insert(QStringLiteral("c%1").arg(i),
                                TQLBot::Command{QStringLiteral("c%1").arg(i), {}, {}});
    const TQLBot::Buttons buttons = TQLBot::createButtons(command);
    QList<int> sizes;
    QStringList names;
    for (const auto &row : buttons) {
        sizes << row.size();
        for (const auto &b : row) {
            names << b.text;
            // Menu buttons carry no data: a press sends the caption back as an ordinary text,
            // which the menu then looks up.
            QVERIFY(b.data.isEmpty());
        }
    }
    QCOMPARE(sizes, rows);
    // Read row by row, the buttons follow the key order of the children, whatever the division
    // into rows.
    QCOMPARE(names, command.children.keys());
}

void tst_TQLBot::buttonsOfTexts()
{
    // This overload takes the row width from the caller and uses each text as both caption and
    // data. Five texts at two per row give rows of 2, 2 and 1.
    QCOMPARE(layout(TQLBot::createButtons(QStringList{"a", "b", "c", "d", "e"}, 2)),
             QStringLiteral("a/a b/b | c/c d/d | e/e"));
    QCOMPARE(layout(TQLBot::createButtons(QStringList{"a"}, 3)), QStringLiteral("a/a"));
    // No texts give no rows at all, not one empty row.
    QVERIFY(TQLBot::createButtons(QStringList(), 3).isEmpty());
}

void tst_TQLBot::menuWalk()
{
    auto bot = makeBot<TQLBot>();
    QSignalSpy commands(bot.get(), &TQLBot::receiveCommand);
    QSignalSpy messages(bot.get(), &TQLBot::receiveMessage);
    // A path creates its missing levels, so "lights" appears at the root although it was never
    // added itself. The second argument comes back in receiveCommand when the command is chosen.
    bot->addCommand(QStringLiteral("lights/hall"), QStringLiteral("hallOn"));
    bot->addCommand(QStringLiteral("lights/porch"));
    QCOMPARE(layout(bot->rootKeyboard()), QStringLiteral("lights"));
    // A chat the bot does not know yet has the root keyboard.
    QCOMPARE(layout(bot->keyboard(4242)), QStringLiteral("lights"));
    QVERIFY(start(*bot));
    QVERIFY(logIn(*bot));
    // Looks at the last sendMessage to any chat. That is enough here, as one chat is in use and
    // logIn() has already waited for its broadcast.
    const auto lastMarkup = [this] { return markup(m_mock->calls(QStringLiteral("sendMessage")).last()); };
    // Two commands and the back button make three buttons, laid out as 2 and 1 like any other
    // level. The back button is added below the root only.
    const QString sub =
        QStringLiteral(R"({"keyboard":[[{"text":"hall"},{"text":"porch"}],[{"text":"назад"}]]})");
    const QString root = QStringLiteral(R"({"keyboard":[[{"text":"lights"}]]})");

    QVERIFY(say(4242, 4242, "Ann", "lights"));
    QCOMPARE(m_mock->texts(4242).last(), Taken);
    QCOMPARE(lastMarkup(), sub);
    QVERIFY(say(4242, 4242, "Ann", "hall"));
    // A command without children raises receiveCommand and sends no text, so the chat stays at
    // four: three from the login and one for "lights". It also stays on its level, which is why
    // the back word works next.
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.first(),
             (QList<QVariant>{quint64(4242), QStringLiteral("hall"), QStringLiteral("hallOn")}));
    QCOMPARE(m_mock->texts(4242).size(), 4);
    QVERIFY(say(4242, 4242, "Ann", "назад"));
    QCOMPARE(m_mock->texts(4242).size(), 5);
    QCOMPARE(lastMarkup(), root);
    // The back word at the root, and a name of another level: only
    // receiveMessage.
    QVERIFY(say(4242, 4242, "Ann", "назад"));
    QVERIFY(say(4242, 4242, "Ann", "porch"));
    QCOMPARE(m_mock->texts(4242).size(), 5);
    // receiveMessage is raised for every plain text, whether or not the menu knew it: "lights",
    // "hall", the back word twice, and "porch".
    QCOMPARE(messages.count(), 5);
    // A new command brings every chat back to the root.
    QVERIFY(say(4242, 4242, "Ann", "lights"));
    // The tree changes while the chat is inside "lights". "hall" is then looked up at the root,
    // where it does not exist, so the count of commands stays at 1.
    bot->addCommand(QStringLiteral("lights/garden"), QStringLiteral("gardenOn"));
    QVERIFY(say(4242, 4242, "Ann", "hall"));
    QCOMPARE(commands.count(), 1);
    // "/start" also, with the root keyboard.
    QVERIFY(say(4242, 4242, "Ann", "lights"));
    QVERIFY(say(4242, 4242, "Ann", "/start"));
    QCOMPARE(m_mock->texts(4242).last(), Taken);
    QCOMPARE(lastMarkup(), root);
    QVERIFY(say(4242, 4242, "Ann", "hall"));
    QCOMPARE(commands.count(), 1);
    // Scripts' own sends come with the chat's keyboard.
    QVERIFY(say(4242, 4242, "Ann", "lights"));
    bot->sendMessage(4242, QStringLiteral("Lights are off"));
    // The tenth text: three from the login, then "lights", the back word, "lights" twice more,
    // "/start" and "lights" again, and now this one. The unknown names in between got no answer.
    QVERIFY(waitTexts(4242, 10));
    QCOMPARE(m_mock->texts(4242).last(), QStringLiteral("Lights are off"));
    QCOMPARE(lastMarkup(), QStringLiteral(R"({"keyboard":[[{"text":"garden"},{"text":"hall"}],)"
                                          R"([{"text":"porch"},{"text":"назад"}]]})"));
    bot->clearCommands();
    QVERIFY(bot->rootKeyboard().isEmpty());
}

void tst_TQLBot::cancelCommand()
{
    auto bot = makeBot<TQLBot>();
    bot->addCommand(QStringLiteral("lights/hall"), QStringLiteral("hallOn"));
    // The slot runs while the bot is still handling the text, since receiver and sender live in
    // the same thread. That is what lets cancelCommand() stop the menu step which would follow the
    // signal.
    connect(bot.get(), &TQLBot::receiveMessage, bot.get(), [&](quint64, const QString &text) {
        if (text == QLatin1String("lights"))
            bot->cancelCommand();
    });
    QVERIFY(start(*bot));
    QVERIFY(logIn(*bot));
    QVERIFY(say(4242, 4242, "Ann", "lights"));
    // Still the three login texts: the cancelled "lights" was not answered.
    QCOMPARE(m_mock->texts(4242).size(), 3);
    // Set outside a handler of that message, it swallows nothing.
    bot->cancelCommand();
    QSignalSpy commands(bot.get(), &TQLBot::receiveCommand);
    bot->addCommand(QStringLiteral("hall"), QStringLiteral("hallOn"));
    QVERIFY(say(4242, 4242, "Ann", "hall"));
    QCOMPARE(commands.count(), 1);
}

void tst_TQLBot::specialCommands()
{
    auto bot = makeBot<TQLBot>();
    QSignalSpy special(bot.get(), &TQLBot::receiveSpecialCommand);
    QSignalSpy slash(bot.get(), &TQLBot::receiveSpecialMessage);
    QSignalSpy deleted(bot.get(), &TQLBot::userDeleted);
    QSignalSpy messages(bot.get(), &TQLBot::receiveMessage);
    // A name without a leading slash is not registered, as the comparison of specialCommands()
    // below shows.
    bot->addSpecialCommand(QStringLiteral("lights"), QStringLiteral("ignored"));
    bot->addSpecialCommand(QStringLiteral("/status"), QStringLiteral("status"));
    QCOMPARE(bot->specialCommands(), (QMap<QString, QString>{{"/status", "status"}}));
    QVERIFY(start(*bot));
    QVERIFY(logIn(*bot));
    QVERIFY(say(4242, 4242, "Ann", "/status"));
    QVERIFY(say(4242, 4242, "Ann", "/other"));
    // A registered slash text raises only receiveSpecialCommand, with its stored value, and
    // another one only receiveSpecialMessage. Neither reaches receiveMessage.
    QCOMPARE(special.count(), 1);
    QCOMPARE(special.first(),
             (QList<QVariant>{quint64(4242), QStringLiteral("/status"), QStringLiteral("status")}));
    QCOMPARE(slash.count(), 1);
    QCOMPARE(slash.first(), (QList<QVariant>{quint64(4242), QStringLiteral("/other")}));
    QCOMPARE(messages.count(), 0);
    // "/exit" logs out, then counts as a slash text like any other.
    QVERIFY(say(4242, 4242, "Ann", "/exit"));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(slash.count(), 2);
    QCOMPARE(slash.last().at(1).toString(), QStringLiteral("/exit"));
    // Logging out removes the whole record and does not merely clear the flag, so the next text
    // from the chat is prompted like a stranger's.
    QVERIFY(!bot->users().contains(4242));
    QVERIFY(say(4242, 4242, "Ann", "lights"));
    QCOMPARE(m_mock->texts(4242).last(), Prompt);
}

void tst_TQLBot::groupChatBelongsToItsUser()
{
    // Ann logs the group chat in; Bob, another member, is not served there.
    const qint64 group = -1001234567890;
    auto bot = makeBot<TQLBot>();
    QSignalSpy messages(bot.get(), &TQLBot::receiveMessage);
    QSignalSpy pressed(bot.get(), &TQLBot::buttonPressed);
    bot->addCommand(QStringLiteral("lights/hall"), QStringLiteral("hallOn"));
    QVERIFY(start(*bot));
    QVERIFY(logIn(*bot, group, 11, QStringLiteral("Ann")));
    const int answers = m_mock->texts(group).size();
    QVERIFY(say(group, 22, "Bob", "lights"));
    // Even the right password from Bob gets no answer and does not take the chat over: it stays
    // with user 11, who logged it in.
    QVERIFY(say(group, 22, "Bob", Password));
    QCOMPARE(messages.count(), 0);
    QCOMPARE(m_mock->texts(group).size(), answers);
    QVERIFY(!bot->isLoggedIn(quint64(group), 22));
    // A press by the wrong user raises no signal, but is still answered.
    QVERIFY(press(group, 22, 100, QStringLiteral("on")));
    QCOMPARE(pressed.count(), 0);
    QVERIFY(say(group, 11, "Ann", "lights"));
    QVERIFY(press(group, 11, 100, QStringLiteral("on")));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(qint64(pressed.first().first().toULongLong()), group);
    QCOMPARE(m_mock->texts(group).last(), Taken);
    // Both presses were answered.
    QCOMPARE(m_mock->calls(QStringLiteral("answerCallbackQuery")).size(), 2);
}

void tst_TQLBot::wrongPasswordsLimited()
{
    auto bot = makeBot<TQLBot>();
    bot->setPassword(Password);
    QVERIFY(start(*bot));
    // Each wrong guess is answered with one text, so the number of texts equals the number of
    // guesses until the limit is reached. The warning is logged once, not once per guess.
    for (int i = 0; i < TelegramConstants::MaxFailedLogins; ++i)
        QVERIFY(say(4242, 4242, "Ann", QStringLiteral("guess %1").arg(i)));
    QCOMPARE(m_mock->texts(4242).size(), TelegramConstants::MaxFailedLogins);
    QCOMPARE(m_log->matching(QStringLiteral("failed logins in a row")).size(), 1);
    // The sixth, and even the right one, get no answer for a while.
    QVERIFY(say(4242, 4242, "Ann", QStringLiteral("guess again")));
    QVERIFY(say(4242, 4242, "Ann", Password));
    QCOMPARE(m_mock->texts(4242).size(), TelegramConstants::MaxFailedLogins);
    QVERIFY(!bot->isLoggedIn(4242, 4242));
    // Other chats are not held up.
    QVERIFY(say(5353, 5353, "Cid", Password));
    QVERIFY(bot->isLoggedIn(5353, 5353));
}

void tst_TQLBot::buttonPresses()
{
    auto bot = makeBot<TQLBot>();
    QSignalSpy pressed(bot.get(), &TQLBot::buttonPressed);
    QVERIFY(start(*bot));
    // Not logged in: answered, nothing raised.
    QVERIFY(press(4242, 4242, 100, QStringLiteral("all(@)allLights")));
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(m_mock->calls(QStringLiteral("answerCallbackQuery")).size(), 1);
    QVERIFY(logIn(*bot));
    QVERIFY(press(4242, 4242, 100, QStringLiteral("all(@)allLights")));
    QCOMPARE(pressed.count(), 1);
    // The signal gives the chat, the id of the message with the button, the data unchanged, and
    // the "Lights" text that press() put into the callback.
    QCOMPARE(pressed.first(), (QList<QVariant>{quint64(4242), quint64(100), QStringLiteral("all(@)allLights"),
                                               QStringLiteral("Lights")}));
    const QList<HttpPeer::Request> answers = m_mock->calls(QStringLiteral("answerCallbackQuery"));
    QCOMPARE(answers.size(), 2);
    // The answer must name the press it belongs to. The first press was update 1 and the password
    // update 2, so this one is "cb3".
    QCOMPARE(answers.last().fields,
             (QMap<QString, QByteArray>{{"callback_query_id", "cb" + QByteArray::number(m_update)},
                                        {"text", ""}}));
}

void tst_TQLBot::chatDeletedByService()
{
    // A chat that blocked the bot is logged out when a send to it is
    // refused with 403.
    auto bot = makeBot<TQLBot>();
    QSignalSpy deleted(bot.get(), &TQLBot::userDeleted);
    QVERIFY(start(*bot));
    QVERIFY(logIn(*bot));
    QVERIFY(logIn(*bot, 6464, 6464, QStringLiteral("Bob")));
    // Bob's arrival reached Ann beside the chain before the refusal is set.
    QVERIFY(waitTexts(4242, 4));
    // The refusal is used up by the next sendMessage to any chat. A broadcast still under way
    // would take it in place of the send to Ann.
    m_mock->answerNext(QStringLiteral("sendMessage"),
                       BotApiMock::error(403, "Forbidden: bot was blocked by the user"));
    bot->sendMessage(4242, QStringLiteral("Lights are off"));
    // The send is asynchronous: the user is removed only when the refusal has come back. By the
    // time the signal is seen the store must be saved too, as the file is read right after.
    QVERIFY(deleted.wait(10000));
    QCOMPARE(deleted.first().first().toULongLong(), quint64(4242));
    QVERIFY(!bot->users().contains(4242));
    QFile file(TQLBot::storePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    Users stored;
    QVERIFY(TQLBot::decodeUsers(file.readAll(), &stored));
    QCOMPARE(stored.keys(), QList<quint64>{6464});
}

void tst_TQLBot::userStoreAcrossRestarts()
{
    {
        // The inner block ends the bot's life, as a restart would. What is read from the file
        // afterwards is all that a next bot can know.
        auto bot = makeBot<TQLBot>();
        QVERIFY(start(*bot));
        QVERIFY(say(5353, 5353, "Cid", "hi"));
        QVERIFY(logIn(*bot));
    }
    QFile file(TQLBot::storePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    Users stored;
    QVERIFY(TQLBot::decodeUsers(file.readAll(), &stored));
    file.close();
    // Every record, the chat that never logged in included.
    QCOMPARE(stored.keys(), (QList<quint64>{4242, 5353}));
    QCOMPARE(stored.value(4242).id, quint64(4242));
    QVERIFY(stored.value(4242).loggedIn);
    QCOMPARE(stored.value(4242).name, QStringLiteral("Ann"));
    QCOMPARE(stored.value(4242).date, QDateTime::fromSecsSinceEpoch(1718326540, Qt::LocalTime));
    QVERIFY(!stored.value(5353).loggedIn);

    // After a restart Ann is served without a login, until she leaves.
    {
        auto bot = makeBot<TQLBot>();
        QSignalSpy messages(bot.get(), &TQLBot::receiveMessage);
        // Checked before start(): the logged-in state comes from the file and needs no contact
        // with the service.
        QVERIFY(bot->isLoggedIn(4242, 4242));
        QVERIFY(start(*bot));
        QVERIFY(say(4242, 4242, "Ann", "lights"));
        QCOMPARE(messages.count(), 1);
        QVERIFY(say(4242, 4242, "Ann", "/exit"));
    }
    // This bot is never started, since loading is part of construction. After "/exit" the store no
    // longer holds Ann, while Cid's record is kept.
    auto bot = makeBot<TQLBot>();
    QVERIFY(!bot->users().contains(4242));
    QCOMPARE(bot->users().keys(), QList<quint64>{5353});
}

void tst_TQLBot::storeForm()
{
    // The key is the chat and User::id the person, and the two differ in a group: chat -100500
    // belongs to user 11. The second user also covers a null date and a name outside ASCII.
    Users users;
    users.insert(7, User{7, true, QStringLiteral("Ann"), QDateTime::fromSecsSinceEpoch(1718326540, Qt::UTC)});
    users.insert(quint64(-100500), User{11, false, QStringLiteral("Анна"), QDateTime()});
    const QByteArray bytes = TQLBot::encodeUsers(users);
    // One data-stream byte array around a chunk record with chunk 2 alone.
    QDataStream in(bytes);
    ChunkStream outer;
    in >> outer;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(outer.chunks().size(), 1);
    QCOMPARE(outer.chunks().first().id, quint32(2));
    // The table as Qt writes a map: its count, then from the highest chat
    // id down.
    QDataStream table(outer.chunks().first().payload);
    table.setVersion(12);
    quint32 count = 0;
    quint64 first = 0;
    // As quint64, -100500 is a very large number, so it sorts above 7 and is written first.
    table >> count >> first;
    QCOMPARE(count, quint32(2));
    QCOMPARE(first, quint64(-100500));
    QMap<quint64, QByteArray> map;
    QVERIFY(outer.value(2, map));
    ChunkStream ann;
    QVERIFY(ann.setSource(map.value(7)));
    QList<quint32> ids;
    for (const auto &c : ann.chunks())
        ids << c.id;
    // The order in which the encoder writes the chunks of a record. The user id stands in chunk 5
    // as 64 bits; the 32-bit chunk 1 of older records is no longer written.
    QCOMPARE(ids, (QList<quint32>{5, 2, 3, 4}));
    quint64 id = 0;
    QVERIFY(ann.value(5, id));
    QCOMPARE(id, quint64(7));
    // And back.
    Users read;
    QVERIFY(TQLBot::decodeUsers(bytes, &read));
    QCOMPARE(read.keys(), users.keys());
    QCOMPARE(read.value(quint64(-100500)).name, QStringLiteral("Анна"));
    // QDateTime compares the moments, so the dates are equal even if the decoded one has another
    // time spec than the UTC it was made with.
    QCOMPARE(read.value(7).date, users.value(7).date);
}

void tst_TQLBot::olderStore()
{
    // Older stores: chunk 1, 32-bit keys, records with a 32-bit id (chunk
    // 1); the table is keyed by the records' ids. Unknown chunks are
    // skipped.
    QMap<quint32, QByteArray> table;
    // The keys 1 and 2 are deliberately not the users' ids: the decoded table must have 4242 and
    // 5353, taken from chunk 1 of each record.
    table.insert(1, record({{1, ChunkStream::encode(quint32(4242))},
                            {2, ChunkStream::encode(true)},
                            {7, ChunkStream::encode(QStringLiteral("unknown"))},
                            {3, ChunkStream::encode(QStringLiteral("Ann"))}}));
    // This record has no chunk 2, so the user counts as not logged in.
    table.insert(2, record({{1, ChunkStream::encode(quint32(5353))},
                            {3, ChunkStream::encode(QStringLiteral("Cid"))}}));
    const QByteArray bytes = store({{9, QByteArray("x")}, {1, ChunkStream::encode(table)}});
    Users users;
    QVERIFY(TQLBot::decodeUsers(bytes, &users));
    QCOMPARE(users.keys(), (QList<quint64>{4242, 5353}));
    QVERIFY(users.value(4242).loggedIn);
    QCOMPARE(users.value(4242).name, QStringLiteral("Ann"));
    QVERIFY(!users.value(5353).loggedIn);
    // A bot reads it at construction.
    QVERIFY(TestFiles::writeFile(TQLBot::storePath(), bytes));
    auto bot = makeBot<TQLBot>();
    QVERIFY(bot->isLoggedIn(4242, 4242));
}

// None of these stores is whole, so decodeUsers() must return false for each. The last column
// lists the chats it must still recover.
void tst_TQLBot::damagedStore_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QList<quint64>>("chats");
    Users one;
    one.insert(4242,
               User{4242, true, QStringLiteral("Ann"), QDateTime::fromSecsSinceEpoch(1718326540, Qt::UTC)});
    one.insert(5353, User{5353, true, QStringLiteral("Cid"), QDateTime()});
    ChunkStream written;
    QDataStream in(TQLBot::encodeUsers(one));
    in >> written;
    // The bare table of two users, without the chunk and stream wrapping, so that it can be cut
    // and wrapped again.
    const QByteArray map = written.chunks().value(0).payload;
    QTest::newRow("empty") << QByteArray() << false << QList<quint64>{};
    QTest::newRow("short length") << QByteArray::fromHex("0000") << false << QList<quint64>{};
    QTest::newRow("length past the end") << QByteArray::fromHex("7fffffff82") << false << QList<quint64>{};
    // The length is right and both bytes are there, but they do not form a chunk record.
    QTest::newRow("not a chunk record") << QByteArray::fromHex("0000000201ff") << false << QList<quint64>{};
    // The higher chat id is written first, so the eight bytes cut from the end belong to Ann's
    // record. Cid's, in front of it, is still complete.
    QTest::newRow("cut in the second record")
        << store({{2, map.left(map.size() - 8)}}) << false << QList<quint64>{5353};
    // The count promises far more entries than the one that follows, which has key 0 and an empty
    // record. Reading has to end with the data and not with the count, and that one entry is kept.
    QTest::newRow("forged count") << store(
        {{2, QByteArray::fromHex("ffffffff") + QByteArray(8, '\0') + QByteArray::fromHex("00000000")}})
                                  << false << QList<quint64>{0};
    // One entry, for chat 42, whose three-byte record cannot be read. The chat stays in the table
    // even so.
    QTest::newRow("record of garbage") << store({{2, QByteArray::fromHex("00000001") + QByteArray(7, '\0')
                                                         + QByteArray::fromHex("2a00000003ffffff")}})
                                       << false << QList<quint64>{42};
}

void tst_TQLBot::damagedStore()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QFETCH(QList<quint64>, chats);
    Users users;
    // A false result does not mean an empty table: callers get whatever was read before or beside
    // the damage.
    QCOMPARE(TQLBot::decodeUsers(bytes, &users), whole);
    QCOMPARE(users.keys(), chats);
    // A bot that finds it says so, and keeps what could be read.
    QVERIFY(TestFiles::writeFile(TQLBot::storePath(), bytes));
    auto bot = makeBot<TQLBot>();
    // The bot keeps the same chats as decodeUsers() found, and logs a single error for the file,
    // however many records are damaged.
    QCOMPARE(bot->users().keys(), chats);
    QCOMPARE(m_log->matching(QStringLiteral("[TQLBot::loadUsers] Error: the user store")).size(), 1);
}

// The generated moc code has to be included after the class, because a Q_OBJECT class declared in
// a .cpp file has no header for moc code to include.
QTEST_MAIN(tst_TQLBot)
#include "tst_tqlbot.moc"
