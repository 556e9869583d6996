#pragma once
// The bot that the Telegram script plug-in drives: a menu tree of commands
// that every chat walks through its reply keyboard, slash commands of the
// script ("special commands"), a password login, inline-button presses and
// a user store that keeps logged-in chats across restarts.
//
// Menu: addCommand("lights/hall", "hallOn") makes the root child "lights"
// with the children "hall" (script hallOn) and the back word; a level's
// keyboard lists its children in name order, (n - 1) / 2 + 1 buttons a row
// for up to four children, (n - 1) / 3 + 1 beyond. Menu positions are kept
// in memory only.
//
// User store "tql_bot_users" (beside the server's configuration file): a Qt
// data-stream byte array holding a ChunkStream of version 2 with chunk 2,
// the user table at stream version 12 as Qt 5 wrote a QMap<quint64,
// QByteArray> (its count, then chat id and record from the highest chat id
// down); a record is a ChunkStream of version 2 with the
// chunks 5 id (quint64), 2 logged in (bool), 3 name (QString), 4 date
// (QDateTime). Older stores hold chunk 1, a map from 32-bit keys to records
// whose id is chunk 1 (quint32); they are read, never written. The store is
// replaced as a whole (QSaveFile), so a crash never leaves half of it.
//
// Threads: the main thread; signals are delivered synchronously, so a
// handler of receiveMessage that calls cancelCommand stops the menu step of
// that very message.

#include "telegrambotbase.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

class TQLBot : public TelegramBotBase
{
    Q_OBJECT

public:
    using Buttons = TelegramBotAPI::Keyboard;

    struct Command
    {
        QString name;
        QString script;  // a script function's name, empty for none
        QMap<QString, Command> children;
    };

    explicit TQLBot(QObject *parent = nullptr);
    ~TQLBot() override;

    QString loginMessage(quint64 chat) override;
    QString help() override;
    bool loginUser(quint64 chat, const QString &text, const TelegramBotBase::User &user) override;
    void messageFromUser(quint64 chat, const QString &text) override;
    void newUser(quint64 chat, const TelegramBotBase::User &user) override;
    void removeUser(quint64 chat, const TelegramBotBase::User &user) override;

    // The command at path from the root; an empty command past a missing
    // name.
    Command getCommand(const QStringList &path) const;
    static Buttons createButtons(const Command &command);
    // Rows of width buttons (the last may be shorter) whose text and data
    // are the texts, in order.
    static Buttons createButtons(const QStringList &texts, int width);
    Buttons rootKeyboard() const { return m_rootKeyboard; }
    // The keyboard of the chat's menu position, or the root's.
    Buttons keyboard(quint64 chat) const;
    QString backWord() const { return m_backWord; }
    QMap<QString, QString> specialCommands() const { return m_special; }

    // Writes the user store; false (and a log line) when it cannot.
    bool saveUsers() const { return saveUsers(m_users); }
    static QString storePath();
    // The store's bytes, and the table they hold; false when they are no
    // store (the records before a damage are kept in *users).
    static QByteArray encodeUsers(const Users &users);
    static bool decodeUsers(const QByteArray &bytes, Users *users);

signals:
    void messageSended(quint64 chat_id, quint64 msg_id, const QString &msg);
    void receiveCommand(quint64 chat_id, const QString &cmd, const QString &script);
    void receiveMessage(quint64 chat_id, const QString &cmd);
    void newUserConnected(quint64 chat_id, const QString &user_name);
    void userDeleted(quint64 chat_id);
    void receiveSpecialCommand(quint64 chat_id, const QString &cmd, const QString &script);
    void receiveSpecialMessage(quint64 chat_id, const QString &cmd);
    void buttonPressed(quint64 chat_id, quint64 msg_id, const QString &button, const QString &msg);

public slots:
    // Admits every chat from then on; nothing clears it.
    void disablePassword();
    void setPassword(const QString &pswrd);
    void clearCommands();
    void cancelCommand();
    void addCommand(const QString &cmd, const QString &script = QString());
    void addSpecialCommand(const QString &cmd, const QString &script);
    // To every logged-in chat with its keyboard, at once (untracked).
    void sendMessageAll(const QString &msg);
    // With buttons: an inline keyboard; without: the chat's menu keyboard.
    void sendMessage(quint64 id, const QString &msg, const TQLBot::Buttons &buttons = TQLBot::Buttons());
    void editMessage(quint64 id, quint64 msg_id, const QString &msg,
                     const TQLBot::Buttons &btns = TQLBot::Buttons());
    void stop();

private slots:
    void buttonCallback(const QString &callback_id, const TelegramBotAPI::Message &msg, const QString &data,
                        quint64 from_id);
    void messageSendedInternal(const TelegramBotAPI::Message &msg);

private:
    bool saveUsers(const Users &users) const;
    void loadUsers();

    Command m_root;
    Buttons m_rootKeyboard;
    QMap<quint64, QPair<QStringList, Buttons>> m_positions;
    QMap<QString, QString> m_special;
    QString m_password;
    QString m_backWord;
    bool m_passwordDisabled = false;
    bool m_cancel = false;
};
