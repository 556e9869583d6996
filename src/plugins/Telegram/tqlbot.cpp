/*
 * Runs a menu of scripted commands over Telegram for logged-in chats and keeps the user table on
 * disk. addCommand builds a tree of names; messageFromUser walks it with the texts of a chat,
 * remembers the chat's level in m_positions and hands scripts out through signals instead of
 * running them. sendMessage attaches the keyboard of that level, so the position has to be set
 * before the send. Logins and removals write the whole table, which the constructor reads back, so
 * chats stay logged in across restarts.
 */
#include "tqlbot.h"

#include "telegramconstants.h"
#include <kel/chunkstream.h>
#include <kel/kelutils.h>

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QSaveFile>

using namespace TelegramConstants;

namespace {

// Chunk ids of the store and of a record.
enum : quint32 { StoreTable32 = 1, StoreTable = 2 };
// RecordId32 and StoreTable32 are only read; encodeUsers writes the 64-bit kinds. The numbers are
// part of the stored format, so changing one makes existing stores unreadable.
enum : quint32 { RecordId32 = 1, RecordLoggedIn = 2, RecordName = 3, RecordDate = 4, RecordId = 5 };

constexpr int StreamVersion = ChunkStream::PayloadStreamVersion;

bool readRecord(const QByteArray &bytes, TelegramBotBase::User *user)
{
    ChunkStream record;
    const bool whole = record.setSource(bytes);
    bool ok = whole;
    // Chunks may come in any order. An unknown one is skipped, and a missing one leaves the
    // field's default. decode stands before "&& ok" so that it still runs after an earlier
    // failure.
    for (const ChunkStream::Chunk &chunk : record.chunks()) {
        switch (chunk.id) {
        case RecordId: {
            quint64 id = 0;
            ok = ChunkStream::decode(chunk.payload, id) && ok;
            user->id = id;
            break;
        }
        case RecordId32: {
            quint32 id = 0;
            ok = ChunkStream::decode(chunk.payload, id) && ok;
            user->id = id;
            break;
        }
        case RecordLoggedIn:
            ok = ChunkStream::decode(chunk.payload, user->loggedIn) && ok;
            break;
        case RecordName:
            ok = ChunkStream::decode(chunk.payload, user->name) && ok;
            break;
        case RecordDate:
            ok = ChunkStream::decode(chunk.payload, user->date) && ok;
            break;
        default:
            break;
        }
    }
    return ok;
}

// A table as Qt writes a QMap<Key, QByteArray>, read entry by entry: a
// forged count ends at the data's end, and a key given twice counts once,
// with its last record. Chunk 1 (Key quint32) is keyed by the records' ids.
template <class Key>
bool readTable(const QByteArray &payload, TelegramBotBase::Users *users)
{
    QDataStream in(payload);
    in.setVersion(StreamVersion);
    quint32 count = 0;
    in >> count;
    bool ok = in.status() == QDataStream::Ok;
    for (quint32 i = 0; ok && i < count; ++i) {
        Key key = 0;
        QByteArray bytes;
        in >> key >> bytes;
        if (in.status() != QDataStream::Ok)
            return false;
        TelegramBotBase::User user;
        ok = readRecord(bytes, &user);
        // The limit is tested before each insert: of 10001 different chats the first 10000 stay in
        // the table and the result is false.
        if (users->size() >= MaxUsers) {
            qWarning().noquote() << "[TQLBot::decodeUsers] Error: the store holds more than" << MaxUsers
                                 << "chats; the rest is not read";
            return false;
        }
        users->insert(sizeof(Key) == sizeof(quint64) ? quint64(key) : user.id, user);
    }
    return ok;
}

}  // namespace

TQLBot::TQLBot(QObject *parent)
    : TelegramBotBase(parent)
    , m_backWord(tr("назад"))
{
    loadUsers();
    connect(&m_api, &TelegramBotAPI::buttonCallback, this, &TQLBot::buttonCallback);
    connect(&m_api, &TelegramBotAPI::messageSended, this, &TQLBot::messageSendedInternal);
}

TQLBot::~TQLBot() = default;

QString TQLBot::loginMessage(quint64 /*chat*/)
{
    return tr("Введите пароль");
}

QString TQLBot::help()
{
    return tr("TQL telegram bot");
}

bool TQLBot::loginUser(quint64 /*chat*/, const QString &text, const User & /*user*/)
{
    if (m_passwordDisabled)
        return true;
    // Without a password set nobody gets in: the first check keeps an empty text from matching an
    // empty m_password. The comparison is exact, case included.
    return !m_password.isEmpty() && text == m_password;
}

void TQLBot::disablePassword()
{
    m_passwordDisabled = true;
    qWarning().noquote() << "[TQLBot::disablePassword] Warning: the bot`s password is disabled: every "
                            "Telegram user who finds the bot is let in";
}

void TQLBot::setPassword(const QString &pswrd)
{
    m_password = pswrd;
}

void TQLBot::clearCommands()
{
    m_root.children.clear();
    m_rootKeyboard.clear();
}

