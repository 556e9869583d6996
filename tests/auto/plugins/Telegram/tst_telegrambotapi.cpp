// The Bot API client in this process against a loopback HTTPS Bot API
// whose certificate a test authority signed: the request chain (getMe, the
// long poll and its offset, queued sends that abort it), the forms it
// posts, the answers it reads, what it does with refusals, 429s, a lost or
// silent service, stop and start, its settings and bounds. No test lets the
// token reach a log line.

#include "botapimock.h"
#include <Telegram/telegrambotapi.h>
#include <Telegram/telegramconstants.h>
#include <common/messagecapture.h>
#include <common/scratchhome.h>

#include <QtTest>

#include <memory>

namespace {

// Both tokens are known to the mock. The second serves the change of bot, and cleanup() searches
// the log for both.
const QString Token = QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw");
const QString OtherToken = QStringLiteral("987654321:BBHdqTcvCH1vGWJxfSeofSAs0K5PALDsbx");

using Message = TelegramBotAPI::Message;
using Keyboard = TelegramBotAPI::Keyboard;

// Whole milliseconds, rounded down: 1999999999 ns gives 1999, so a check for at least 2000 is not
// met by a wait slightly too short.
qint64 msBetween(qint64 fromNs, qint64 toNs)
{
    return (toNs - fromNs) / 1000000;
}

}  // namespace

// Each test gets its own mock service, client and log capture from init(), so offsets, queues and
// request counts start from zero. Only the scratch home and the certificates are shared. Most
// tests call start() to reach a held long poll, then act on the client or the mock and read the
// recorded requests and signal spies.
class tst_TelegramBotAPI : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkThenLongPoll();
    void offsetFollowsUpdates();
    void offsetKeptWhenServiceReturns();
    void newTokenStartsOver();
    void queuedSendsAbortPollOnce();
    void sendsNotTaken_data();
    void sendsNotTaken();
    void retryAfter();
    void lostServiceBacksOff();
    void stopDuringPoll();
    void messageFields_data();
    void messageFields();
    void typedSends_data();
    void typedSends();
    void answersNotRead_data();
    void answersNotRead();
    void messagesAndCallbacks();
    void untrustedService();
    void silentServiceTimesOut();
    void queueBounded();
    void filesFetched();
    void apiRoot_data();
    void apiRoot();
    void tokenRefused_data();
    void tokenRefused();

private:
    // Starts the client and waits for its first long poll.
    bool start(TelegramBotAPI &api);
    // The count covers every getUpdates since the mock was made, including a poll still held.
    // After start() on a fresh client one poll exists, so waitPolls(2) waits for the next.
    bool waitPolls(int count, int timeoutMs = 10000)
    {
        return m_mock->waitForCalls("getUpdates", count, timeoutMs);
    }

    ScratchHome m_home;
    TestCertificates m_certificates;
    std::unique_ptr<BotApiMock> m_mock;
    std::unique_ptr<TelegramBotAPI> m_api;
    std::unique_ptr<MessageCapture> m_log;
};

// Skipping here skips the whole test class, since without certificates the HTTPS mock cannot
// listen.
void tst_TelegramBotAPI::initTestCase()
{
    QVERIFY(m_home.apply());
    if (!TestCertificates::available())
        QSKIP("the openssl command is not installed");
    QString error;
    QVERIFY2(m_certificates.make(&error), qPrintable(error));
    // QSignalSpy stores arguments as QVariants, so the client's own types must be registered
    // before a spy records them.
    qRegisterMetaType<Message>();
    qRegisterMetaType<TelegramBotAPI::File>();
}

// The API root and the authority are set before any token, because setBotToken() starts the
// request chain at once.
void tst_TelegramBotAPI::init()
{
    m_log = std::make_unique<MessageCapture>();
    // An unlisted token would be answered with 401, so the token change needs both here.
    m_mock = std::make_unique<BotApiMock>(QStringList{Token, OtherToken}, m_certificates);
    QVERIFY(m_mock->isListening());
    m_api = std::make_unique<TelegramBotAPI>();
    QVERIFY(m_api->setApiRoot(m_mock->apiRoot()));
    // The client has to trust the test authority; untrustedService() shows what happens when this
    // is left out.
    m_api->setCaCertificates({m_certificates.caCertificate()});
}

void tst_TelegramBotAPI::cleanup()
{
    // The client goes before the service, so it does not see the mock's end as a lost connection.
    // The log goes last because it must also cover what the two write while being destroyed.
    m_api.reset();
    m_mock.reset();
    // Requests are logged by method name only: the token is in every URL.
    QVERIFY(m_log->matching(Token).isEmpty());
    QVERIFY(m_log->matching(OtherToken).isEmpty());
    m_log.reset();
}

// Returns only when getMe has passed and a new poll is held by the mock. Tests that push updates,
// drop connections or queue sends rely on that known state.
bool tst_TelegramBotAPI::start(TelegramBotAPI &api)
{
    // The spy exists before the token is set, so the signal cannot be missed.
    QSignalSpy ok(&api, &TelegramBotAPI::botOK);
    // Counting first makes the wait refer to a new poll even if the mock has already seen some.
    const int polls = m_mock->calls("getUpdates").size();
    api.setBotToken(Token);
    return ok.wait(10000) && waitPolls(polls + 1) && waitUntil([this] { return m_mock->pollHeld(); }, 10000);
}

