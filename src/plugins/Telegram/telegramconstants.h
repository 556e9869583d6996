#pragma once
// Names, settings and limits of the Telegram plug-in library.

namespace TelegramConstants {

inline constexpr char PluginName[] = "Telegram";

// Settings in the server's configuration file ("server" in the per-user
// configuration folder), read at every start of the bot: the HTTPS root of
// the Bot API and a PEM file of certificate authorities trusted besides the
// system's (a private relay of the service, say). Certificates are always
// checked.
inline constexpr char SettingApiUrl[] = "telegram_url";
inline constexpr char SettingCaFile[] = "telegram_ca_file";
inline constexpr char DefaultApiUrl[] = "https://api.telegram.org";

// The bot's logged-in chats, beside the server's configuration file.
inline constexpr char UserStoreFile[] = "tql_bot_users";
// A store larger than this is no store of ours.
inline constexpr qint64 MaxUserStoreBytes = 16 * 1024 * 1024;

// The long poll: the service holds it this long when nothing happens.
inline constexpr int PollSeconds = 50;
// Transfer time-outs: the long poll gets its hold time and some, every
// other request half a minute.
inline constexpr int PollTimeoutMs = 60000;
inline constexpr int RequestTimeoutMs = 30000;
// A lost service is asked again after 500 ms, then after twice as long each
// time, at most a minute apart.
inline constexpr int FirstRetryMs = 500;
inline constexpr int MaxRetryMs = 60000;
// A "retry_after" of the service is honoured up to an hour.
inline constexpr int MaxRetryAfterSeconds = 3600;
// Requests waiting for the chain, and requests sent beside it (broadcasts)
// still in flight; a send beyond either is refused.
inline constexpr int MaxQueuedRequests = 1000;
// Answers, downloaded files included (the service hands out files up to
// 20 MB).
inline constexpr qint64 MaxAnswerBytes = 20 * 1024 * 1024;
// Files announced by messages and not fetched yet.
inline constexpr int MaxDownloads = 16;

// Chats the bot keeps a record of; a new chat beyond takes the place of the
// oldest chat that never logged in.
inline constexpr int MaxUsers = 10000;
// Wrong passwords in a row after which a chat is not answered for a while.
inline constexpr int MaxFailedLogins = 5;
inline constexpr int LoginLockMs = 10 * 60 * 1000;

}  // namespace TelegramConstants
