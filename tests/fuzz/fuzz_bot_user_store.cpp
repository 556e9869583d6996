// The Telegram bot's user store file: TQLBot::decodeUsers on the bytes
// (the current form with chunk 2 and the older one with chunk 1). What it
// reads, written again, reads back the same.
#include "fuzzcommon.h"
#include <Telegram/telegramconstants.h>
#include <Telegram/tqlbot.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TelegramBotBase::Users users;
    TQLBot::decodeUsers(TqlFuzz::bytes(data, size), &users);
    if (users.size() > TelegramConstants::MaxUsers)
        abort();
    TelegramBotBase::Users again;
    if (!TQLBot::decodeUsers(TQLBot::encodeUsers(users), &again) || again.keys() != users.keys())
        abort();
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        const TelegramBotBase::User &read = again.value(it.key());
        if (read.id != it->id || read.loggedIn != it->loggedIn || read.name != it->name)
            abort();
    }
    return 0;
}