// The token is checked first and polling starts only after that; the exact method list shows that
// nothing else is sent.
void tst_TelegramBotAPI::checkThenLongPoll()
{
    QSignalSpy ok(m_api.get(), &TelegramBotAPI::botOK);
    QSignalSpy fail(m_api.get(), &TelegramBotAPI::botFail);
    m_api->setBotToken(Token);
    QVERIFY(ok.wait(10000));
    QCOMPARE(m_api->botName(), QStringLiteral("lampbot"));
    QCOMPARE(m_api->botID(), quint64(BotApiMock::BotId));
    QVERIFY(waitPolls(1));
    QCOMPARE(m_mock->methods(), (QStringList{"getMe", "getUpdates"}));
    // getMe has no parameter: one empty form part named "text".
    const HttpPeer::Request me = m_mock->calls("getMe").first();
    QCOMPARE(me.method, QByteArray("POST"));
    QCOMPARE(me.path(), ("/bot" + Token + "/getMe").toUtf8());
    QVERIFY(me.headers.value("content-type").startsWith("multipart/form-data"));
    QCOMPARE(me.fields, (QMap<QString, QByteArray>{{"text", ""}}));
    const HttpPeer::Request poll = m_mock->calls("getUpdates").first();
    // A fresh client asks from offset 0 and lets the service hold the poll for 50 seconds.
    QCOMPARE(poll.fields, (QMap<QString, QByteArray>{{"offset", "0"}, {"timeout", "50"}}));
    QCOMPARE(fail.count(), 0);
    QVERIFY(m_api->isOk());
}

void tst_TelegramBotAPI::offsetFollowsUpdates()
{
    // newMessage has two overloads, one with the full record and one with chat and text; both must
    // be raised for the same update.
    QSignalSpy records(m_api.get(), qOverload<const Message &>(&TelegramBotAPI::newMessage));
    QSignalSpy texts(m_api.get(), qOverload<quint64, const QString &>(&TelegramBotAPI::newMessage));
    QVERIFY(start(*m_api));
    m_mock->push(BotApiMock::message(7, 42, 4242, "Ann", "hi"));
    m_mock->push(BotApiMock::message(8, 42, 4242, "Ann", "lights"));
    QVERIFY(waitPolls(2));
    // Both came in one batch or two; either way the next poll confirms them.
    QVERIFY(waitUntil([this] { return m_mock->confirmed() == 9; }, 10000));
    // The offset is the highest update id handled plus one: after 7 and 8 it is 9, which confirms
    // both to the service.
    QCOMPARE(m_mock->calls("getUpdates").last().field("offset"), QStringLiteral("9"));
    QCOMPARE(records.count(), 2);
    const Message first = records.at(0).at(0).value<Message>();
    // The mock numbers a message 1000 plus its update id when none is given: update 7 is message
    // 1007.
    QCOMPARE(first.messageId, quint64(1007));
    QCOMPARE(first.chatId, quint64(42));
    QCOMPARE(first.userId, quint64(4242));
    QCOMPARE(first.userName, QStringLiteral("Ann"));
    QCOMPARE(first.text, QStringLiteral("hi"));
    QCOMPARE(first.date, QDateTime::fromSecsSinceEpoch(1718326540, Qt::LocalTime));
    QCOMPARE(texts.count(), 2);
    QCOMPARE(texts.at(1), (QList<QVariant>{quint64(42), QStringLiteral("lights")}));

    // An empty batch leaves the offset.
    const int polls = m_mock->calls("getUpdates").size();
    // releasePoll() needs a held poll and returns false without one, so the mock has to be holding
    // it first.
    QVERIFY(waitUntil([this] { return m_mock->pollHeld(); }, 10000));
    QVERIFY(m_mock->releasePoll());
    QVERIFY(waitPolls(polls + 1));
    QCOMPARE(m_mock->calls("getUpdates").last().field("offset"), QStringLiteral("9"));
    QCOMPARE(m_api->updateOffset(), qint64(9));
}

void tst_TelegramBotAPI::offsetKeptWhenServiceReturns()
{
    // Updates handled once are not handed out again after the service came
    // back: the offset survives a passed getMe.
    QSignalSpy ok(m_api.get(), &TelegramBotAPI::botOK);
    QSignalSpy fail(m_api.get(), &TelegramBotAPI::botFail);
    QSignalSpy records(m_api.get(), qOverload<const Message &>(&TelegramBotAPI::newMessage));
    QVERIFY(start(*m_api));
    m_mock->push(BotApiMock::message(7, 42, 4242, "Ann", "open the gate"));
    // Waits for offset 8 and a held poll together: update 7 is then confirmed, and the connection
    // dropped next is that of the later poll.
    QVERIFY(waitUntil([this] { return m_mock->confirmed() == 8 && m_mock->pollHeld(); }, 10000));
    // The connection drops, and so do Qt's own attempts to send the poll
    // again on a fresh one.
    m_mock->setDown(true);
    // Remembers the request's id, so its closing time can be read after the drop.
    const int held = m_mock->peer().held().value(0);
    m_mock->peer().dropHeld();
    QVERIFY(fail.wait(10000));
    QVERIFY(!m_api->isOk());
    // Taken after botFail, so it includes the repeats Qt sent by itself; the next poll is then
    // really the client's new one.
    const int polls = m_mock->calls("getUpdates").size();
    m_mock->setDown(false);
    QVERIFY(m_mock->waitForCalls("getMe", 2));
    QVERIFY(waitPolls(polls + 1));
    // One botOK from the start and one from the getMe after the loss, with a single botFail
    // between them.
    QCOMPARE(ok.count(), 2);
    QCOMPARE(fail.count(), 1);
    // The field itself is checked because the mock never lowers its confirmed offset: it would not
    // hand update 7 out again even if the client asked from 0.
    QCOMPARE(m_mock->calls("getUpdates").last().field("offset"), QStringLiteral("8"));
    QCOMPARE(records.count(), 1);
    // Asked again half a second after the loss.
    const qint64 lostNs = m_mock->calls("getUpdates").at(polls - 1).closedNs;
    // The last poll dropped may be one of Qt's repeats, so the pause is measured from its end,
    // which cannot be before that of the held one.
    QVERIFY(lostNs >= m_mock->peer().request(held).closedNs);
    // The first pause is 500 ms; 50 ms are allowed for timer and clock differences.
    QVERIFY(msBetween(lostNs, m_mock->calls("getMe").last().receivedNs) >= 450);
}

