/*
 * Connects the bot in m_bot with a project's scripts: bot events become this plug-in's signals or
 * calls of script functions, and the script slots become calls on the bot. Button lists pass
 * through toButtons, which turns them into keyboard rows and notes the functions they name in
 * m_buttonScripts. A later press comes back through pressed, which checks that set before it calls
 * anything. start hands the API root and the certificates to the bot before the token, because the
 * token sets the first request going.
 */
#include "telegrambot.h"

#include "telegramconstants.h"
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>

#include <QDebug>
#include <QFile>
#include <QSslCertificate>

using namespace TelegramConstants;

namespace {

constexpr char ScriptSeparator[] = "(@)";

bool isText(const QVariant &value)
{
    // The cast to int lets the cases use QMetaType's numbers, since QVariant::Type has no name for
    // Float. A bool, a null or an invalid value is no text, so toButtons skips it.
    switch (int(value.type())) {
    case QMetaType::QString:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isObject(const QVariant &value)
{
    return value.type() == QVariant::Map || value.type() == QVariant::Hash;
}

bool isList(const QVariant &value)
{
    return value.type() == QVariant::List || value.type() == QVariant::StringList;
}

bool present(const QVariantMap &object, const char *key)
{
    const QVariant value = object.value(QLatin1String(key));
    // A key that is there with a null value counts as missing, so a button whose "data" is null
    // falls back to its text.
    return value.isValid() && !value.isNull();
}

TelegramBotAPI::KeyboardButton button(const QVariantMap &object, QSet<QString> *scripts)
{
    TelegramBotAPI::KeyboardButton b;
    b.text = object.value(QStringLiteral("button")).toString();
    // With button "Yes", data "7" and script "onYes" the callback data become "7(@)onYes"; without
    // data they become "Yes(@)onYes". pressed takes them apart again.
    b.data = present(object, "data") ? object.value(QStringLiteral("data")).toString() : b.text;
    if (present(object, "script")) {
        const QString script = object.value(QStringLiteral("script")).toString();
        b.data += QLatin1String(ScriptSeparator) + script;
        if (scripts)
            scripts->insert(script);
    }
    return b;
}

}  // namespace

TelegramBot::TelegramBot()
{
    // The command's text is dropped and the function gets the chat id alone. The cast brings back
    // the sign of a group's id: 18446744073709551516 becomes -100.
    connect(&m_bot, &TQLBot::receiveCommand, this,
            [this](quint64 chat, const QString &, const QString &script) { call(script, {qint64(chat)}); });
    connect(&m_bot, &TQLBot::receiveSpecialCommand, this,
            [this](quint64 chat, const QString &, const QString &script) { call(script, {qint64(chat)}); });
    connect(&m_bot, &TQLBot::receiveMessage, this,
            [this](quint64 chat, const QString &cmd) { emit receiveMessage(qint64(chat), cmd); });
    connect(&m_bot, &TQLBot::receiveSpecialMessage, this,
            [this](quint64 chat, const QString &cmd) { emit receiveSpecialMessage(qint64(chat), cmd); });
    connect(&m_bot, &TQLBot::messageSended, this, [this](quint64 chat, quint64 msgId, const QString &msg) {
        emit messageSent(qint64(chat), msgId, msg);
    });
    connect(&m_bot, &TQLBot::newUserConnected, this,
            [this](quint64 chat, const QString &name) { emit newUser(qint64(chat), name); });
    connect(&m_bot, &TQLBot::userDeleted, this, [this](quint64 chat) { emit deleteUser(qint64(chat)); });
    connect(&m_bot, &TQLBot::buttonPressed, this, &TelegramBot::pressed);
    connect(m_bot.api(), &TelegramBotAPI::botOK, this, &TelegramBot::connected);
    connect(m_bot.api(), &TelegramBotAPI::botFail, this, &TelegramBot::disconnected);
}

TelegramBot::~TelegramBot() = default;

QString TelegramBot::name() const
{
    return QString::fromLatin1(PluginName);
}

QString TelegramBot::description() const
{
    return QStringLiteral("Telegram bot plugin");
}

QString TelegramBot::version() const
{
    return QStringLiteral("2.1");
}

void TelegramBot::destroy()
{
    m_bot.stop();
}

QString TelegramBot::configFile()
{
    return KEL::userPath(KEL::UserConfig, QStringLiteral("server"));
}

TQLBot::Buttons TelegramBot::toButtons(const QVariantList &buttons, QSet<QString> *scripts)
{
    // The list "A", ["B", "C"] gives two rows, the first with A alone and the second with B and C.
    TQLBot::Buttons rows;
    for (const QVariant &entry : buttons) {
        if (isList(entry)) {
            QVector<TelegramBotAPI::KeyboardButton> row;
            for (const QVariant &item : entry.toList()) {
                // A list inside a row is neither object nor text and is skipped, so rows do not
                // nest.
                if (isObject(item))
                    row.append(button(item.toMap(), scripts));
                else if (isText(item))
                    row.append(TelegramBotAPI::KeyboardButton{item.toString(), item.toString()});
            }
            if (!row.isEmpty())
                rows.append(row);
        } else if (isObject(entry)) {
            rows.append({button(entry.toMap(), scripts)});
        } else if (isText(entry)) {
            rows.append({TelegramBotAPI::KeyboardButton{entry.toString(), entry.toString()}});
        }
    }
    return rows;
}

void TelegramBot::pressed(quint64 chat, quint64 msgId, const QString &data, const QString &msg)
{
    // Empty parts are kept so that the function stays at index 1: "(@)onYes" splits into an empty
    // text and "onYes".
    const QStringList parts = data.split(QLatin1String(ScriptSeparator), Qt::KeepEmptyParts);
    if (parts.size() >= 2) {
        // The set starts empty with the plug-in and grows with send and edit. A button from an
        // earlier run therefore raises only the signal until a message naming its function has
        // been sent again.
        if (m_buttonScripts.contains(parts.at(1))) {
            call(parts.at(1), {qint64(chat), msgId, parts.at(0), msg});
            return;
        }
        qDebug().noquote() << "[TelegramBot::pressed] the data of a pressed button name a function no button "
                              "of this bot carries; it is not called";
    }
    // The signal carries the callback data whole, with the separator and the function name if they
    // hold one.
    emit buttonPressed(qint64(chat), msgId, data, msg);
}

void TelegramBot::setPassword(const QString &pswrd)
{
    m_bot.setPassword(pswrd);
}

void TelegramBot::start(const QString &token)
{
    QNBConfig config;
    if (QFile::exists(configFile()))
        config.open(configFile(), QIODevice::ReadOnly);
    const QString root = config.value(QLatin1String(SettingApiUrl), QLatin1String(DefaultApiUrl)).trimmed();
    // setApiRoot keeps its former root when it refuses one. Without the return the bot would start
    // against a root that the setting does not name.
    if (!m_bot.api()->setApiRoot(root)) {
        qWarning().noquote() << "[TelegramBot::start] Error: the setting" << QLatin1String(SettingApiUrl)
                             << "in" << configFile() << "is no https URL; the bot is not started";
        return;
    }
    const QString caFile = config.value(QLatin1String(SettingCaFile)).trimmed();
    QList<QSslCertificate> authorities;
    if (!caFile.isEmpty()) {
        // FixedString takes the path literally, so a star or bracket in a file name is no
        // wildcard.
        authorities =
            QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (authorities.isEmpty())
            qWarning().noquote() << "[TelegramBot::start] Error: no certificate in" << caFile << "(setting"
                                 << QLatin1String(SettingCaFile)
                                 << "); only the system`s authorities are trusted";
    }
    // An empty list is passed on too, as it takes back the authorities of an earlier start. This
    // has to come before the bot starts, since each request takes its SSL configuration when it is
    // made.
    m_bot.api()->setCaCertificates(authorities);
    m_bot.start(token);
}

void TelegramBot::clearCommands()
{
    m_bot.clearCommands();
}

void TelegramBot::cancelCommand()
{
    m_bot.cancelCommand();
}

void TelegramBot::addCommand(const QString &cmd, const QString &script)
{
    m_bot.addCommand(cmd, script);
}

void TelegramBot::addSpecialCommand(const QString &cmd, const QString &script)
{
    m_bot.addSpecialCommand(cmd, script);
}

void TelegramBot::sendAll(const QString &message)
{
    m_bot.sendMessageAll(message);
}

void TelegramBot::send(qint64 chat_id, const QString &message, const QVariantList &buttons)
{
    // The function names are in m_buttonScripts before the message goes out, so a quick press
    // already finds them there.
    m_bot.sendMessage(quint64(chat_id), message, toButtons(buttons, &m_buttonScripts));
}

void TelegramBot::edit(qint64 chat_id, quint64 msg_id, const QString &message, const QVariantList &buttons)
{
    m_bot.editMessage(quint64(chat_id), msg_id, message, toButtons(buttons, &m_buttonScripts));
}

void TelegramBot::disablePassword()
{
    m_bot.disablePassword();
}
