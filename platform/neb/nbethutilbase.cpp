#include "nbethutilbase.h"

#include "nbcrypt.h"

#include <QHash>

#include <mutex>

QByteArray NBEthUtilBase::createCryptKey(const QString &passPhrase)
{
    return createCryptKey(passPhrase.toUtf8());
}

QByteArray NBEthUtilBase::createCryptKey(const QByteArray &passPhrase)
{
    static std::mutex mutex;
    static QHash<QByteArray, QByteArray> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.constFind(passPhrase);
    if (it != cache.constEnd())
        return *it;
    const QByteArray key =
        NBCrypt::passwordHash(passPhrase, QByteArrayLiteral("NBEthUtilBase::createCryptKey"));
    if (!key.isEmpty())
        cache.insert(passPhrase, key);
    return key;
}