void tst_TelegramBotAPI::newTokenStartsOver()
{
    QVERIFY(start(*m_api));
    m_mock->push(BotApiMock::message(7, 42, 4242, "Ann", "hi"));
    QVERIFY(waitUntil([this] { return m_api->updateOffset() == 8 && m_mock->pollHeld(); }, 10000));
    const int held = m_mock->peer().held().value(0);
    QSignalSpy ok(m_api.get(), &TelegramBotAPI::botOK);
    m_api->setBotToken(OtherToken);
    // State and offset are reset within setBotToken() itself, before any answer arrives.
    QVERIFY(!m_api->isOk());
    QCOMPARE(m_api->updateOffset(), qint64(0));
    QVERIFY(ok.wait(10000));
    // Three polls: offset 0, then offset 8 after the update, then the first with the other token.
    QVERIFY(waitUntil([this] { return m_mock->calls("getUpdates").size() == 3; }, 10000));
    // The poll of the old token was given up; the new one starts at 0.
    QVERIFY(m_mock->peer().request(held).closedNs > 0);
    QCOMPARE(m_mock->calls("getMe").last().path(), ("/bot" + OtherToken + "/getMe").toUtf8());
    QCOMPARE(m_mock->calls("getUpdates").last().path(), ("/bot" + OtherToken + "/getUpdates").toUtf8());
    // Update ids belong to one bot. Carrying offset 8 over to another could confirm updates that
    // were never read.
    QCOMPARE(m_mock->calls("getUpdates").last().field("offset"), QStringLiteral("0"));
}

// Both sends are queued before the event loop runs again. They must interrupt the poll once, go
// out in order, and be followed by a single new poll.
void tst_TelegramBotAPI::queuedSendsAbortPollOnce()
{
    QSignalSpy sent(m_api.get(), &TelegramBotAPI::messageSended);
    QVERIFY(start(*m_api));
    const int poll = m_mock->peer().held().value(0);
    QVERIFY(m_api->sendMessage(42, QStringLiteral("one")));
    QVERIFY(m_api->sendMessage(42, QStringLiteral("two")));
    QVERIFY(waitPolls(2));
    QCOMPARE(m_mock->methods(),
             (QStringList{"getMe", "getUpdates", "sendMessage", "sendMessage", "getUpdates"}));
    QCOMPARE(m_mock->texts(42), (QStringList{"one", "two"}));
    QVERIFY(waitUntil([&] { return m_mock->peer().request(poll).closedNs > 0; }, 10000));
    // Closed but never answered: the client gave the poll up, the service did not end it.
    QCOMPARE(m_mock->peer().request(poll).answeredNs, qint64(0));
    QCOMPARE(sent.count(), 2);
    const Message one = sent.at(0).at(0).value<Message>();
    // The mock numbers sent messages from 100, so the two signals can be matched to the two sends.
    QCOMPARE(one.messageId, quint64(100));
    QCOMPARE(one.chatId, quint64(42));
    QCOMPARE(one.text, QStringLiteral("one"));
    QCOMPARE(sent.at(1).at(0).value<Message>().messageId, quint64(101));
}

// A refusal always gives one error and no second attempt. What differs is whether the chat counts
// as deleted and whether the service counts as lost.
void tst_TelegramBotAPI::sendsNotTaken_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("chatDeleted");
    QTest::addColumn<bool>("lost");  // the service counts as lost
    QTest::addColumn<QString>("error");
    // Only sendMessage turns a 403 into chatDeleted; the same status on an edit is a plain error.
    QTest::newRow("403 on sendMessage")
        << "sendMessage" << 403 << true << false << "sendMessage not delivered: HTTP 403";
    QTest::newRow("403 on editMessageText")
        << "editMessageText" << 403 << false << false << "editMessageText not delivered: HTTP 403";
    QTest::newRow("400 on sendMessage")
        << "sendMessage" << 400 << false << false << "sendMessage not delivered: HTTP 400";
    // 404 and 500 cast doubt on the service itself, unlike 400 and 403 which concern one request,
    // so the client goes back to getMe.
    QTest::newRow("404 on answerCallbackQuery")
        << "answerCallbackQuery" << 404 << false << true << "answerCallbackQuery not delivered: HTTP 404";
    QTest::newRow("500 on sendMessage")
        << "sendMessage" << 500 << false << true << "sendMessage not delivered: HTTP 500";
}

