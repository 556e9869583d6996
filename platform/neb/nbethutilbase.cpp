#include "nbethutilbase.h"

#include "nbcrypt.h"

#include <QHash>

#include <future>
#include <mutex>
#include <thread>

namespace {

// Keys by pass phrase, each derived at most once at a time: a thread that
// asks for a key under way waits for it instead of deriving it again, and
// no lock is held while Argon2id runs, so different phrases derive in
// parallel. Never destroyed: a derivation started at start-up may still run
// while the process ends.
struct KeyCache
{
    std::mutex mutex;
    QHash<QByteArray, std::shared_future<QByteArray>> keys;
};

KeyCache &keyCache()
{
    static auto *cache = new KeyCache;
    return *cache;
}

std::shared_future<QByteArray> keyFuture(const QByteArray &passPhrase)
{
    KeyCache &cache = keyCache();
    std::promise<QByteArray> promise;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.keys.constFind(passPhrase);
        if (it != cache.keys.constEnd())
            return *it;
        cache.keys.insert(passPhrase, promise.get_future().share());
    }
    const QByteArray key =
        NBCrypt::passwordHash(passPhrase, QByteArrayLiteral("NBEthUtilBase::createCryptKey"));
    std::shared_future<QByteArray> future;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        future = cache.keys.value(passPhrase);
        if (key.isEmpty())
            cache.keys.remove(passPhrase);  // the next caller tries again
    }
    promise.set_value(key);
    return future;
}

}  // namespace

QByteArray NBEthUtilBase::createCryptKey(const QString &passPhrase)
{
    return createCryptKey(passPhrase.toUtf8());
}

QByteArray NBEthUtilBase::createCryptKey(const QByteArray &passPhrase)
{
    return keyFuture(passPhrase).get();
}

void NBEthUtilBase::prepareCryptKeys(const QStringList &passPhrases)
{
    for (const QString &phrase : passPhrases) {
        const QByteArray bytes = phrase.toUtf8();
        std::thread([bytes] { keyFuture(bytes); }).detach();
    }
}
