#include "nbethutilbase.h"

#include "nbcrypt.h"

#include <QHash>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// Enters the phrase's key as under way; false when it is already there
// (*future then is its entry).
bool enter(const QByteArray &passPhrase, std::promise<QByteArray> *promise,
           std::shared_future<QByteArray> *future)
{
    KeyCache &cache = keyCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.keys.constFind(passPhrase);
    if (it != cache.keys.constEnd()) {
        *future = *it;
        return false;
    }
    *future = promise->get_future().share();
    cache.keys.insert(passPhrase, *future);
    return true;
}

// Derives the key of an entered phrase and hands it to its waiters.
void derive(const QByteArray &passPhrase, std::promise<QByteArray> *promise)
{
    const QByteArray key =
        NBCrypt::passwordHash(passPhrase, QByteArrayLiteral("NBEthUtilBase::createCryptKey"));
    if (key.isEmpty()) {
        KeyCache &cache = keyCache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.keys.remove(passPhrase);  // the next caller tries again
    }
    promise->set_value(key);
}

std::shared_future<QByteArray> keyFuture(const QByteArray &passPhrase)
{
    std::promise<QByteArray> promise;
    std::shared_future<QByteArray> future;
    if (enter(passPhrase, &promise, &future))
        derive(passPhrase, &promise);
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
    // Entered before the thread starts, so that no caller derives one of
    // them beside it.
    struct Work
    {
        QByteArray phrase;
        std::promise<QByteArray> promise;
    };
    auto work = std::make_shared<std::vector<Work>>();
    work->reserve(size_t(passPhrases.size()));
    for (const QString &phrase : passPhrases) {
        work->push_back(Work{phrase.toUtf8(), {}});
        std::shared_future<QByteArray> future;
        if (!enter(work->back().phrase, &work->back().promise, &future))
            work->pop_back();
    }
    if (work->empty())
        return;
    std::thread([work] {
        for (Work &w : *work)
            derive(w.phrase, &w.promise);
    }).detach();
}