void tst_TelegramBotAPI::sendsNotTaken()
{
    QFETCH(QString, method);
    QFETCH(int, status);
    QFETCH(bool, chatDeleted);
    QFETCH(bool, lost);
    QFETCH(QString, error);
    QSignalSpy deleted(m_api.get(), &TelegramBotAPI::chatDeleted);
    QSignalSpy fail(m_api.get(), &TelegramBotAPI::botFail);
    QSignalSpy errors(m_api.get(), &TelegramBotAPI::errorOccured);
    QVERIFY(start(*m_api));
    // Replaces one answer only. The getMe and poll that follow get normal answers, which lets the
    // chain recover.
    m_mock->answerNext(method,
                       BotApiMock::error(status, QStringLiteral("Forbidden: bot was blocked by the user")));
    if (method == QLatin1String("sendMessage"))
        QVERIFY(m_api->sendMessage(42, QStringLiteral("hello")));
    else if (method == QLatin1String("editMessageText"))
        m_api->editMessage(100, 42, QStringLiteral("hello"));
    else
        m_api->callbackAnswer(QStringLiteral("cb1"));
    // The chain goes on: a poll, after a new getMe when the service was lost.
    QVERIFY(waitPolls(2));
    // One call in all: a refused send is dropped, not put back in the queue.
    QCOMPARE(m_mock->calls(method).size(), 1);
    QCOMPARE(deleted.count(), chatDeleted ? 1 : 0);
    if (chatDeleted)
        QCOMPARE(deleted.first().first().toULongLong(), quint64(42));
    QCOMPARE(fail.count(), lost ? 1 : 0);
    // The first getMe comes from start(); a second is expected only after a loss.
    QCOMPARE(m_mock->calls("getMe").size(), lost ? 2 : 1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), error);
    // Even after a loss the client is ok again by now, because polling resumes only once getMe has
    // passed.
    QVERIFY(m_api->isOk());
}

void tst_TelegramBotAPI::retryAfter()
{
    QSignalSpy errors(m_api.get(), &TelegramBotAPI::errorOccured);
    QSignalSpy fail(m_api.get(), &TelegramBotAPI::botFail);
    QVERIFY(start(*m_api));
    // The last argument puts retry_after 2 into the answer, the number of seconds the client has
    // to stay quiet.
    m_mock->answerNext("sendMessage", BotApiMock::error(429, "Too Many Requests: retry after 2", 2));
    QVERIFY(m_api->sendMessage(42, QStringLiteral("one")));
    QVERIFY(m_mock->waitForCalls("sendMessage", 1));
    // Queued during the wait: it waits too.
    QVERIFY(waitUntil([this] { return m_mock->calls("sendMessage").first().answeredNs > 0; }, 10000));
    QVERIFY(m_api->sendMessage(42, QStringLiteral("two")));
    QVERIFY(m_mock->waitForCalls("sendMessage", 2, 10000));
    // The wait runs from the refusal to the arrival of the next send, so time spent before the
    // refusal is not counted.
    const qint64 refused = m_mock->calls("sendMessage").first().answeredNs;
    const qint64 next = m_mock->calls("sendMessage").at(1).receivedNs;
    QVERIFY2(msBetween(refused, next) >= 2000, qPrintable(QString::number(msBetween(refused, next))));
    // The mock records refused requests too: "one" appears once because it is not repeated, and
    // "two" follows after the wait.
    QCOMPARE(m_mock->texts(42), (QStringList{"one", "two"}));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("sendMessage not delivered: HTTP 429"));
    // A 429 only delays the chain; it does not count as losing the service.
    QCOMPARE(fail.count(), 0);
}