void TQLBot::cancelCommand()
{
    // Takes effect only while messageFromUser emits receiveMessage, so it has to be called from a
    // handler that runs inside that signal; a flag set earlier is cleared before the signal.
    m_cancel = true;
}

// Creates the missing levels of a path and sets the script on the last one. With "Lights/On" the
// root gets "Lights", which gets the back word and "On", and "On" holds the script. Adding the
// path again replaces the script.
void TQLBot::addCommand(const QString &cmd, const QString &script)
{
    const QStringList names = cmd.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    Command *level = &m_root;
    for (const QString &name : names) {
        // A level below the root gets the back word as an ordinary child, so it shows up on the
        // keyboard and passes the child lookup in messageFromUser.
        if (level != &m_root)
            level->children.insert(m_backWord, Command{m_backWord, QString(), {}});
        auto child = level->children.find(name);
        if (child == level->children.end())
            child = level->children.insert(name, Command{name, QString(), {}});
        level = &child.value();
    }
    level->script = script;
    m_rootKeyboard = createButtons(m_root);
    // Positions hold keyboards built from the tree as it was, so every chat returns to the root
    // level.
    m_positions.clear();
}

void TQLBot::addSpecialCommand(const QString &cmd, const QString &script)
{
    // messageFromUser looks up m_special only for texts with a leading slash, so other names would
    // never match.
    if (cmd.startsWith(QLatin1Char('/')))
        m_special.insert(cmd, script);
}

TQLBot::Command TQLBot::getCommand(const QStringList &path) const
{
    Command command = m_root;
    for (const QString &name : path) {
        const auto child = command.children.constFind(name);
        if (child == command.children.cend())
            return Command();
        // child points into command's own children, so the value is copied out before command is
        // overwritten.
        const Command next = child.value();
        command = next;
    }
    return command;
}

TQLBot::Buttons TQLBot::createButtons(const Command &command)
{
    const int n = command.children.size();
    if (n == 0)
        return Buttons();
    // Up to four buttons fill at most two rows, more fill at most three: 3 give width 2 (rows of 2
    // and 1), 7 give width 3 (3, 3 and 1), 10 give width 4 (4, 4 and 2).
    const int width = n <= 4 ? (n - 1) / 2 + 1 : (n - 1) / 3 + 1;
    Buttons rows;
    for (auto it = command.children.cbegin(); it != command.children.cend(); ++it) {
        if (rows.isEmpty() || rows.last().size() == width)
            rows.append(QVector<TelegramBotAPI::KeyboardButton>());
        rows.last().append(TelegramBotAPI::KeyboardButton{it.key(), QString()});
    }
    return rows;
}

TQLBot::Buttons TQLBot::createButtons(const QStringList &texts, int width)
{
    Buttons rows;
    width = qMax(1, width);
    for (const QString &text : texts) {
        if (rows.isEmpty() || rows.last().size() == width)
            rows.append(QVector<TelegramBotAPI::KeyboardButton>());
        rows.last().append(TelegramBotAPI::KeyboardButton{text, text});
    }
    return rows;
}

TQLBot::Buttons TQLBot::keyboard(quint64 chat) const
{
    const auto position = m_positions.constFind(chat);
    return position == m_positions.cend() ? m_rootKeyboard : position->second;
}

void TQLBot::messageFromUser(quint64 chat, const QString &text)
{
    if (text.startsWith(QLatin1Char('/'))) {
        if (text == QLatin1String("/exit")) {
            disconnectUser(chat);
        } else if (text == QLatin1String("/start")) {
            m_positions.remove(chat);
            sendMessage(chat, tr("Принято"));
        }
        const auto special = m_special.constFind(text);
        if (special != m_special.cend())
            emit receiveSpecialCommand(chat, text, special.value());
        else
            emit receiveSpecialMessage(chat, text);
        return;
    }
    QStringList path = m_positions.value(chat).first;
    // The path and the level are copies made before the signal, because its handlers may change
    // the tree or the positions.
    const Command level = getCommand(path);
    // One flag serves every chat: only this message's handlers may set it.
    m_cancel = false;
    emit receiveMessage(chat, text);
    if (m_cancel) {
        m_cancel = false;
        return;
    }
    const auto child = level.children.constFind(text);
    if (child == level.children.cend())
        return;
    if (!path.isEmpty() && text == m_backWord) {
        // From the path "Lights" the back word leads to an empty path, whose keyboard is that of
        // the root.
        path.removeLast();
        m_positions.insert(chat, qMakePair(path, createButtons(getCommand(path))));
        sendMessage(chat, tr("Принято"));
        return;
    }
    // A command with children opens its level; if it also has a script, that is signalled as well.
    if (!child->children.isEmpty()) {
        path.append(text);
        m_positions.insert(chat, qMakePair(path, createButtons(getCommand(path))));
        sendMessage(chat, tr("Принято"));
    }
    if (!child->script.isEmpty())
        emit receiveCommand(chat, text, child->script);
}

