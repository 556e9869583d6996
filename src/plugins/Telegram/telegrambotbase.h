#pragma once
// A generic Telegram bot: one Bot API client and the table of users by chat
// id. A chat logs in through a login step; "/help" is answered; every other
// text of a logged-in chat goes to messageFromUser. The texts and decisions
// are virtual; a product bot overrides them.
//
// A logged-in record belongs to the user who logged in (its id field): in a
// group chat, the other members count as not logged in, and while the chat
// belongs to someone their texts get no answer at all. Wrong logins are
// limited per chat: after five in a row the chat is not answered for ten
// minutes. The table holds at most MaxUsers chats; a new one takes the
// place of the oldest that never logged in.
//
// Texts built from a user's data (the welcome's name) are HTML-escaped, as
// every text goes out with parse_mode HTML.
//
// Threads: the main thread; processMessage runs inside the client's reading
// of a poll answer, and its sends go out after that answer, in order.
// Ownership: the bot owns its client.

#include "telegrambotapi.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

class QNetworkProxy;

class TelegramBotBase : public QObject
{
    Q_OBJECT

public:
    struct User
    {
        quint64 id = 0;  // the user id of the message that made the record
        bool loggedIn = false;
        QString name;  // that user's first name
        QDateTime date;
    };
    using Users = QMap<quint64, User>;

    explicit TelegramBotBase(QObject *parent = nullptr);
    ~TelegramBotBase() override;

    TelegramBotAPI *api() { return &m_api; }
    const Users &users() const { return m_users; }
    // Whether the chat's record is logged in by that user.
    bool isLoggedIn(quint64 chat, quint64 user) const;

    virtual QString welcome(quint64 chat);
    virtual QString loginMessage(quint64 chat);
    virtual QString help();
    virtual bool loginUser(quint64 chat, const QString &text, const TelegramBotBase::User &user);
    virtual void messageFromUser(quint64 chat, const QString &text);
    virtual void newUser(quint64 chat, const TelegramBotBase::User &user);
    virtual void removeUser(quint64 chat, const TelegramBotBase::User &user);

public slots:
    void sendMessageToAll(const QString &message,
                          const TelegramBotAPI::Keyboard &keyboard = TelegramBotAPI::Keyboard());
    void start(const QString &token);
    void setProxy(const QNetworkProxy &proxy);

protected slots:
    void disconnectUser(quint64 id);

private slots:
    void processMessage(const TelegramBotAPI::Message &msg);

protected:
    // A keyboard send of text, not inline, queued.
    void reply(quint64 chat, const QString &text);

    TelegramBotAPI m_api;
    Users m_users;

private:
    struct LoginFailures
    {
        int count = 0;
        QDeadlineTimer lockedUntil;
    };
    // Makes room for one more record; false when every record is logged in.
    bool makeRoom();

    QHash<quint64, LoginFailures> m_failures;
};

Q_DECLARE_METATYPE(TelegramBotBase::User)