void tst_TelegramBotAPI::lostServiceBacksOff()
{
    // A service that fails getMe (a bad gateway, a revoked token) is asked
    // again after 0.5, 1 and 2 s, not twice a second for ever.
    m_mock->answerNext("getMe", BotApiMock::error(502, "Bad Gateway"));
    m_mock->answerNext("getMe", BotApiMock::error(401, "Unauthorized"));
    m_mock->answerNext("getMe", BotApiMock::error(502, "Bad Gateway"));
    QSignalSpy ok(m_api.get(), &TelegramBotAPI::botOK);
    QSignalSpy fail(m_api.get(), &TelegramBotAPI::botFail);
    m_api->setBotToken(Token);
    QVERIFY(ok.wait(15000));
    const QList<HttpPeer::Request> checks = m_mock->calls("getMe");
    QCOMPARE(checks.size(), 4);
    const QList<qint64> floors{500, 1000, 2000};
    for (int i = 0; i < 3; ++i) {
        // Measured from each refusal to the next request. Only a lower bound is checked, since a
        // busy machine may lengthen the gap, with 10 ms allowed for timers.
        const qint64 gap = msBetween(checks.at(i).answeredNs, checks.at(i + 1).receivedNs);
        QVERIFY2(gap >= floors.at(i) - 10, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
    // Never ok before: nothing was lost, so no botFail.
    QCOMPARE(fail.count(), 0);
    QVERIFY(waitPolls(1));
}

void tst_TelegramBotAPI::stopDuringPoll()
{
    QSignalSpy ok(m_api.get(), &TelegramBotAPI::botOK);
    QVERIFY(start(*m_api));
    const int poll = m_mock->peer().held().value(0);
    m_api->stop();
    // stop() takes effect at once, while the end of the poll's connection reaches the mock later
    // and has to be waited for.
    QVERIFY(m_api->isStopped());
    QVERIFY(waitUntil([&] { return m_mock->peer().request(poll).closedNs > 0; }, 10000));
    // Queued while stopped; nothing goes out meanwhile.
    QVERIFY(m_api->sendMessage(42, QStringLiteral("later")));
    const int count = m_mock->peer().requestCount();
    // Here the wait is meant to run out: 1.5 s without a request is well past the 0.5 s of a first
    // retry.
    QVERIFY(!waitUntil([&] { return m_mock->peer().requestCount() > count; }, 1500));
    // The same token starts the chain again; the queued send goes out
    // before the next poll.
    m_api->setBotToken(Token);
    QVERIFY(waitPolls(2));
    // Skips the requests made before the stop. The queued message survived it and goes out after
    // the new getMe but ahead of the poll.
    QCOMPARE(m_mock->methods().mid(count), (QStringList{"getMe", "sendMessage", "getUpdates"}));
    QCOMPARE(ok.count(), 2);
    QCOMPARE(m_mock->texts(42), QStringList{"later"});
}

// The same buttons go out in two forms: a reply keyboard carries texts only, an inline keyboard
// adds each button's data as callback_data.
void tst_TelegramBotAPI::messageFields_data()
{
    QTest::addColumn<qint64>("chat");
    QTest::addColumn<bool>("inlineKeyboard");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<QString>("markup");  // absent: no reply_markup field
    QTest::newRow("reply keyboard") << qint64(42) << false << true
                                    << R"({"keyboard":[[{"text":"On"},{"text":"Off"}],[{"text":"All"}]]})";
    QTest::newRow("inline keyboard")
        << qint64(42) << true << true
        << R"({"inline_keyboard":[[{"callback_data":"on","text":"On"},{"callback_data":"off","text":"Off"}],)"
           R"([{"callback_data":"all","text":"All"}]]})";
    // An ordinary message without buttons takes away a reply keyboard left by an earlier one.
    QTest::newRow("no buttons removes the reply keyboard")
        << qint64(42) << false << false << R"({"remove_keyboard":true})";
    // Inline keyboards belong to their message, so there is nothing to remove and the field is
    // left out.
    QTest::newRow("no inline buttons, no markup") << qint64(42) << true << false << "absent";
    QTest::newRow("group chat") << qint64(-1001234567890) << false << false << R"({"remove_keyboard":true})";
}

void tst_TelegramBotAPI::messageFields()
{
    QFETCH(qint64, chat);
    QFETCH(bool, inlineKeyboard);
    QFETCH(bool, buttons);
    QFETCH(QString, markup);
    QVERIFY(start(*m_api));
    Keyboard keyboard;
    // Two rows: On and Off share the first, All is alone in the second. Each button is a pair of
    // text and data.
    if (buttons)
        keyboard = {{{"On", "on"}, {"Off", "off"}}, {{"All", "all"}}};
    // The client takes chat ids unsigned, so a group's negative id wraps to a huge number here and
    // must appear in the form with its sign again.
    QVERIFY(m_api->sendMessage(quint64(chat), QStringLiteral("<b>Lights</b>"), keyboard, inlineKeyboard));
    QVERIFY(m_mock->waitForCalls("sendMessage", 1));
    const HttpPeer::Request r = m_mock->calls("sendMessage").first();
    QCOMPARE(r.field("chat_id"), QString::number(chat));
    QCOMPARE(r.field("text"), QStringLiteral("<b>Lights</b>"));
    // The text goes out as HTML and its tags are not escaped, as the expected "<b>Lights</b>"
    // shows.
    QCOMPARE(r.field("parse_mode"), QStringLiteral("HTML"));
    if (markup == QLatin1String("absent")) {
        QVERIFY(!r.fields.contains("reply_markup"));
    } else {
        // Compared as parsed JSON, so the order of the keys does not matter.
        QCOMPARE(QJsonDocument::fromJson(r.fields.value("reply_markup")),
                 QJsonDocument::fromJson(markup.toUtf8()));
        QVERIFY(!r.fields.value("reply_markup").contains('\n'));
    }
    // Counting the fields catches extra ones: chat_id, text and parse_mode, plus reply_markup when
    // present.
    QCOMPARE(r.fields.size(), markup == QLatin1String("absent") ? 3 : 4);
}

// Types 0 to 3 are text, photo, document and a prepared map of fields. An empty method means the
// call must return false and send nothing.
void tst_TelegramBotAPI::typedSends_data()
{
    QTest::addColumn<bool>("ok");  // after getMe passed
    QTest::addColumn<quint64>("chat");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("method");  // empty: refused
    QTest::addColumn<QString>("fields");  // name=value;... (a file part: name=<file name>:<bytes>)
    const QVariant text(QStringLiteral("hi"));
    const QVariant png(QByteArray("PNG\x01\r\n"));
    QTest::newRow("not ok") << false << quint64(42) << 0 << text << ""
                            << ""
                            << "";
    QTest::newRow("chat 0") << true << quint64(0) << 0 << text << ""
                            << ""
                            << "";
    QTest::newRow("null data") << true << quint64(42) << 0 << QVariant() << ""
                               << ""
                               << "";
    // Photos and documents need a file name, as they are posted as file parts.
    QTest::newRow("photo without a name") << true << quint64(42) << 1 << png << ""
                                          << ""
                                          << "";
    QTest::newRow("document without a name") << true << quint64(42) << 2 << png << ""
                                             << ""
                                             << "";
    // 4 is one past the last type the client takes.
    QTest::newRow("unknown type") << true << quint64(42) << 4 << text << ""
                                  << ""
                                  << "";
    QTest::newRow("text") << true << quint64(42) << 0 << text << ""
                          << "sendMessage"
                          << "chat_id=42;parse_mode=HTML;text=hi";
    QTest::newRow("photo") << true << quint64(42) << 1 << png << "lamp.png"
                           << "sendPhoto"
                           << "chat_id=42;photo=lamp.png:PNG\x01\r\n";
    // Quotes in the file name and a line break in the content must come through the multipart
    // encoding unchanged.
    QTest::newRow("document") << true << quint64(42) << 2 << QVariant(QByteArray("a;b\n"))
                              << "report \"1\".csv"
                              << "sendDocument"
                              << "chat_id=42;document=report \"1\".csv:a;b\n";
    // The map's chat_id 7 replaces the argument 42, and no parse_mode is added: a prepared message
    // goes out with its own fields.
    QTest::newRow("prepared, its entries win")
        << true << quint64(42) << 3
        << QVariant(QVariantMap{{"text", "x"}, {"chat_id", 7}, {"disable_notification", true}}) << ""
        << "sendMessage"
        << "chat_id=7;disable_notification=true;text=x";
}

void tst_TelegramBotAPI::typedSends()
{
    QFETCH(bool, ok);
    QFETCH(quint64, chat);
    QFETCH(int, type);
    QFETCH(QVariant, data);
    QFETCH(QString, fileName);
    QFETCH(QString, method);
    QFETCH(QString, fields);
    if (ok)
        QVERIFY(start(*m_api));
    // The cast lets a row pass a number that is no valid MessageType.
    const bool sent = m_api->sendMessage(chat, TelegramBotAPI::MessageType(type), data, fileName);
    QCOMPARE(sent, !method.isEmpty());
    if (method.isEmpty()) {
        QCOMPARE(m_api->queuedRequests(), 0);
        // After start() the mock has seen getMe and one poll. Still two requests means the refused
        // send did not interrupt the poll either.
        QCOMPARE(m_mock->peer().requestCount(), ok ? 2 : 0);
        return;
    }
    QVERIFY(m_mock->waitForCalls(method, 1));
    const HttpPeer::Request r = m_mock->calls(method).first();
    QStringList got;
    // QMap iterates in key order, so the rows list their fields alphabetically. fromLatin1 maps
    // each byte to one character, which keeps bytes such as 01 comparable.
    for (auto it = r.fields.cbegin(); it != r.fields.cend(); ++it)
        got << it.key() + '='
                   + (r.fileNames.contains(it.key()) ? r.fileNames.value(it.key()) + ':' : QString())
                   + QString::fromLatin1(it.value());
    QCOMPARE(got.join(';'), fields);
}

// These answers arrive with HTTP 200 but cannot be used. The errors are listed in order: first
// what was wrong with the answer, then which step failed because of it.
void tst_TelegramBotAPI::answersNotRead_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("sendMessage, not JSON")
        << "sendMessage" << QByteArray("<html>") << QStringList{"parse JSON error", "can't send message"};
    QTest::newRow("sendMessage, ok false")
        << "sendMessage" << QByteArray(R"({"ok":false})") << QStringList{"query error", "can't send message"};
    // The answer parses and says ok, so only the step's own error is raised.
    QTest::newRow("sendMessage, no result")
        << "sendMessage" << QByteArray(R"({"ok":true})") << QStringList{"can't send message"};
    QTest::newRow("getUpdates, not JSON")
        << "getUpdates" << QByteArray("[1,2") << QStringList{"parse JSON error", "can't update"};
    // Valid JSON, but an answer has to be an object, so an array is treated like a parse error.
    QTest::newRow("getUpdates, a JSON array")
        << "getUpdates" << QByteArray("[]") << QStringList{"parse JSON error", "can't update"};
    // Found by the fuzz harness: Qt 5.15 loses memory on an answer that
    // repeats a key, so such an answer is refused before Qt reads it.
    QTest::newRow("getUpdates, a key given twice")
        << "getUpdates" << QByteArray(R"({"ok":true,"result":[{"update_id":8,"update_id":9}]})")
        << QStringList{"parse JSON error", "can't update"};
}

void tst_TelegramBotAPI::answersNotRead()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, errors);
    QSignalSpy errorSpy(m_api.get(), &TelegramBotAPI::errorOccured);
    QSignalSpy sent(m_api.get(), &TelegramBotAPI::messageSended);
    QSignalSpy fail(m_api.get(), &TelegramBotAPI::botFail);
    QVERIFY(start(*m_api));
    // The poll held since start() was already accepted, so a replaced getUpdates answer goes to
    // the poll after it. That case therefore needs three polls, a send only two.
    m_mock->answerNext(method, BotApiMock::body(body));
    // A send, or the poll after the held one ends.
    if (method == QLatin1String("sendMessage"))
        QVERIFY(m_api->sendMessage(42, QStringLiteral("hi")));
    else
        QVERIFY(m_mock->releasePoll());
    // The chain goes on with the same offset.
    QVERIFY(waitPolls(method == QLatin1String("getUpdates") ? 3 : 2));
    QStringList got;
    for (const auto &e : qAsConst(errorSpy))
        got << e.first().toString();
    QCOMPARE(got, errors);
    QCOMPARE(sent.count(), 0);
    // An unreadable answer is not a lost service: no botFail, and the chain goes on without a new
    // getMe.
    QCOMPARE(fail.count(), 0);
}