void TQLBot::sendMessage(quint64 id, const QString &msg, const Buttons &buttons)
{
    // Given buttons go inline under the message; otherwise the send carries the reply keyboard of
    // the chat's level.
    if (!buttons.isEmpty())
        m_api.sendMessage(id, msg, buttons, true, false);
    else
        m_api.sendMessage(id, msg, keyboard(id), false, false);
}

void TQLBot::sendMessageAll(const QString &msg)
{
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it)
        if (it->loggedIn)
            m_api.sendMessage(it.key(), msg, keyboard(it.key()), false, true);
}

void TQLBot::editMessage(quint64 id, quint64 msg_id, const QString &msg, const Buttons &btns)
{
    // The client takes the message id first, this method the chat id. Both are quint64, so the
    // compiler does not notice a swap.
    m_api.editMessage(msg_id, id, msg, btns);
}

void TQLBot::stop()
{
    m_api.stop();
}

void TQLBot::newUser(quint64 chat, const User &user)
{
    qDebug().noquote() << "[TQLBot::newUser] user added" << user.name << qint64(chat) << user.id;
    sendMessage(chat, tr("Добро пожаловать!"));
    if (!m_passwordDisabled)
        sendMessageAll(tr("Новый пользователь: %1").arg(user.name.toHtmlEscaped()));
    saveUsers();
    emit newUserConnected(chat, user.name);
}

void TQLBot::removeUser(quint64 chat, const User &user)
{
    qDebug().noquote() << "[TQLBot::removeUser] user removed" << user.name << qint64(chat) << user.id;
    m_positions.remove(chat);
    // The table still holds the chat here, since disconnectUser removes it only afterwards, so the
    // store is written from a copy without it.
    Users rest = m_users;
    rest.remove(chat);
    saveUsers(rest);
    emit userDeleted(chat);
}

void TQLBot::buttonCallback(const QString &callback_id, const TelegramBotAPI::Message &msg,
                            const QString &data, quint64 from_id)
{
    // from_id is the user who pressed; msg.userId would not do, as msg is the bot's own message.
    // The callback is answered in either case, so that the user's client stops waiting.
    if (isLoggedIn(msg.chatId, from_id))
        emit buttonPressed(msg.chatId, msg.messageId, data, msg.text);
    m_api.callbackAnswer(callback_id);
}

void TQLBot::messageSendedInternal(const TelegramBotAPI::Message &msg)
{
    emit messageSended(msg.chatId, msg.messageId, msg.text);
}

QString TQLBot::storePath()
{
    return KEL::userPath(KEL::UserConfig, QString::fromLatin1(UserStoreFile));
}

QByteArray TQLBot::encodeUsers(const Users &users)
{
    // As Qt wrote a QMap before 5.15: the count, then from the highest key
    // down (Qt 5.15 without its deprecated parts writes the other way).
    QByteArray table;
    QDataStream map(&table, QIODevice::WriteOnly);
    map.setVersion(StreamVersion);
    map << quint32(users.size());
    for (auto it = users.cend(); it != users.cbegin();) {
        --it;
        ChunkStream record(2);
        record.add(RecordId, quint64(it->id))
            .add(RecordLoggedIn, it->loggedIn)
            .add(RecordName, it->name)
            .add(RecordDate, it->date);
        map << quint64(it.key()) << record.data();
    }
    ChunkStream store(2);
    store.addRaw(StoreTable, table);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << store;
    return bytes;
}

bool TQLBot::decodeUsers(const QByteArray &bytes, Users *users)
{
    users->clear();
    QDataStream in(bytes);
    QByteArray record;
    in >> record;
    if (in.status() != QDataStream::Ok)
        return false;
    ChunkStream store;
    bool ok = store.setSource(record);
    for (const ChunkStream::Chunk &chunk : store.chunks()) {
        if (chunk.id != StoreTable && chunk.id != StoreTable32)
            continue;
        // A later table chunk replaces the result of an earlier one, while a failure of either
        // stays in ok.
        users->clear();
        ok = (chunk.id == StoreTable ? readTable<quint64>(chunk.payload, users)
                                     : readTable<quint32>(chunk.payload, users))
             && ok;
    }
    return ok;
}

bool TQLBot::saveUsers(const Users &users) const
{
    // QSaveFile writes to a temporary file and puts it in place only at commit, so a failed write
    // leaves the former store intact.
    QSaveFile file(storePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(encodeUsers(users)) < 0 || !file.commit()) {
        qWarning().noquote() << "[TQLBot::saveUsers] Error: can`t write the user store" << storePath() << ":"
                             << file.errorString();
        return false;
    }
    return true;
}

void TQLBot::loadUsers()
{
    QFile file(storePath());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[TQLBot::loadUsers] Error: can`t read the user store" << storePath();
        return;
    }
    if (file.size() > MaxUserStoreBytes) {
        qWarning().noquote() << "[TQLBot::loadUsers] Error: the user store" << storePath() << "is larger than"
                             << MaxUserStoreBytes << "bytes; no chat is logged in";
        return;
    }
    if (!decodeUsers(file.readAll(), &m_users))
        qWarning().noquote() << "[TQLBot::loadUsers] Error: the user store" << storePath() << "is damaged;"
                             << m_users.size() << "chats read from it";
}
