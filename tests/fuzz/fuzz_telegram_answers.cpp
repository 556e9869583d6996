// Answers of the Telegram Bot API into the client, with the product bot on
// it: one input is a session of answers (TqlFuzz::packets), each a method
// byte (0 getMe, 1 getUpdates, 2 sendMessage, 3 getFile, as the low two
// bits) and the answer's body, read as the end of a tracked request reads
// it. The bot has a password and a menu, and the client file support, so
// updates reach the login, the menu, button presses and downloads. The
// client has no token: nothing it queues goes out.
#include "fuzzcommon.h"
#include <Telegram/telegramconstants.h>
#include <Telegram/tqlbot.h>

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString methods[] = {QStringLiteral("getMe"), QStringLiteral("getUpdates"),
                                      QStringLiteral("sendMessage"), QStringLiteral("getFile")};
    // Every input starts from no logged-in chat.
    QFile::remove(TQLBot::storePath());
    TQLBot bot;
    bot.setPassword(QStringLiteral("secret"));
    bot.addCommand(QStringLiteral("lights/hall"), QStringLiteral("hallOn"));
    bot.addSpecialCommand(QStringLiteral("/status"), QStringLiteral("status"));
    TelegramBotAPI *api = bot.api();
    api->enableFilesSupport(true);
    for (const QByteArray &answer : TqlFuzz::packets(TqlFuzz::bytes(data, size))) {
        if (answer.isEmpty())
            continue;
        api->readAnswer(methods[quint8(answer.at(0)) & 3], answer.mid(1));
        if (api->queuedRequests() > TelegramConstants::MaxQueuedRequests
            || bot.users().size() > TelegramConstants::MaxUsers)
            abort();
    }
    return 0;
}