void tst_TelegramBotAPI::messagesAndCallbacks()
{
    QSignalSpy records(m_api.get(), qOverload<const Message &>(&TelegramBotAPI::newMessage));
    QSignalSpy callbacks(m_api.get(), &TelegramBotAPI::buttonCallback);
    QVERIFY(start(*m_api));
    // A picture without text raises nothing; a callback carries the bot's
    // message, its data and who pressed.
    m_mock->push(BotApiMock::message(1, -1001234567890, 4242, "Ann", QString()));
    m_mock->push(BotApiMock::callback(2, "cb-7", -1001234567890, 4343, 100, "Lights", "all(@)allLights"));
    // Offset 3 shows that both updates were confirmed, including the picture that raised no
    // signal; otherwise it would be delivered again and again.
    QVERIFY(waitUntil([this] { return m_api->updateOffset() == 3; }, 10000));
    QCOMPARE(records.count(), 0);
    QCOMPARE(callbacks.count(), 1);
    QCOMPARE(callbacks.first().at(0).toString(), QStringLiteral("cb-7"));
    const Message held = callbacks.first().at(1).value<Message>();
    QCOMPARE(held.messageId, quint64(100));
    // The signed id is held in an unsigned field; casting back restores the group's negative
    // number.
    QCOMPARE(qint64(held.chatId), qint64(-1001234567890));
    // The message inside a callback was sent by the bot, so its userId is the bot's. Who pressed
    // comes separately as the last argument.
    QCOMPARE(held.userId, quint64(BotApiMock::BotId));
    QCOMPARE(held.text, QStringLiteral("Lights"));
    QCOMPARE(callbacks.first().at(2).toString(), QStringLiteral("all(@)allLights"));
    QCOMPARE(callbacks.first().at(3).toULongLong(), quint64(4343));
    // Answered with the callback's id and an empty notification; a group's
    // chat id goes back signed.
    m_api->callbackAnswer(QStringLiteral("cb-7"));
    QVERIFY(m_api->sendMessage(held.chatId, QStringLiteral("done")));
    // Sends go out in the order queued, so once this one has arrived the callback's answer has
    // too, and first() below has an entry.
    QVERIFY(m_mock->waitForCalls("sendMessage", 1));
    QCOMPARE(m_mock->calls("answerCallbackQuery").first().fields,
             (QMap<QString, QByteArray>{{"callback_query_id", "cb-7"}, {"text", ""}}));
    QCOMPARE(m_mock->texts(-1001234567890), QStringList{"done"});
}

