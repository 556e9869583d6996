/*
 * Keeps the login state of each chat and routes its messages. The client's newMessage signal
 * enters processMessage, which makes a record for a new chat and then either runs the login step
 * or passes the text on to help or messageFromUser. chatDeleted leads to disconnectUser, which
 * drops the record and the failure count together. Sends by reply and sendMessageToAll go through
 * the client's queue, so they leave in the order they were made.
 */
#include "telegrambotbase.h"

#include "telegramconstants.h"

#include <QDebug>
#include <QNetworkProxy>

using namespace TelegramConstants;

TelegramBotBase::TelegramBotBase(QObject *parent)
    : QObject(parent)
{
    // The overload has to be named, since newMessage also exists with a chat id and a text.
    connect(&m_api, qOverload<const TelegramBotAPI::Message &>(&TelegramBotAPI::newMessage), this,
            &TelegramBotBase::processMessage);
    connect(&m_api, &TelegramBotAPI::chatDeleted, this, &TelegramBotBase::disconnectUser);
}

TelegramBotBase::~TelegramBotBase() = default;

bool TelegramBotBase::isLoggedIn(quint64 chat, quint64 user) const
{
    const auto it = m_users.constFind(chat);
    return it != m_users.cend() && it->loggedIn && it->id == user;
}

QString TelegramBotBase::welcome(quint64 chat)
{
    return tr("Hello %1! I am @%2.")
        .arg(m_users.value(chat).name.toHtmlEscaped(), m_api.botName().toHtmlEscaped());
}

QString TelegramBotBase::loginMessage(quint64 /*chat*/)
{
    return tr("Please send me /start");
}

QString TelegramBotBase::help()
{
    return tr("Sorry, /help not implemented in @%1.").arg(m_api.botName().toHtmlEscaped());
}

bool TelegramBotBase::loginUser(quint64 /*chat*/, const QString &text, const User & /*user*/)
{
    return text == QLatin1String("/start");
}

void TelegramBotBase::messageFromUser(quint64 chat, const QString &text)
{
    if (text.toLower() == QLatin1String("ping"))
        reply(chat, QStringLiteral("pong"));
}

void TelegramBotBase::newUser(quint64 /*chat*/, const User & /*user*/) {}

void TelegramBotBase::removeUser(quint64 /*chat*/, const User & /*user*/) {}

void TelegramBotBase::reply(quint64 chat, const QString &text)
{
    m_api.sendMessage(chat, text, TelegramBotAPI::Keyboard(), false, false);
}

void TelegramBotBase::sendMessageToAll(const QString &message, const TelegramBotAPI::Keyboard &keyboard)
{
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it)
        if (it->loggedIn)
            m_api.sendMessage(it.key(), message, keyboard, false, false);
}

void TelegramBotBase::start(const QString &token)
{
    m_api.setBotToken(token);
}

void TelegramBotBase::setProxy(const QNetworkProxy &proxy)
{
    m_api.setProxy(proxy);
}

void TelegramBotBase::disconnectUser(quint64 id)
{
    // The copy is taken first because removeUser runs while the table still holds the record, so
    // an override can look the chat up in it. An unknown id gives a default record, and removeUser
    // is called all the same.
    const User user = m_users.value(id);
    removeUser(id, user);
    m_users.remove(id);
    m_failures.remove(id);
}

bool TelegramBotBase::makeRoom()
{
    if (m_users.size() < MaxUsers)
        return true;
    auto oldest = m_users.end();
    // Finds the oldest by the date in the record. Logged-in chats are passed over, and on equal
    // dates the lower chat id is the one that goes.
    for (auto it = m_users.begin(); it != m_users.end(); ++it)
        if (!it->loggedIn && (oldest == m_users.end() || it->date < oldest->date))
            oldest = it;
    if (oldest == m_users.end())
        return false;
    // The key is read before erase, which makes the iterator invalid.
    m_failures.remove(oldest.key());
    m_users.erase(oldest);
    return true;
}

void TelegramBotBase::processMessage(const TelegramBotAPI::Message &msg)
{
    const quint64 chat = msg.chatId;
    const User sender{msg.userId, false, msg.userName, msg.date};
    if (!m_users.contains(chat)) {
        if (!makeRoom()) {
            qWarning().noquote() << "[TelegramBotBase::processMessage] Error:" << m_users.size()
                                 << "chats are logged in; a message of a new chat is not answered";
            return;
        }
        m_users.insert(chat, sender);
    }
    User &record = m_users[chat];
    if (record.loggedIn) {
        if (record.id != msg.userId) {
            // The chat belongs to the user who logged in.
            qDebug().noquote() << "[TelegramBotBase::processMessage] a message of user" << msg.userId
                               << "in chat" << qint64(chat) << "of user" << record.id << "is not answered";
            return;
        }
        if (msg.text == QLatin1String("/help"))
            reply(chat, help());
        else
            messageFromUser(chat, msg.text);
        return;
    }

    LoginFailures &failures = m_failures[chat];
    // Once the lock has run out, the count starts at zero again and the present message is already
    // judged as a login try.
    if (failures.count >= MaxFailedLogins) {
        if (!failures.lockedUntil.hasExpired())
            return;
        failures = LoginFailures();
    }
    if (!loginUser(chat, msg.text, sender)) {
        // The fifth wrong text sets the lock but still gets loginMessage below; silence starts
        // with the sixth.
        if (++failures.count >= MaxFailedLogins) {
            failures.lockedUntil = QDeadlineTimer(LoginLockMs);
            qWarning().noquote() << "[TelegramBotBase::processMessage] Warning:" << failures.count
                                 << "failed logins in a row in chat" << qint64(chat)
                                 << "; it is not answered for" << LoginLockMs / 60000 << "minutes";
        }
        reply(chat, loginMessage(chat));
        return;
    }
    m_failures.remove(chat);
    // A record made by another member of the chat goes to the one who
    // logged in.
    User &stored = m_users[chat];
    if (stored.id != msg.userId)
        stored = sender;
    // The record is complete before welcome runs, because welcome reads the name from the table.
    // newUser gets a copy, so an override may change the table.
    stored.loggedIn = true;
    reply(chat, welcome(chat));
    newUser(chat, m_users.value(chat));
}
