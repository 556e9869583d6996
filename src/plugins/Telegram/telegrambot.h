#pragma once
// The script global "Telegram": a Telegram bot for a project's scripts.
// Scripts start it with a bot token, set a password, build the menu that
// chats see as their reply keyboard, register slash commands, send and edit
// messages with inline buttons, and react through signals or through the
// script functions named in commands and buttons.
//
// Buttons from scripts (send, edit): a list whose elements become keyboard
// rows: a list is one row (objects and texts in it become buttons, other
// entries are skipped, an empty row is dropped), an object a row of one
// button, a text or number a row of one button whose text and data are that
// text; anything else is skipped. A button object: "button" its text, "data"
// its callback data (else the text), "script" a function appended to the
// data after "(@)". Pressing such a button calls the function with the chat
// id, the message id, the data before "(@)" and the message's text. Only
// functions that send or edit put into buttons are called that way: the
// callback data come back from the chat's side, and a forged one that names
// another function only raises buttonPressed.
//
// Settings (server configuration file): "telegram_url", the Bot API's https
// root (default the public endpoint), and "telegram_ca_file", certificate
// authorities trusted besides the system's; both read by start.
//
// Chat ids are signed in scripts: the service gives groups negative ids, and
// a script number holds them exactly only that way.
//
// Threads: the main thread only; script functions and handlers run inside
// the bot's handling of an update.
// Ownership: the plug-in loader owns the plug-in; the plug-in owns its bot.

#include "tqlbot.h"
#include <shared/tqpluginbase.h>

#include <QSet>
#include <QString>
#include <QVariantList>

class TelegramBot : public TQPluginBaseScript
{
    Q_OBJECT

public:
    TelegramBot();
    ~TelegramBot() override;

    QString name() const override;
    QString description() const override;
    QString version() const override;
    // Stops the bot; users, commands and special commands stay.
    void destroy() override;

    TQLBot *bot() { return &m_bot; }
    // The keyboard rows of a script's button list; the function names its
    // buttons carry go into *scripts.
    static TQLBot::Buttons toButtons(const QVariantList &buttons, QSet<QString> *scripts = nullptr);
    // The configuration file the settings are read from.
    static QString configFile();

signals:
    // Declared for scripts written against them; commands call their
    // functions instead, so these two are never raised.
    void receiveCommand(qint64 chat_id, const QString &cmd, const QString &script);
    void receiveSpecialCommand(qint64 chat_id, const QString &cmd, const QString &script);
    void receiveMessage(qint64 chat_id, const QString &cmd);
    void receiveSpecialMessage(qint64 chat_id, const QString &cmd);
    void newUser(qint64 chat_id, const QString &user_name);
    void deleteUser(qint64 chat_id);
    void connected();
    void disconnected();
    void buttonPressed(qint64 chat_id, quint64 msg_id, const QString &button, const QString &msg);
    void messageSent(qint64 chat_id, quint64 msg_id, const QString &msg);

public slots:
    void setPassword(const QString &pswrd);
    // Reads the settings and starts the bot, or starts it again after a
    // stop.
    void start(const QString &token);
    void clearCommands();
    void cancelCommand();
    void addCommand(const QString &cmd, const QString &script = QString());
    void addSpecialCommand(const QString &cmd, const QString &script);
    void sendAll(const QString &message);
    void send(qint64 chat_id, const QString &message, const QVariantList &buttons = QVariantList());
    void edit(qint64 chat_id, quint64 msg_id, const QString &message,
              const QVariantList &buttons = QVariantList());
    void disablePassword();

private:
    void pressed(quint64 chat, quint64 msgId, const QString &data, const QString &msg);

    TQLBot m_bot;
    // Functions that buttons of send and edit carry.
    QSet<QString> m_buttonScripts;
};