void tst_TelegramBotAPI::untrustedService()
{
    // Without the test authority the certificate is refused, and the token
    // never reaches the service.
    TelegramBotAPI api;
    QVERIFY(api.setApiRoot(m_mock->apiRoot()));
    QSignalSpy ok(&api, &TelegramBotAPI::botOK);
    api.setBotToken(Token);
    // Two refused handshakes show that the client tried again and was refused again, not merely
    // that it had yet to connect.
    QVERIFY(waitUntil([this] { return m_mock->peer().refusedHandshakes() >= 2; }, 10000));
    QCOMPARE(ok.count(), 0);
    // No request was received at all. The token is part of the URL path, which is sent only after
    // the handshake.
    QCOMPARE(m_mock->peer().requestCount(), 0);
}

void tst_TelegramBotAPI::silentServiceTimesOut()
{
    // A getMe the service never answers is given up after 30 s and asked
    // again.
    m_mock->answerNext("getMe", HttpPeer::Answer::held());
    QSignalSpy ok(m_api.get(), &TelegramBotAPI::botOK);
    // The time-out runs from the client's post, before the connection and
    // its handshake, on a coarse timer (which may fire up to 5 % early).
    const qint64 sentNs = steadyNs();
    m_api->setBotToken(Token);
    // Allows for the 30 s time-out, the half-second pause and the second getMe.
    QVERIFY(ok.wait(45000));
    const QList<HttpPeer::Request> checks = m_mock->calls("getMe");
    QCOMPARE(checks.size(), 2);
    const qint64 waited = msBetween(sentNs, checks.at(0).closedNs);
    // With a time-out of 30000 ms the accepted range is from 28500 to just under 35000 ms.
    QVERIFY2(waited >= TelegramConstants::RequestTimeoutMs * 95 / 100
                 && waited < TelegramConstants::RequestTimeoutMs + 5000,
             qPrintable(QString::number(waited)));
}

void tst_TelegramBotAPI::queueBounded()
{
    QSignalSpy errors(m_api.get(), &TelegramBotAPI::errorOccured);
    QVERIFY(start(*m_api));
    // The first send is held by the service: the others wait behind it.
    m_mock->answerNext("sendMessage", HttpPeer::Answer::held());
    QVERIFY(m_api->sendMessage(42, QStringLiteral("first")));
    QVERIFY(m_mock->waitForCalls("sendMessage", 1));
    // The send in progress does not count towards the queue, so the full number still fits behind
    // it.
    for (int i = 0; i < TelegramConstants::MaxQueuedRequests; ++i)
        QVERIFY(m_api->sendMessage(42, QString::number(i)));
    QCOMPARE(m_api->queuedRequests(), TelegramConstants::MaxQueuedRequests);
    // The refusal is immediate: the call returns false, the queue keeps its length and one error
    // names the method.
    QVERIFY(!m_api->sendMessage(42, QStringLiteral("one too many")));
    QCOMPARE(m_api->queuedRequests(), TelegramConstants::MaxQueuedRequests);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("send queue full: sendMessage refused"));
}

void tst_TelegramBotAPI::filesFetched()
{
    // Nine bytes: four binary ones and the five of " jpeg". They must arrive unchanged, including
    // those that are not valid UTF-8.
    const QByteArray picture = QByteArray("\xff\xd8\xff\xe0 jpeg", 9);
    m_mock->addFile("F-big", "photos/file_1.jpg", picture);
    // Switched on before the update arrives, as these tests rely on getFile being asked for its
    // attachments.
    m_api->enableFilesSupport(true);
    QSignalSpy files(m_api.get(), &TelegramBotAPI::newFile);
    QSignalSpy errors(m_api.get(), &TelegramBotAPI::errorOccured);
    QVERIFY(start(*m_api));
    QJsonObject update = BotApiMock::message(1, 42, 4242, "Ann", "a picture");
    QJsonObject message = update.value("message").toObject();
    // The service lists a photo's sizes from small to large, so the client has to take the last
    // entry.
    message.insert("photo",
                   QJsonArray{QJsonObject{{"file_id", "F-small"}}, QJsonObject{{"file_id", "F-big"}}});
    // This id is never added to the mock, so getFile is answered with 400.
    message.insert("document", QJsonObject{{"file_id", "F-gone"}, {"file_name", "plan.pdf"}});
    // QJsonObject hands out copies, so the changed message has to be put back into the update.
    update.insert("message", message);
    m_mock->push(update);
    QVERIFY(files.wait(10000));
    const TelegramBotAPI::File file = files.first().first().value<TelegramBotAPI::File>();
    QCOMPARE(file.chatId, quint64(42));
    // A photo comes without a name; it is the last part of the path the service gave,
    // photos/file_1.jpg.
    QCOMPARE(file.fileName, QStringLiteral("file_1.jpg"));
    QCOMPARE(file.data, picture);
    // The largest photo only; the document the service does not know ends
    // with an error instead of holding the chain.
    QVERIFY(waitUntil([&] { return !errors.isEmpty(); }, 10000));
    QCOMPARE(errors.first().first().toString(), QStringLiteral("can't get file"));
    QVERIFY(waitPolls(2));
    const QList<HttpPeer::Request> asked = m_mock->calls("getFile");
    // One getFile for the largest photo and one for the document; F-small is not asked for.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).field("file_id"), QStringLiteral("F-big"));
    QCOMPARE(asked.at(1).field("file_id"), QStringLiteral("F-gone"));
    // One download only: the failed getFile gave no path to fetch.
    QCOMPARE(m_mock->calls("file").size(), 1);
    QCOMPARE(m_mock->calls("file").first().method, QByteArray("GET"));
    QCOMPARE(m_mock->calls("file").first().path(), ("/file/bot" + Token + "/photos/file_1.jpg").toUtf8());
    QCOMPARE(files.count(), 1);
}

// A root needs https and a host, and may have a port and a path. Method paths are appended to it,
// so a query or user name is refused.
void tst_TelegramBotAPI::apiRoot_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("taken");  // empty: refused
    QTest::newRow("host") << "https://api.example.org"
                          << "https://api.example.org";
    // The slash at the end is removed, so appending "/bot" does not give two in a row.
    QTest::newRow("port and path") << "https://127.0.0.1:8443/tg/"
                                   << "https://127.0.0.1:8443/tg";
    QTest::newRow("plain http") << "http://api.example.org"
                                << "";
    QTest::newRow("no host") << "https://"
                             << "";
    QTest::newRow("a query") << "https://h/?x=1"
                             << "";
    QTest::newRow("user info") << "https://user@evil.example@h"
                               << "";
    QTest::newRow("not a URL") << "telegram"
                               << "";
}

void tst_TelegramBotAPI::apiRoot()
{
    QFETCH(QString, root);
    QFETCH(QString, taken);
    TelegramBotAPI api;
    QCOMPARE(api.apiRoot(), QString::fromLatin1(TelegramConstants::DefaultApiUrl));
    QCOMPARE(api.setApiRoot(root), !taken.isEmpty());
    // A refused root changes nothing: the default stays in use.
    QCOMPARE(api.apiRoot(), taken.isEmpty() ? QString::fromLatin1(TelegramConstants::DefaultApiUrl) : taken);
}

// The token becomes part of the URL path, so characters that could change the path or start a
// query are refused along with blanks.
void tst_TelegramBotAPI::tokenRefused_data()
{
    QTest::addColumn<QString>("token");
    QTest::newRow("empty") << "";
    QTest::newRow("a path") << "123:abc/../../sendMessage";
    QTest::newRow("a query") << "123:abc?chat_id=1";
    QTest::newRow("blank") << "123: abc";
}

void tst_TelegramBotAPI::tokenRefused()
{
    QFETCH(QString, token);
    m_api->setBotToken(token);
    // Exactly one log line tells that the bot was not started, and it must not quote the refused
    // token.
    QCOMPARE(m_log->matching(QStringLiteral("the bot is not started")).size(), 1);
    if (!token.isEmpty())
        QVERIFY(m_log->matching(token).isEmpty());
    // The wait is meant to run out: half a second passes without a request.
    QVERIFY(!waitUntil([this] { return m_mock->peer().requestCount() > 0; }, 500));
    QVERIFY(m_api->botToken().isEmpty());
}

QTEST_MAIN(tst_TelegramBotAPI)
#include "tst_telegrambotapi.moc"
